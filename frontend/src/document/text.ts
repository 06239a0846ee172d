// The page's characters: nearest character, rectangles of a run, the text of
// a selection and the rectangles of search hits.
import type { Ch } from "../app/types";

export type Rect = [number, number, number, number];

export function nearestChar(chars: readonly Ch[], x: number, y: number): number {
  let best = -1;
  let bestDistance = Infinity;
  chars.forEach((c, i) => {
    const dx = Math.max(c.x - x, 0, x - (c.x + c.w));
    const dy = Math.max(c.y - y, 0, y - (c.y + c.h));
    const d = dx * dx + dy * dy;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  });
  return best;
}

export function charRunRects(chars: readonly Ch[], a: number, b: number): Rect[] {
  const rects: Rect[] = [];
  for (let i = Math.min(a, b); i <= Math.max(a, b); i++) {
    const c = chars[i];
    if (!c || c.w <= 0) continue;
    const last = rects[rects.length - 1];
    if (last && Math.abs(last[1] + last[3] / 2 - (c.y + c.h / 2)) < c.h / 2) {
      const x0 = Math.min(last[0], c.x);
      const y0 = Math.min(last[1], c.y);
      const x1 = Math.max(last[0] + last[2], c.x + c.w);
      const y1 = Math.max(last[1] + last[3], c.y + c.h);
      rects[rects.length - 1] = [x0, y0, x1 - x0, y1 - y0];
    } else {
      rects.push([c.x, c.y, c.w, c.h]);
    }
  }
  return rects;
}

// The redaction zones of the run of characters a..b: one per line, a point
// wider than its characters on each side, and a point taller where that
// reaches no other line's characters. A zone that reached the line above or
// below would take the tops and tails of its letters too.
export function runZoneRects(chars: readonly Ch[], a: number, b: number): Rect[] {
  const first = Math.min(a, b);
  const last = Math.max(a, b);
  return charRunRects(chars, first, last).map(([x, y, w, h]) => {
    let top = y - 1;
    let bottom = y + h + 1;
    chars.forEach((c, i) => {
      if ((i >= first && i <= last) || c.w <= 0 || c.x >= x + w + 1 || c.x + c.w <= x - 1) return;
      const middle = c.y + c.h / 2;
      if (middle >= y && middle <= y + h) return;
      if (middle < y) top = Math.max(top, Math.min(y, c.y + c.h));
      else bottom = Math.min(bottom, Math.max(y + h, c.y));
    });
    return [x - 1, top, w + 2, bottom - top];
  });
}

export function selectionText(chars: readonly Ch[], a: number, b: number): string {
  const from = Math.max(0, Math.min(a, b));
  const to = Math.min(chars.length - 1, Math.max(a, b));
  let text = "";
  for (let i = from; i <= to; i++) {
    const c = chars[i];
    if (i > from) {
      const p = chars[i - 1];
      if (newLine(p, c)) {
        text = text.trimEnd() + "\n";
      } else if (c.x - (p.x + p.w) > 0.25 * c.h && !/\s$/.test(text) && !/^\s/.test(c.c)) {
        text += " ";
      }
    }
    text += c.c;
  }
  return text.replace(/[ \t]+\n/g, "\n").trim();
}

export const maxHitRects = 500;

// Whether character `c` starts a new line after `p`: their middles lie more
// than half a character's height apart.
function newLine(p: Ch, c: Ch): boolean {
  return Math.abs(p.y + p.h / 2 - (c.y + c.h / 2)) > Math.max(p.h, c.h) / 2;
}

// The pattern of a lower-case term as it may lie on a page: each run of white
// space in it stands for any run of white space or a line's end, and a line's
// end may also fall between two of its characters (a word split at a line's
// end, its hyphen read as nothing).
function occurrencePattern(term: string): RegExp {
  const escape = (c: string) => c.replace(/[.*+?^${}()|[\]\\-]/g, "\\$&");
  const parts = term.trim().split(/\s+/).map((word) => [...word].map(escape).join("\n?"));
  return new RegExp(parts.join("\\s+"), "g");
}

// Visits the occurrences of a lower-case term in the page's lower-cased text,
// without overlaps, as first and last character indices, while `visit` says
// to go on. A line's end reads as a line break, so that a phrase wrapped onto
// the next line is found as it reads.
export function eachOccurrence(chars: readonly Ch[], term: string, visit: (first: number, last: number) => boolean): void {
  if (term.trim() === "" || chars.length === 0) return;
  let text = "";
  const owner: number[] = [];
  chars.forEach((c, i) => {
    if (i > 0 && newLine(chars[i - 1], c) && !/\s$/.test(text) && !/^\s/.test(c.c)) {
      text += "\n";
      owner.push(i);
    }
    const lower = c.c.toLowerCase();
    text += lower;
    for (let k = 0; k < lower.length; k++) owner.push(i);
  });
  const pattern = occurrencePattern(term);
  for (let found = pattern.exec(text); found !== null; found = pattern.exec(text)) {
    if (found[0].length === 0) {
      pattern.lastIndex += 1;
      continue;
    }
    if (!visit(owner[found.index], owner[found.index + found[0].length - 1])) return;
  }
}

// The top and bottom, in page points, of occurrence `index` of the term on
// the page (the last one when the page shows fewer); null when it shows none.
export function occurrenceSpan(chars: readonly Ch[], term: string, index: number): [number, number] | null {
  let span: [number, number] | null = null;
  let seen = 0;
  eachOccurrence(chars, term, (first, last) => {
    const rects = charRunRects(chars, first, last);
    if (rects.length > 0) span = [Math.min(...rects.map((r) => r[1])), Math.max(...rects.map((r) => r[1] + r[3]))];
    seen += 1;
    return seen <= index;
  });
  return span;
}

// Hits stop at `limit` rectangles (the last occurrence's are still added).
export function findRects(chars: readonly Ch[], term: string, limit = maxHitRects): Rect[] {
  const rects: Rect[] = [];
  if (limit > 0)
    eachOccurrence(chars, term, (first, last) => {
      rects.push(...charRunRects(chars, first, last));
      return rects.length < limit;
    });
  return rects;
}
