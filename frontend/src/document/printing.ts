// What a print job prints: the pages a range text names, the width each page
// is fetched at, and how many pages one job may hold.

// "1-3, 5" gives pages 0, 1, 2 and 4; anything malformed, reversed, out of
// the document or empty gives null.
export function parsePrintRange(text: string, pageCount: number): number[] | null {
  const pages = new Set<number>();
  for (const raw of text.split(",")) {
    const part = raw.trim();
    if (part === "") continue;
    const match = /^(\d+)(?:\s*-\s*(\d+))?$/.exec(part);
    if (!match) return null;
    const first = Number(match[1]);
    const last = match[2] === undefined ? first : Number(match[2]);
    if (first < 1 || last < first || last > pageCount) return null;
    for (let page = first; page <= last; page++) pages.add(page - 1);
  }
  return pages.size > 0 ? [...pages].sort((a, b) => a - b) : null;
}

export type PrintScope = "all" | "cur" | "range";

export function printPages(scope: PrintScope, rangeText: string, pageCount: number, current: number): number[] | null {
  if (scope === "all") return Array.from({ length: pageCount }, (_, page) => page);
  if (scope === "cur") return [current];
  return parsePrintRange(rangeText, pageCount);
}

// High quality costs four times the pixels, so it allows fewer pages.
export function printLimit(highQuality: boolean): number {
  return highQuality ? 100 : 500;
}

export function printDpi(highQuality: boolean): 150 | 300 {
  return highQuality ? 300 : 150;
}

// A page `width` points wide at `dpi`, in pixels, kept within what the
// application renders.
export function printWidthPx(width: number, dpi: number): number {
  return Math.min(4096, Math.max(100, Math.round((width / 72) * dpi)));
}

export interface PrintOptions {
  pages: number[];
  dpi: 150 | 300;
}
