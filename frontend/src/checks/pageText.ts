// The text the checks read, built from a page's glyphs: the page text with
// the glyph behind every position, the page's text lines in reading order,
// and the lines of a whole document read page by page. Positions count
// UTF-16 code units, as the patterns of the checks do.
import { pageChars } from "../app/commands";
import type { Ch } from "../app/types";
import { charRunRects, type Rect } from "../document/text";

export type { Rect };

export interface PageText {
  text: string;
  // the glyph behind each position, -1 for an inserted break or space
  owner: number[];
}

export function pageTextWithOwners(chars: readonly Ch[]): PageText {
  let text = "";
  const owner: number[] = [];
  chars.forEach((g, i) => {
    const p = i > 0 ? chars[i - 1] : undefined;
    if (p) {
      const tallest = Math.max(p.h, g.h);
      if (Math.abs(p.y + p.h / 2 - (g.y + g.h / 2)) > tallest / 2 || g.x + g.w < p.x - 1) {
        text += "\n";
        owner.push(-1);
      } else if (g.x - (p.x + p.w) > 0.25 * tallest && p.c !== " " && g.c !== " ") {
        text += " ";
        owner.push(-1);
      }
    }
    text += g.c;
    for (let k = 0; k < g.c.length; k++) owner.push(i);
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

// The boxes of a text range, one per text line (the selection's rule).
export function rangeRects(chars: readonly Ch[], owner: readonly number[], start: number, end: number): Rect[] {
  const range = glyphRange(owner, start, end);
  return range ? charRunRects(chars, range[0], range[1]) : [];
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

export function buildPageLines(page: number, chars: readonly Ch[]): TextLine[] {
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
  return groups.map(({ glyphs }) => {
    const row = [...glyphs].sort((a, b) => a.x - b.x);
    let text = "";
    const refs: (Ch | null)[] = [];
    row.forEach((g, i) => {
      if (i > 0) {
        const prev = row[i - 1];
        const gap = g.x - (prev.x + prev.w);
        const tallest = Math.max(prev.h, g.h);
        const spaces = gap > 1.5 * tallest ? 3 : gap > 0.22 * tallest ? 1 : 0;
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
  });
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
