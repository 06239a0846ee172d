// The text the checks read, built from a page's glyphs: the page text with
// the glyph behind every position, the page's text lines in reading order,
// and the lines of a whole document read page by page. Positions count
// UTF-16 code units, as the patterns of the checks do.
import { pageChars } from "../app/commands";
import type { Ch } from "../app/types";
import type { Rect } from "../document/text";

export type { Rect };

export interface PageText {
  text: string;
  // the glyph behind each position, -1 for an inserted break or space
  owner: number[];
}

// A gap wider than this many glyph heights separates parts of a line (a
// blank and the next label, two columns): it reads as three spaces.
export const wideGap = 1.5;

export function pageTextWithOwners(chars: readonly Ch[]): PageText {
  let text = "";
  const owner: number[] = [];
  const insert = (filler: string) => {
    text += filler;
    for (let k = 0; k < filler.length; k++) owner.push(-1);
  };
  // the last glyph with ink, while no line break followed it
  let ink: Ch | undefined;
  chars.forEach((g, i) => {
    const p = i > 0 ? chars[i - 1] : undefined;
    if (p) {
      const tallest = Math.max(p.h, g.h);
      if (Math.abs(p.y + p.h / 2 - (g.y + g.h / 2)) > tallest / 2 || g.x + g.w < p.x - 1) {
        insert("\n");
        ink = undefined;
      } else if (g.x - (p.x + p.w) > 0.25 * tallest && p.c !== " " && g.c !== " ") {
        insert(" ");
      }
    }
    if (ink && g.c.trim() !== "" && g.x - (ink.x + ink.w) > wideGap * Math.max(ink.h, g.h)) {
      // spaces the page's own glyphs or the rule above put there count
      const spaces = text.length - text.replace(/ +$/, "").length;
      if (spaces < 3) insert(" ".repeat(3 - spaces));
    }
    text += g.c;
    for (let k = 0; k < g.c.length; k++) owner.push(i);
    if (g.c.trim() !== "") ink = g;
  });
  return { text, owner };
}

// The first and last glyph behind positions start..end-1; null when only inserted characters stand there.
export function glyphRange(owner: readonly number[], start: number, end: number): [number, number] | null {
  let first = -1;
  let last = -1;
  for (let i = start; i < end && i < owner.length; i++) {
    if (owner[i] < 0) continue;
    if (first < 0) first = owner[i];
    last = owner[i];
  }
  return first < 0 ? null : [first, last];
}

export interface TextLine {
  text: string;
  page: number;
  y: number;
  h: number;
  x0: number;
  x1: number;
  // The box around the glyphs behind positions start..end-1, null when none.
  span(start: number, end: number): Rect | null;
}

// For each glyph with ink that a space glyph precedes in the engine's order,
// the glyph with ink before that space. A page's own spaces separate words
// however narrow they are: a font's box can be so tall that a word space
// is narrower than the gap the rule by height asks for.
type SpacedPairs = ReadonlyMap<Ch, Ch>;

function spacedPairs(chars: readonly Ch[]): SpacedPairs {
  const pairs = new Map<Ch, Ch>();
  let ink: Ch | undefined;
  let spaced = false;
  for (const g of chars) {
    if (g.c.trim() === "") {
      spaced = ink !== undefined;
      continue;
    }
    if (spaced && ink) pairs.set(g, ink);
    ink = g;
    spaced = false;
  }
  return pairs;
}

// The glyphs with ink in rows, top to bottom, each row left to right.
function glyphRows(chars: readonly Ch[]): Ch[][] {
  const kept = chars.filter((g) => g.w > 0 && g.h > 0 && g.c.trim() !== "").sort((a, b) => a.y + a.h / 2 - (b.y + b.h / 2));
  const groups: { glyphs: Ch[]; centres: number; tallest: number }[] = [];
  for (const g of kept) {
    const centre = g.y + g.h / 2;
    const last = groups[groups.length - 1];
    if (last && Math.abs(centre - last.centres / last.glyphs.length) < Math.min(last.tallest, g.h) / 2) {
      last.glyphs.push(g);
      last.centres += centre;
      last.tallest = Math.max(last.tallest, g.h);
    } else {
      groups.push({ glyphs: [g], centres: centre, tallest: g.h });
    }
  }
  return groups.map(({ glyphs }) => [...glyphs].sort((a, b) => a.x - b.x));
}

const gapBetween = (prev: Ch, g: Ch) => g.x - (prev.x + prev.w);

function lineOfRow(page: number, row: readonly Ch[], spaced: SpacedPairs): TextLine {
  let text = "";
  const refs: (Ch | null)[] = [];
  row.forEach((g, i) => {
    if (i > 0) {
      const prev = row[i - 1];
      const gap = gapBetween(prev, g);
      const tallest = Math.max(prev.h, g.h);
      const spaceGlyph = spaced.get(g) === prev || spaced.get(prev) === g;
      const spaces = gap > wideGap * tallest ? 3 : gap > 0.22 * tallest || spaceGlyph ? 1 : 0;
      text += " ".repeat(spaces);
      for (let k = 0; k < spaces; k++) refs.push(null);
    }
    text += g.c;
    for (let k = 0; k < g.c.length; k++) refs.push(g);
  });
  const y = Math.min(...row.map((g) => g.y));
  return {
    text,
    page,
    y,
    h: Math.max(...row.map((g) => g.y + g.h)) - y,
    x0: row[0].x,
    x1: Math.max(...row.map((g) => g.x + g.w)),
    span(start: number, end: number): Rect | null {
      let box: [number, number, number, number] | null = null;
      for (let i = Math.max(0, start); i < end && i < refs.length; i++) {
        const g = refs[i];
        if (!g) continue;
        if (!box) box = [g.x, g.y, g.x + g.w, g.y + g.h];
        else box = [Math.min(box[0], g.x), Math.min(box[1], g.y), Math.max(box[2], g.x + g.w), Math.max(box[3], g.y + g.h)];
      }
      return box && [box[0], box[1], box[2] - box[0], box[3] - box[1]];
    },
  };
}

// The page's lines top to bottom, each across the whole width of the page.
export function buildPageLines(page: number, chars: readonly Ch[]): TextLine[] {
  const spaced = spacedPairs(chars);
  return glyphRows(chars).map((row) => lineOfRow(page, row, spaced));
}

// The parts of a row that wide gaps keep apart, as [left, right] in points.
function rowParts(row: readonly Ch[]): [number, number][] {
  const parts: [number, number][] = [];
  row.forEach((g, i) => {
    const last = parts[parts.length - 1];
    if (i > 0 && gapBetween(row[i - 1], g) <= wideGap * Math.max(row[i - 1].h, g.h)) last[1] = Math.max(last[1], g.x + g.w);
    else parts.push([g.x, g.x + g.w]);
  });
  return parts;
}

// Share of a page's rows that may cross a gutter (titles, a footer over both columns).
const crossingShare = 0.1;

// The gutters between columns: bands of the page that the parts of at most a
// few rows cross, with parts of at least two rows standing wholly on each side.
export function findGutters(rows: readonly (readonly [number, number][])[]): [number, number][] {
  const edges = [...new Set(rows.flat(2))].sort((a, b) => a - b);
  const at = new Map(edges.map((x, i) => [x, i]));
  // How many rows cross each band between two neighbouring edges: a row's parts never overlap.
  const crossing = new Array<number>(edges.length).fill(0);
  for (const parts of rows) {
    for (const [l, r] of parts) {
      crossing[at.get(l)!]++;
      crossing[at.get(r)!]--;
    }
  }
  for (let i = 1; i < edges.length; i++) crossing[i] += crossing[i - 1];
  const allowed = Math.max(1, Math.floor(crossingShare * rows.length));
  const firstEnds = rows.map((parts) => parts[0][1]);
  const lastStarts = rows.map((parts) => parts[parts.length - 1][0]);
  const gutters: [number, number][] = [];
  for (let i = 0; i + 1 < edges.length; ) {
    if (crossing[i] > allowed) {
      i++;
      continue;
    }
    let j = i;
    while (j + 1 < edges.length && crossing[j] <= allowed) j++;
    // The gutter is where fewest rows cross: rows that only reach into the
    // band (a ragged column edge) stand beside it.
    const fewest = Math.min(...crossing.slice(i, j));
    let [a, b] = [0, 0];
    for (let k = i; k < j; ) {
      if (crossing[k] !== fewest) {
        k++;
        continue;
      }
      let m = k;
      while (m < j && crossing[m] === fewest) m++;
      if (edges[m] - edges[k] > b - a) [a, b] = [edges[k], edges[m]];
      k = m;
    }
    if (firstEnds.filter((r) => r <= a).length >= 2 && lastStarts.filter((l) => l >= b).length >= 2) gutters.push([a, b]);
    i = j;
  }
  // Between two gutters stands a column of at least two rows; anything less
  // (a page number in the gutter) lies over one gutter.
  for (let k = 0; k + 1 < gutters.length; ) {
    const [from, to] = [gutters[k][1], gutters[k + 1][0]];
    if (rows.filter((parts) => parts.some(([l, r]) => l >= from && r <= to)).length >= 2) k++;
    else gutters.splice(k, 2, [gutters[k][0], gutters[k + 1][1]]);
  }
  return gutters;
}

// The page's lines read column by column, as a reader does: where rows leave
// a gutter, each run of rows that none crosses is read column after column;
// a row over a gutter (a title across both columns) is read where it stands.
// So text re-broken inside one column reads the same.
export function buildColumnLines(page: number, chars: readonly Ch[]): TextLine[] {
  const spaced = spacedPairs(chars);
  const rows = glyphRows(chars);
  const gutters = findGutters(rows.map(rowParts));
  if (gutters.length === 0) return rows.map((row) => lineOfRow(page, row, spaced));
  const lines: TextLine[] = [];
  let run: Ch[][] = gutters.map(() => []).concat([[]]);
  const flush = () => {
    for (const column of run) lines.push(...glyphRows(column).map((row) => lineOfRow(page, row, spaced)));
    run = run.map(() => []);
  };
  for (const row of rows) {
    const crosses = rowParts(row).some(([l, r]) => gutters.some(([a, b]) => l < b && r > a));
    if (crosses) {
      flush();
      lines.push(lineOfRow(page, row, spaced));
      continue;
    }
    for (const g of row) run[gutters.filter(([a]) => a < g.x).length].push(g);
  }
  flush();
  return lines;
}

// A failed request counts as a page without glyphs.
export async function readPageChars(docId: number, page: number): Promise<Ch[]> {
  try {
    return await pageChars(docId, page);
  } catch {
    return [];
  }
}

export const maxCollectedPages = 40;

// The lines of the first 40 pages, read one request after the other;
// `progress` gets the 1-based page about to be read.
export async function collectDocumentLines(docId: number, pageCount: number, progress?: (i: number) => void): Promise<{ lines: TextLine[]; chars: Ch[][] }> {
  const lines: TextLine[] = [];
  const chars: Ch[][] = [];
  for (let page = 0; page < Math.min(pageCount, maxCollectedPages); page++) {
    progress?.(page + 1);
    const glyphs = await readPageChars(docId, page);
    chars.push(glyphs);
    lines.push(...buildPageLines(page, glyphs));
  }
  return { lines, chars };
}
