// Reading the document aloud sentence by sentence from the current page with
// the computer's own voices, the sentence being read marked on its page.
import { useEffect, useRef, useState } from "react";
import { Pause, Play, SkipBack, SkipForward, Square, X } from "lucide-react";
import { currentLanguage, translate } from "../i18n";
import type { Mark } from "./compare";
import { buildPageLines, readPageChars } from "./pageText";
import { detectLanguage, speeds, splitSentences, voicesFor, type Sentence } from "./readAloud";
import "./checks.css";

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
  const { docId, pageCount, synth, onMark } = props;
  const [voices, setVoices] = useState<SpeechSynthesisVoice[]>(() => synth.getVoices());
  const [lang, setLang] = useState<string>(currentLanguage());
  const [speed, setSpeed] = useState(1);
  const [voiceId, setVoiceId] = useState("");
  const [playing, setPlaying] = useState(false);
  const [sentence, setSentence] = useState<string | null>(null);
  const runner = useRef({ page: props.current, list: [] as Sentence[], idx: 0, run: 0 });
  const [runnerPage, setRunnerPage] = useState(props.current);
  const live = useRef({ voices, lang, speed, voiceId, current: props.current, onMark });
  live.current = { voices, lang, speed, voiceId, current: props.current, onMark };
  const own = voicesFor(voices, lang);

  useEffect(() => {
    const update = () => setVoices(synth.getVoices());
    synth.addEventListener("voiceschanged", update);
    return () => synth.removeEventListener("voiceschanged", update);
  }, [synth]);

  const load = async (page: number) => {
    const lines = buildPageLines(page, await readPageChars(docId, page));
    runner.current.page = page;
    runner.current.list = splitSentences(lines);
    runner.current.idx = 0;
    setRunnerPage(page);
    return lines;
  };

  // The start page decides the language when it has text.
  useEffect(() => {
    void load(runner.current.page).then((lines) => {
      if (lines.length > 0) setLang(detectLanguage(lines.map((l) => l.text).join(" "), currentLanguage()));
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Leaving or changing language: silence, and no mark left behind.
  useEffect(
    () => () => {
      runner.current.run++;
      synth.cancel();
      live.current.onMark(runner.current.page, null);
    },
    [synth, lang],
  );

  const speak = (text: string, voice: SpeechSynthesisVoice) =>
    new Promise<void>((resolve) => {
      const utterance = new SpeechSynthesisUtterance(text);
      utterance.voice = voice;
      utterance.lang = live.current.lang;
      utterance.rate = live.current.speed;
      utterance.onend = () => resolve();
      utterance.onerror = () => resolve();
      synth.speak(utterance);
    });

  const loop = async (run: number) => {
    const r = runner.current;
    while (r.run === run) {
      if (r.idx >= r.list.length) {
        live.current.onMark(r.page, null);
        if (r.page >= pageCount - 1) {
          setPlaying(false);
          return;
        }
        await load(r.page + 1);
        if (r.run !== run) return;
        document.getElementById(`d${docId}p${r.page}`)?.scrollIntoView({ behavior: "smooth", block: "start" });
        continue;
      }
      const s = r.list[r.idx];
      live.current.onMark(r.page, s.rects.map(([x, y, w, h]) => ({ x, y, w, h, kind: "read" })));
      setSentence(s.text.slice(0, 90));
      const list = voicesFor(live.current.voices, live.current.lang);
      const voice = list.find((v) => v.voiceURI === live.current.voiceId) ?? list[0];
      if (!voice) {
        live.current.onMark(r.page, null);
        setSentence(translate("ttsNoVoice", { l: live.current.lang }));
        setPlaying(false);
        return;
      }
      await speak(s.text, voice);
      if (r.run !== run) return;
      r.idx++;
    }
  };

  const play = async () => {
    if (runner.current.list.length === 0) await load(runner.current.page);
    const run = ++runner.current.run;
    setPlaying(true);
    void loop(run);
  };
  const pause = () => {
    runner.current.run++;
    synth.cancel();
    setPlaying(false);
  };
  const step = (by: number) => {
    const wasPlaying = playing;
    pause();
    const r = runner.current;
    r.idx = Math.max(0, Math.min(r.list.length - 1, r.idx + by));
    if (wasPlaying) void play();
  };
  const stop = () => {
    pause();
    onMark(runner.current.page, null);
    runner.current = { page: live.current.current, list: [], idx: 0, run: runner.current.run + 1 };
    setRunnerPage(live.current.current);
    setSentence(null);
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
        <button type="button" className="icon" data-tts="play" title={translate("ttsPlay")} aria-label={translate("ttsPlay")} onClick={() => void play()}>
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
            <option key={v.voiceURI} value={v.voiceURI}>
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
