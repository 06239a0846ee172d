// What reading aloud works out before it speaks: the sentences of a page
// with their boxes, the language of a text, and the local voices for it.
import type { Rect, TextLine } from "./pageText";

export interface Sentence {
  text: string;
  page: number;
  rects: Rect[];
}

const languageWords: readonly [string, ReadonlySet<string>][] = [
  ["fr", new Set("le la les des et est une pour que dans vous nous sur pas du".split(" "))],
  ["de", new Set("der die das und ist nicht mit sich ein eine den von zu auf für".split(" "))],
  ["it", new Set("il che di non per una sono della del gli con nel alla anche le".split(" "))],
  ["en", new Set("the and is of to in that for you with this are be on not".split(" "))],
  ["es", new Set("el los las que y es por una con para del se no su al".split(" "))],
  ["pt", new Set("o os as que e não uma para com do da em um por se".split(" "))],
];

export function detectLanguage(text: string, fallback: string): string {
  const words = text.toLowerCase().match(/\p{L}+/gu) ?? [];
  if (words.length < 8) return fallback;
  let best = fallback;
  let bestCount = 0;
  for (const [code, list] of languageWords) {
    const count = words.filter((word) => list.has(word)).length;
    if (count > bestCount) {
      best = code;
      bestCount = count;
    }
  }
  return best;
}

export const maxSentenceLength = 400;
const piece = /[^.!?;:…]*[.!?;:…]*\s*/g;

export function splitSentences(lines: readonly TextLine[]): Sentence[] {
  const widest = new Map<number, number>();
  for (const line of lines) widest.set(line.page, Math.max(widest.get(line.page) ?? 0, line.x1 - line.x0));
  const sentences: Sentence[] = [];
  let open: Sentence | null = null;
  const close = () => {
    const text = open?.text.replace(/\s+/g, " ").trim() ?? "";
    if (open && text !== "") sentences.push({ ...open, text });
    open = null;
  };
  for (const line of lines) {
    for (const match of line.text.matchAll(piece)) {
      const text = match[0];
      if (text.trim() === "") continue;
      if (open && open.page !== line.page) close();
      const sentence: Sentence = open ?? { text: "", page: line.page, rects: [] };
      open = sentence;
      if (sentence.text.endsWith("-") && /^\p{Ll}/u.test(text)) sentence.text = sentence.text.slice(0, -1) + text;
      else sentence.text += (sentence.text === "" ? "" : " ") + text;
      const rect = line.span(match.index, match.index + text.trimEnd().length);
      if (rect) sentence.rects.push(rect);
      if (/[.!?…]\s*$/.test(text) || sentence.text.length > maxSentenceLength) close();
    }
    if (open && line.x1 - line.x0 < (widest.get(line.page) ?? 0) / 2 && !/[,\-–]\s*$/.test(line.text)) close();
  }
  close();
  return sentences;
}

export interface VoiceLike {
  name: string;
  lang: string;
  localService: boolean;
  voiceURI: string;
}

// The computer's own voices for a language, Swiss ones first; an online
// voice would send the text away and is never offered. `engineHere`: the
// application found that the web view synthesises every voice on this
// computer (its voices may still call themselves remote).
export function voicesFor<V extends VoiceLike>(voices: readonly V[], code: string, engineHere = false): V[] {
  const own = voices.filter((voice) => (engineHere || voice.localService) && voice.lang.toLowerCase().startsWith(code));
  return [...own.filter((voice) => voice.lang.endsWith("CH")), ...own.filter((voice) => !voice.lang.endsWith("CH"))];
}

// How the voice choice names a voice: its address, or its name where the
// engine gives no address (the web view's own voices).
export const voiceKey = (voice: VoiceLike): string => voice.voiceURI || voice.name;

export const speeds: readonly number[] = [0.75, 0.9, 1, 1.15, 1.3, 1.6];

// What the reading loop needs from the page and the speech service.
export interface ReadingIo<V> {
  // The sentences of a page (none when it has no text).
  load(page: number): Promise<Sentence[]>;
  // Resolves when the utterance ends or fails.
  speak(text: string, voice: V): Promise<void>;
  cancel(): void;
  // The chosen voice, else the first of the language; null when there is none.
  voice(): V | null;
  mark(page: number, sentence: Sentence | null): void;
  // A new page is being read.
  reached(page: number): void;
  // Playing or not, and the text to show (the sentence, a notice, null for
  // none); undefined keeps the text shown.
  show(playing: boolean, text?: string | null): void;
}

export const shownSentenceLength = 90;

// The runner of one read-aloud bar: every control raises the run number, so
// a loop whose utterance ends after a pause, a stop or a skip does nothing more.
export class ReadingRunner<V> {
  page: number;
  list: Sentence[] = [];
  idx = 0;
  run = 0;
  playing = false;

  constructor(
    private readonly io: ReadingIo<V>,
    private readonly pageCount: number,
    startPage: number,
    // the text shown when no voice can read
    private readonly noVoice: () => string,
  ) {
    this.page = startPage;
  }

  async load(page: number): Promise<void> {
    const list = await this.io.load(page);
    this.page = page;
    this.list = list;
    this.idx = 0;
  }

  async play(): Promise<void> {
    if (this.list.length === 0) await this.load(this.page);
    const run = ++this.run;
    this.setPlaying(true, null);
    await this.loop(run);
  }

  pause() {
    this.run++;
    this.io.cancel();
    this.setPlaying(false);
  }

  // The previous or next sentence of this page; reading resumes when it was on.
  async step(by: number): Promise<void> {
    const was = this.playing;
    this.pause();
    this.idx = Math.max(0, Math.min(this.list.length - 1, this.idx + by));
    if (was) await this.play();
  }

  // Back to the page the view shows, nothing read yet.
  stop(viewPage: number) {
    this.pause();
    this.io.mark(this.page, null);
    this.page = viewPage;
    this.list = [];
    this.idx = 0;
    this.run++;
    this.setPlaying(false, null);
  }

  private setPlaying(playing: boolean, text?: string | null) {
    this.playing = playing;
    this.io.show(playing, text);
  }

  private async loop(run: number): Promise<void> {
    while (this.run === run) {
      if (this.idx >= this.list.length) {
        this.io.mark(this.page, null);
        if (this.page >= this.pageCount - 1) {
          this.setPlaying(false, null);
          return;
        }
        await this.load(this.page + 1);
        if (this.run !== run) return;
        this.io.reached(this.page);
        continue;
      }
      const sentence = this.list[this.idx];
      this.io.mark(this.page, sentence);
      this.io.show(true, sentence.text.slice(0, shownSentenceLength));
      const voice = this.io.voice();
      if (voice === null) {
        this.io.mark(this.page, null);
        this.setPlaying(false, this.noVoice());
        return;
      }
      await this.io.speak(sentence.text, voice);
      if (this.run !== run) return;
      this.idx++;
    }
  }
}
