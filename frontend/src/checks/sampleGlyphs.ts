// Glyphs laid out as a simple text setter would: each letter half as wide as
// the size, a space leaving a gap of 0.6 size and no glyph, "\n" a new line.
import type { Ch } from "../app/types";

export function glyphs(text: string, x = 50, y = 100, size = 10): Ch[] {
  const out: Ch[] = [];
  let left = x;
  let top = y;
  for (const c of text) {
    if (c === "\n") {
      left = x;
      top += size * 1.4;
    } else if (c === " ") left += size * 0.6;
    else {
      out.push({ c, x: left, y: top, w: size * 0.5, h: size } as Ch);
      left += size * 0.5;
    }
  }
  return out;
}
