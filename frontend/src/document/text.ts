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

export function selectionText(chars: readonly Ch[], a: number, b: number): string {
  const from = Math.max(0, Math.min(a, b));
  const to = Math.min(chars.length - 1, Math.max(a, b));
  let text = "";
  for (let i = from; i <= to; i++) {
    const c = chars[i];
    if (i > from) {
      const p = chars[i - 1];
      if (Math.abs(p.y + p.h / 2 - (c.y + c.h / 2)) > Math.max(p.h, c.h) / 2) {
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

// Visits the occurrences of a lower-case term in the page's lower-cased text,
// without overlaps, as first and last character indices, while `visit` says
// to go on.
export function eachOccurrence(chars: readonly Ch[], term: string, visit: (first: number, last: number) => boolean): void {
  if (term === "" || chars.length === 0) return;
  let text = "";
  const owner: number[] = [];
  chars.forEach((c, i) => {
    const lower = c.c.toLowerCase();
    text += lower;
    for (let k = 0; k < lower.length; k++) owner.push(i);
  });
  for (let from = 0; ; ) {
    const at = text.indexOf(term, from);
    if (at < 0 || !visit(owner[at], owner[at + term.length - 1])) return;
    from = at + term.length;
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
