// Word-by-word comparison of two documents: a bounded shortest edit script
// over the normalised words in reading order, turned into a list of changes
// and into marks on the pages of both sides.
import type { Rect, TextLine } from "./pageText";
import { buildColumnLines, readPageChars } from "./pageText";

export interface Word {
  w: string;
  page: number;
  rect: Rect | null;
}

export type MarkKind = "del" | "add" | "read";

export interface Mark {
  x: number;
  y: number;
  w: number;
  h: number;
  kind: MarkKind;
}

export type Marks = Map<number, Mark[]>;

export interface ChangeSide {
  page: number;
  text: string;
  rects: Rect[];
}

export interface Change {
  kind: "mod" | "del" | "add";
  a: ChangeSide | null;
  b: ChangeSide | null;
}

export interface Comparison {
  changes: Change[];
  marksA: Marks;
  marksB: Marks;
  tooDifferent: boolean;
}

export type EditOp = "=" | "-" | "+";

export const maxComparedPages = 500;
export const documentBound = 3000;
export const pageBound = 1500;
export const maxChanges = 2000;
const sideTextLength = 160;

export function normalizeWord(word: string): string {
  return word
    .normalize("NFKC")
    .replace(/[\u2018\u2019]/g, "'")
    .replace(/[\u201C\u201D\u00AB\u00BB]/g, '"')
    .replace(/[\u2010-\u2015]/g, "-")
    .replace(/\s+/g, " ")
    .trim();
}

export function wordsOfLines(lines: readonly TextLine[]): Word[] {
  const words: Word[] = [];
  for (const line of lines) {
    for (const match of line.text.matchAll(/\S+/g)) {
      words.push({ w: normalizeWord(match[0]), page: line.page, rect: line.span(match.index, match.index + match[0].length) });
    }
  }
  return words;
}

// The edit script turning `a` into `b` (Myers' greedy search after the
// common prefix and suffix); null when more than `bound` edits would be needed.
export function diffWords(a: readonly string[], b: readonly string[], bound: number): EditOp[] | null {
  let p = 0;
  while (p < a.length && p < b.length && a[p] === b[p]) p++;
  let q = 0;
  while (q < a.length - p && q < b.length - p && a[a.length - 1 - q] === b[b.length - 1 - q]) q++;
  // Words as small integers: the search compares numbers.
  const ids = new Map<string, number>();
  const idOf = (word: string) => {
    let id = ids.get(word);
    if (id === undefined) ids.set(word, (id = ids.size));
    return id;
  };
  const A = Int32Array.from(a.slice(p, a.length - q), idOf);
  const B = Int32Array.from(b.slice(p, b.length - q), idOf);
  const N = A.length;
  const M = B.length;
  const limit = Math.min(N + M, bound);
  const offset = limit + 1;
  const reach = new Int32Array(2 * limit + 3);
  // Before step D, the reaches of diagonals -D-1..D+1 are kept at D * (D + 2).
  const trace = new Int32Array((limit + 1) * (limit + 3));
  let final = -1;
  for (let D = 0; D <= limit && final < 0; D++) {
    trace.set(reach.subarray(offset - D - 1, offset + D + 2), D * (D + 2));
    for (let k = -D; k <= D; k += 2) {
      let x = k === -D || (k !== D && reach[offset + k - 1] < reach[offset + k + 1]) ? reach[offset + k + 1] : reach[offset + k - 1] + 1;
      let y = x - k;
      while (x < N && y < M && A[x] === B[y]) {
        x++;
        y++;
      }
      reach[offset + k] = x;
      if (x >= N && y >= M) {
        final = D;
        break;
      }
    }
  }
  if (final < 0) return null;
  const middle: EditOp[] = [];
  let x = N;
  let y = M;
  for (let D = final; D > 0; D--) {
    const at = (k: number) => trace[D * (D + 2) + k + D + 1];
    const k = x - y;
    const prevK = k === -D || (k !== D && at(k - 1) < at(k + 1)) ? k + 1 : k - 1;
    const prevX = at(prevK);
    const prevY = prevX - prevK;
    while (x > prevX && y > prevY) {
      middle.push("=");
      x--;
      y--;
    }
    if (x === prevX) {
      middle.push("+");
      y--;
    } else {
      middle.push("-");
      x--;
    }
  }
  while (x > 0 && y > 0) {
    middle.push("=");
    x--;
    y--;
  }
  middle.reverse();
  return [...Array<EditOp>(p).fill("="), ...middle, ...Array<EditOp>(q).fill("=")];
}

// A rectangle extends the page's last mark when it continues it on the same line.
export function addMark(marks: Marks, page: number, rect: Rect | null, kind: MarkKind) {
  if (!rect) return;
  const [x, y, w, h] = rect;
  const list = marks.get(page) ?? [];
  const last = list[list.length - 1];
  if (last && last.kind === kind && Math.abs(last.y - y) < 2 && x - (last.x + last.w) < 12 && x >= last.x) {
    last.w = x + w - last.x;
    last.h = Math.max(last.h, h);
  } else {
    list.push({ x, y, w, h, kind });
  }
  marks.set(page, list);
}

// The marks of the first document: the comparison's, with the sentence read
// aloud in place of those of its page; none when neither is shown.
export function withReadMarks(result: Comparison | null, read: { page: number; marks: Mark[] } | null): Marks | undefined {
  if (!result && !read) return undefined;
  const marks: Marks = new Map(result?.marksA ?? []);
  if (read) marks.set(read.page, read.marks);
  return marks;
}

function side(words: readonly Word[]): ChangeSide | null {
  if (words.length === 0) return null;
  return {
    page: words[0].page,
    text: words
      .map((word) => word.w)
      .join(" ")
      .slice(0, sideTextLength),
    rects: words.flatMap((word) => (word.rect ? [word.rect] : [])),
  };
}

// Walks a script over its two word lists into `result`; false once the change list is full.
function walk(script: readonly EditOp[], A: readonly Word[], B: readonly Word[], result: Comparison): boolean {
  let i = 0;
  let j = 0;
  let s = 0;
  while (s < script.length) {
    if (script[s] === "=") {
      i++;
      j++;
      s++;
      continue;
    }
    const removed: Word[] = [];
    const added: Word[] = [];
    while (s < script.length && script[s] !== "=") {
      if (script[s] === "-") removed.push(A[i++]);
      else added.push(B[j++]);
      s++;
    }
    for (const word of removed) addMark(result.marksA, word.page, word.rect, "del");
    for (const word of added) addMark(result.marksB, word.page, word.rect, "add");
    result.changes.push({ kind: removed.length && added.length ? "mod" : removed.length ? "del" : "add", a: side(removed), b: side(added) });
    if (result.changes.length >= maxChanges) return false;
  }
  return true;
}

const byPage = (words: readonly Word[]) => {
  const map = new Map<number, Word[]>();
  for (const word of words) map.set(word.page, [...(map.get(word.page) ?? []), word]);
  return map;
};

export function compareWords(A: readonly Word[], B: readonly Word[]): Comparison {
  const result: Comparison = { changes: [], marksA: new Map(), marksB: new Map(), tooDifferent: false };
  const texts = (words: readonly Word[]) => words.map((word) => word.w);
  const whole = diffWords(texts(A), texts(B), documentBound);
  if (whole) {
    walk(whole, A, B, result);
    return result;
  }
  // Too far apart as a whole: page against page, or not at all.
  const pagesA = byPage(A);
  const pagesB = byPage(B);
  const pageNumbers = [...new Set([...pagesA.keys(), ...pagesB.keys()])].sort((x, y) => x - y);
  const scripts: [EditOp[], Word[], Word[]][] = [];
  for (const page of pageNumbers) {
    const a = pagesA.get(page) ?? [];
    const b = pagesB.get(page) ?? [];
    const script = diffWords(texts(a), texts(b), pageBound);
    if (!script) return { changes: [], marksA: new Map(), marksB: new Map(), tooDifferent: true };
    scripts.push([script, a, b]);
  }
  for (const [script, a, b] of scripts) if (!walk(script, a, b, result)) break;
  return result;
}

export async function documentWords(docId: number, pageCount: number, read: (docId: number, page: number) => Promise<TextLine[]>): Promise<Word[]> {
  const lines: TextLine[] = [];
  for (let page = 0; page < Math.min(pageCount, maxComparedPages); page++) lines.push(...(await read(docId, page)));
  return wordsOfLines(lines);
}

// Both documents read page by page (progress: pages read so far, pages to read), then compared.
export async function compareDocuments(a: { id: number; pages: number }, b: { id: number; pages: number }, progress: (i: number, n: number) => void): Promise<Comparison> {
  const n = Math.min(a.pages, maxComparedPages) + Math.min(b.pages, maxComparedPages);
  let i = 0;
  const read = async (docId: number, page: number) => {
    progress(i++, n);
    // column by column: line breaks moved inside one column are no change
    return buildColumnLines(page, await readPageChars(docId, page));
  };
  const wordsA = await documentWords(a.id, a.pages, read);
  const wordsB = await documentWords(b.id, b.pages, read);
  return compareWords(wordsA, wordsB);
}
