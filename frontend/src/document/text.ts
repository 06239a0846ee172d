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
// larger than its characters on each side where that reaches no other
// character. A glyph a zone meets leaves the text for a picture: a zone that
// reached the next character, or the line above or below, would take it too.
// Where the boxes of two lines overlap (a font whose box is deep, lines set
// tight), the zone gives up the part of its own line's box that the other
// line's box holds, a quarter of its height at most.
export function runZoneRects(chars: readonly Ch[], a: number, b: number): Rect[] {
  return zoneRects(chars)(a, b);
}

// runZoneRects for many runs of one page. The page's ink is sorted once by
// the middle of its height, so the characters of a zone's line and of the
// lines that could touch it are found by bisection: each run costs its
// neighbourhood, not the page (a page listing a name on every row would
// otherwise cost the square of its rows).
export function zoneRects(chars: readonly Ch[]): (a: number, b: number) => Rect[] {
  const middle = (c: Ch) => c.y + c.h / 2;
  const ink = chars.flatMap((c, i) => (c.w > 0 && !/^\s*$/.test(c.c) ? [i] : []));
  ink.sort((p, q) => middle(chars[p]) - middle(chars[q]) || p - q);
  const middles = ink.map((i) => middle(chars[i]));
  // No glyph's box reaches further than this from its middle.
  const reach = ink.reduce((most, i) => Math.max(most, Math.abs(chars[i].h)), 0);
  // The first position whose middle lies above `y` (or at it, `inclusive`).
  const bisect = (y: number, inclusive: boolean) => {
    let lo = 0;
    let hi = middles.length;
    while (lo < hi) {
      const m = (lo + hi) >> 1;
      if (middles[m] < y || (!inclusive && middles[m] === y)) lo = m + 1;
      else hi = m;
    }
    return lo;
  };
  return (a, b) => {
    const first = Math.min(a, b);
    const last = Math.max(a, b);
    const other = (i: number) => i < first || i > last;
    return charRunRects(chars, first, last).map(([x, y, w, h]) => {
      // The zone's own line: the glyphs whose middles lie within its height.
      const lineFrom = bisect(y, true);
      const lineTo = bisect(y + h, false);
      let left = x - 1;
      let right = x + w + 1;
      for (let k = lineFrom; k < lineTo; k++) {
        if (!other(ink[k])) continue;
        const c = chars[ink[k]];
        if (c.x + c.w / 2 < x + w / 2) left = Math.max(left, Math.min(x, c.x + c.w));
        else right = Math.min(right, Math.max(x + w, c.x));
      }
      const inset = h / 4;
      const apart = (c: Ch) => c.x >= right || c.x + c.w <= left;
      let top = y - 1;
      for (let k = lineFrom - 1; k >= 0 && middles[k] >= top - reach; k--) {
        const c = chars[ink[k]];
        if (other(ink[k]) && !apart(c)) top = Math.max(top, Math.min(y + inset, c.y + c.h));
      }
      let bottom = y + h + 1;
      for (let k = lineTo; k < ink.length && middles[k] <= bottom + reach; k++) {
        const c = chars[ink[k]];
        if (other(ink[k]) && !apart(c)) bottom = Math.min(bottom, Math.max(y + h - inset, c.y));
      }
      return [left, top, right - left, bottom - top];
    });
  };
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

// A hyphen drawn only because a word breaks at the line's end there, as the
// engine gives it.
const softHyphen = "\u00ad";

// The pattern of a lower-case term as it may lie on a page: each run of white
// space in it stands for any run of white space or a line's end, and a line's
// end may also fall between two of its characters (a word split at a line's
// end), after a soft hyphen or none. A hyphen of the term matches a soft
// hyphen too: a compound broken after its own hyphen is found as written.
function occurrencePattern(term: string): RegExp {
  const escape = (c: string) => (c === "-" ? `(?:-|${softHyphen})` : c.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"));
  const parts = term
    .trim()
    .split(/\s+/)
    .map((word) => [...word].map(escape).join(`${softHyphen}?\n?`));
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
