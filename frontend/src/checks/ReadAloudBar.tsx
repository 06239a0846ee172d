// Reading the document aloud sentence by sentence from the current page with
// the computer's own voices, the sentence being read marked on its page.
import { useEffect, useRef, useState, type ReactNode, type RefObject } from "react";
import { Pause, Play, SkipBack, SkipForward, Square, X } from "lucide-react";
import { currentLanguage, translate, type Key } from "../i18n";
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
    <BarButton name="close" label="close" onClick={onClose}>
      <X size={16} />
    </BarButton>
  );
}

// What the runner reads as it speaks: the bar's current choices.
interface Choices {
  voices: SpeechSynthesisVoice[];
  lang: string;
  speed: number;
  voiceId: string;
  current: number;
  onMark: ReadAloudProps["onMark"];
}

// Speaks one sentence; a failure ends it like its end.
function speak(synth: SpeechSynthesis, text: string, voice: SpeechSynthesisVoice, lang: string, rate: number) {
  return new Promise<void>((resolve) => {
    const utterance = new SpeechSynthesisUtterance(text);
    utterance.voice = voice;
    utterance.lang = lang;
    utterance.rate = rate;
    utterance.onend = () => resolve();
    utterance.onerror = () => resolve();
    synth.speak(utterance);
  });
}

// The computer's voices, as they become known.
function useVoices(synth: SpeechSynthesis) {
  const [voices, setVoices] = useState<SpeechSynthesisVoice[]>(() => synth.getVoices());
  useEffect(() => {
    const update = () => setVoices(synth.getVoices());
    synth.addEventListener("voiceschanged", update);
    return () => synth.removeEventListener("voiceschanged", update);
  }, [synth]);
  return voices;
}

// The runner that reads the document page by page from the page shown, made
// once; what it shows (playing, the sentence, its page) is state of the bar.
function useReadingRunner(docId: number, pageCount: number, start: number, synth: SpeechSynthesis, live: RefObject<Choices>) {
  const [playing, setPlaying] = useState(false);
  const [sentence, setSentence] = useState<string | null>(null);
  const [runnerPage, setRunnerPage] = useState(start);
  const runner = useRef<ReadingRunner<SpeechSynthesisVoice> | null>(null);
  if (runner.current === null) {
    runner.current = new ReadingRunner<SpeechSynthesisVoice>(
      {
        load: async (page) => {
          setRunnerPage(page);
          return splitSentences(buildPageLines(page, await readPageChars(docId, page)));
        },
        speak: (text, voice) => speak(synth, text, voice, live.current.lang, live.current.speed),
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
      start,
      () => translate("ttsNoVoice", { l: live.current.lang }),
    );
  }
  return { reader: runner.current, playing, sentence, runnerPage, setRunnerPage };
}

function Reader(props: ReadAloudProps & { synth: SpeechSynthesis }) {
  const { docId, pageCount, synth } = props;
  const voices = useVoices(synth);
  const [lang, setLang] = useState<string>(currentLanguage());
  const [speed, setSpeed] = useState(1);
  const [voiceId, setVoiceId] = useState("");
  const live = useRef<Choices>({ voices, lang, speed, voiceId, current: props.current, onMark: props.onMark });
  live.current = { voices, lang, speed, voiceId, current: props.current, onMark: props.onMark };
  const own = voicesFor(voices, lang, engineHere());
  const { reader, playing, sentence, runnerPage, setRunnerPage } = useReadingRunner(docId, pageCount, props.current, synth, live);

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

  const pause = () => reader.pause();
  const stop = () => {
    reader.stop(live.current.current);
    setRunnerPage(live.current.current);
  };

  return (
    <div className="read-aloud-bar" role="toolbar" aria-label={translate("ttsBtn")}>
      <Transport playing={playing} reader={reader} onPause={pause} onStop={stop} />
      <select aria-label={translate("ttsSpeed")} title={translate("ttsSpeed")} value={speed} onChange={(event) => setSpeed(Number(event.target.value))}>
        {speeds.map((s) => (
          <option key={s} value={s}>
            {s}×
          </option>
        ))}
      </select>
      <VoiceSelect voices={own} lang={lang} value={voiceId} onChange={setVoiceId} />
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

function BarButton(props: { name: string; label: Key; onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" className="icon" data-tts={props.name} title={translate(props.label)} aria-label={translate(props.label)} onClick={props.onClick}>
      {props.children}
    </button>
  );
}

// Back a sentence, play or pause, on a sentence, and stop (back to the page shown).
function Transport({ playing, reader, onPause, onStop }: { playing: boolean; reader: ReadingRunner<SpeechSynthesisVoice>; onPause: () => void; onStop: () => void }) {
  return (
    <>
      <BarButton name="back" label="ttsBack" onClick={() => void reader.step(-1)}>
        <SkipBack size={16} />
      </BarButton>
      {playing ? (
        <BarButton name="pause" label="ttsPause" onClick={onPause}>
          <Pause size={16} />
        </BarButton>
      ) : (
        <BarButton name="play" label="ttsPlay" onClick={() => void reader.play()}>
          <Play size={16} />
        </BarButton>
      )}
      <BarButton name="next" label="ttsNext" onClick={() => void reader.step(1)}>
        <SkipForward size={16} />
      </BarButton>
      <BarButton name="stop" label="ttsStop" onClick={onStop}>
        <Square size={14} />
      </BarButton>
    </>
  );
}

// The voices of the language that read on this computer.
function VoiceSelect({ voices, lang, value, onChange }: { voices: SpeechSynthesisVoice[]; lang: string; value: string; onChange: (voiceId: string) => void }) {
  return (
    <select aria-label={translate("ttsVoice")} title={translate("ttsLocalOnly")} data-tts="voice" value={value} onChange={(event) => onChange(event.target.value)}>
      {voices.length === 0 ? (
        <option value="">{translate("ttsNoVoice", { l: lang })}</option>
      ) : (
        voices.map((v) => (
          <option key={voiceKey(v)} value={voiceKey(v)}>
            {v.name}
          </option>
        ))
      )}
    </select>
  );
}
