// Reading the document aloud sentence by sentence from the current page with
// the computer's own voices, the sentence being read marked on its page.
import { useEffect, useRef, useState } from "react";
import { Pause, Play, SkipBack, SkipForward, Square, X } from "lucide-react";
import { currentLanguage, translate } from "../i18n";
import type { Mark } from "./compare";
import { buildPageLines, readPageChars } from "./pageText";
import { detectLanguage, ReadingRunner, speeds, splitSentences, voiceKey, voicesFor } from "./readAloud";
import "./checks.css";

// Set by the application when the web view's speech engine runs on this computer.
const engineHere = () => typeof window !== "undefined" && (window as { __kavroLocalSpeech?: unknown }).__kavroLocalSpeech === true;

const speech = () => (typeof window !== "undefined" && "speechSynthesis" in window && typeof SpeechSynthesisUtterance !== "undefined" ? window.speechSynthesis : null);

export interface ReadAloudProps {
  docId: number;
  pageCount: number;
  // the page the view shows now
  current: number;
  onMark: (page: number, marks: Mark[] | null) => void;
  onClose: () => void;
}

export function ReadAloudBar(props: ReadAloudProps) {
  const synth = speech();
  if (!synth)
    return (
      <div className="read-aloud-bar" role="toolbar" aria-label={translate("ttsBtn")}>
        <span>{translate("ttsNone")}</span>
        <CloseButton onClose={props.onClose} />
      </div>
    );
  return <Reader {...props} synth={synth} />;
}

function CloseButton({ onClose }: { onClose: () => void }) {
  return (
    <button type="button" className="icon" data-tts="close" title={translate("close")} aria-label={translate("close")} onClick={onClose}>
      <X size={16} />
    </button>
  );
}

function Reader(props: ReadAloudProps & { synth: SpeechSynthesis }) {
  const { docId, pageCount, synth } = props;
  const [voices, setVoices] = useState<SpeechSynthesisVoice[]>(() => synth.getVoices());
  const [lang, setLang] = useState<string>(currentLanguage());
  const [speed, setSpeed] = useState(1);
  const [voiceId, setVoiceId] = useState("");
  const [playing, setPlaying] = useState(false);
  const [sentence, setSentence] = useState<string | null>(null);
  const [runnerPage, setRunnerPage] = useState(props.current);
  const live = useRef({ voices, lang, speed, voiceId, current: props.current, onMark: props.onMark });
  live.current = { voices, lang, speed, voiceId, current: props.current, onMark: props.onMark };
  const own = voicesFor(voices, lang, engineHere());

  const runner = useRef<ReadingRunner<SpeechSynthesisVoice> | null>(null);
  if (runner.current === null) {
    runner.current = new ReadingRunner<SpeechSynthesisVoice>(
      {
        load: async (page) => {
          setRunnerPage(page);
          return splitSentences(buildPageLines(page, await readPageChars(docId, page)));
        },
        speak: (text, voice) =>
          new Promise<void>((resolve) => {
            const utterance = new SpeechSynthesisUtterance(text);
            utterance.voice = voice;
            utterance.lang = live.current.lang;
            utterance.rate = live.current.speed;
            utterance.onend = () => resolve();
            utterance.onerror = () => resolve();
            synth.speak(utterance);
          }),
        cancel: () => synth.cancel(),
        voice: () => {
          const list = voicesFor(live.current.voices, live.current.lang, engineHere());
          return list.find((v) => voiceKey(v) === live.current.voiceId) ?? list[0] ?? null;
        },
        mark: (page, s) => live.current.onMark(page, s && s.rects.map(([x, y, w, h]) => ({ x, y, w, h, kind: "read" }))),
        reached: (page) => document.getElementById(`d${docId}p${page}`)?.scrollIntoView({ behavior: "smooth", block: "start" }),
        show: (on, text) => {
          setPlaying(on);
          if (text !== undefined) setSentence(text);
        },
      },
      pageCount,
      props.current,
      () => translate("ttsNoVoice", { l: live.current.lang }),
    );
  }
  const reader = runner.current;

  useEffect(() => {
    const update = () => setVoices(synth.getVoices());
    synth.addEventListener("voiceschanged", update);
    return () => synth.removeEventListener("voiceschanged", update);
  }, [synth]);

  // The start page decides the language when it has text.
  useEffect(() => {
    void readPageChars(docId, reader.page).then((chars) => {
      const lines = buildPageLines(reader.page, chars);
      if (lines.length > 0) setLang(detectLanguage(lines.map((l) => l.text).join(" "), currentLanguage()));
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Leaving or changing language: silence, and no mark left behind.
  useEffect(
    () => () => {
      reader.pause();
      live.current.onMark(reader.page, null);
    },
    [reader, lang],
  );

  const play = () => void reader.play();
  const pause = () => reader.pause();
  const step = (by: number) => void reader.step(by);
  const stop = () => {
    reader.stop(live.current.current);
    setRunnerPage(live.current.current);
  };

  return (
    <div className="read-aloud-bar" role="toolbar" aria-label={translate("ttsBtn")}>
      <button type="button" className="icon" data-tts="back" title={translate("ttsBack")} aria-label={translate("ttsBack")} onClick={() => step(-1)}>
        <SkipBack size={16} />
      </button>
      {playing ? (
        <button type="button" className="icon" data-tts="pause" title={translate("ttsPause")} aria-label={translate("ttsPause")} onClick={pause}>
          <Pause size={16} />
        </button>
      ) : (
        <button type="button" className="icon" data-tts="play" title={translate("ttsPlay")} aria-label={translate("ttsPlay")} onClick={play}>
          <Play size={16} />
        </button>
      )}
      <button type="button" className="icon" data-tts="next" title={translate("ttsNext")} aria-label={translate("ttsNext")} onClick={() => step(1)}>
        <SkipForward size={16} />
      </button>
      <button type="button" className="icon" data-tts="stop" title={translate("ttsStop")} aria-label={translate("ttsStop")} onClick={stop}>
        <Square size={14} />
      </button>
      <select aria-label={translate("ttsSpeed")} title={translate("ttsSpeed")} value={speed} onChange={(event) => setSpeed(Number(event.target.value))}>
        {speeds.map((s) => (
          <option key={s} value={s}>
            {s}×
          </option>
        ))}
      </select>
      <select aria-label={translate("ttsVoice")} title={translate("ttsLocalOnly")} data-tts="voice" value={voiceId} onChange={(event) => setVoiceId(event.target.value)}>
        {own.length === 0 ? (
          <option value="">{translate("ttsNoVoice", { l: lang })}</option>
        ) : (
          own.map((v) => (
            <option key={voiceKey(v)} value={voiceKey(v)}>
              {v.name}
            </option>
          ))
        )}
      </select>
      <span className="tts-sentence">{sentence ?? translate("ttsFrom", { n: runnerPage + 1 })}</span>
      <CloseButton
        onClose={() => {
          pause();
          props.onClose();
        }}
      />
    </div>
  );
}
