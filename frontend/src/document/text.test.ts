import { describe, expect, it } from "vitest";
import type { Ch } from "../app/types";
import { charRunRects, findRects, nearestChar, occurrenceSpan, runZoneRects, selectionText, type Rect } from "./text";

// Characters of a line starting at x, 10 points high, 6 wide, no gaps.
function line(text: string, x: number, y: number): Ch[] {
  return [...text].map((c, i) => ({ c, x: x + i * 6, y, w: 6, h: 10 }));
}

describe("page characters", () => {
  const chars = [...line("Hello", 10, 10), ...line("World", 10, 30)];

  it("joins lines with a break and words with a space over a wide gap", () => {
    expect(selectionText(chars, 9, 0)).toBe("Hello\nWorld");
    const gapped = [...line("ab", 0, 0), ...line("cd", 20, 0)];
    expect(selectionText(gapped, 0, 3)).toBe("ab cd");
    expect(selectionText([...line("ab ", 0, 0), ...line("cd", 30, 0)], 0, 4)).toBe("ab cd");
  });

  it("finds the nearest character, first on ties", () => {
    expect(nearestChar(chars, 13, 12)).toBe(0);
    expect(nearestChar(chars, 200, 35)).toBe(9);
    expect(nearestChar([], 0, 0)).toBe(-1);
  });

  it("merges a run per line and skips empty boxes", () => {
    const withEmpty = [...chars];
    withEmpty[2] = { ...withEmpty[2], w: 0 };
    expect(charRunRects(withEmpty, 0, 9)).toEqual([
      [10, 10, 30, 10],
      [10, 30, 30, 10],
    ]);
  });

  it("finds hits case-insensitively, without overlaps, and stops near 500 rectangles", () => {
    expect(findRects(chars, "lo")).toEqual([[28, 10, 12, 10]]);
    expect(findRects(line("aaaa", 0, 0), "aa")).toHaveLength(2);
    expect(findRects(chars, "")).toEqual([]);
    const many = Array.from({ length: 600 }, (_, i) => line("x", 0, i * 20)).flat();
    expect(findRects(many, "x")).toHaveLength(500);
  });

  it("tells where an occurrence stands, by its rank on the page", () => {
    const page = [...line("one needle", 0, 40), ...line("needle, low on the page", 0, 700), ...line("Need", 0, 740), ...line("le", 0, 752)];
    expect(occurrenceSpan(page, "needle", 0)).toEqual([40, 50]);
    expect(occurrenceSpan(page, "needle", 1)).toEqual([700, 710]);
    // Across a line's end, both lines; a page that shows fewer than the engine counted: the last one.
    expect(occurrenceSpan(page, "needle", 2)).toEqual([740, 762]);
    expect(occurrenceSpan(page, "needle", 5)).toEqual([740, 762]);
    expect(occurrenceSpan(page, "thread", 0)).toBeNull();
  });

  it("maps multi-unit glyphs to their character", () => {
    const glyphs: Ch[] = [
      { c: "ﬁ", x: 0, y: 0, w: 8, h: 10 },
      { c: "x", x: 8, y: 0, w: 6, h: 10 },
    ];
    expect(findRects([{ ...glyphs[0], c: "fi" }, glyphs[1]], "ix")).toEqual([[0, 0, 14, 10]]);
  });

  it("finds a phrase wrapped onto the next line, as it reads", () => {
    // "DE89 3704" ends a line; the page's characters hold no space at its end.
    const iban = [...line("IBAN DE89 3704", 0, 0), ...line("0440 0532 0130 00 due", 0, 14)];
    expect(findRects(iban, "de89 3704 0440 0532 0130 00")).toEqual([
      [30, 0, 54, 10],
      [0, 14, 102, 10],
    ]);
    expect(findRects(iban, "de89   3704\t0440")).toHaveLength(2);
    // A word split at a line's end (its hyphen read as nothing) is found whole; within a line, a space still counts.
    expect(findRects(iban, "37040440")).toHaveLength(2);
    expect(findRects(iban, "iban de893704")).toEqual([]);
    expect(findRects(line("a.b a-b", 0, 0), "a-b")).toEqual([[24, 0, 18, 10]]);
  });

  it("reads a soft hyphen at a line's end with the word or without it", () => {
    // "Whitcombe-" / "Hollis": the hyphen ends the line and is taken with the name.
    const page = [...line("Ms Whitcombe\u00ad", 0, 0), ...line("Hollis and confi\u00ad", 0, 14), ...line("dential", 0, 28)];
    const name: Rect[] = [
      [18, 0, 60, 10],
      [0, 14, 36, 10],
    ];
    expect(findRects(page, "whitcombe-hollis")).toEqual(name);
    expect(findRects(page, "whitcombehollis")).toEqual(name);
    expect(findRects(page, "confidential")).toHaveLength(2);
    expect(findRects(page, "confi-dential")).toHaveLength(2);
    // Within a line a hyphen is still a hyphen.
    expect(findRects(line("a-b ab", 0, 0), "a-b")).toEqual([[0, 0, 18, 10]]);
  });

  it("keeps a word's zone inside its line", () => {
    // Single-spaced lines whose boxes almost touch: the zone grows sideways only where it would reach them.
    const page = [...line("above", 0, 0), ...line("word", 0, 10.5), ...line("below", 0, 21)];
    expect(runZoneRects(page, 5, 8)).toEqual([[-1, 10, 26, 11]]);
    const spaced = [...line("word", 0, 0), ...line("below", 0, 20)];
    expect(runZoneRects(spaced, 0, 3)).toEqual([[-1, -1, 26, 12]]);
  });

  it("keeps a word's zone off the characters beside it", () => {
    // Full-width characters side by side: the zone ends where its neighbours start; a space is no neighbour.
    const wide = [...[..."张伟在"].map((c, i) => ({ c, x: 40 + i * 14, y: 0, w: 14, h: 14 })), { c: " ", x: 82, y: 0, w: 4, h: 14 }];
    expect(runZoneRects(wide, 0, 1)).toEqual([[39, -1, 29, 16]]);
    expect(runZoneRects(wide, 2, 2)).toEqual([[68, -1, 15, 16]]);
    // Lines whose boxes overlap (a deep font box): the zone gives up the overlap, a quarter of its height at most.
    const tight = [...line("above", 0, 0), ...line("word", 0, 9.5), ...line("below", 0, 17)];
    expect(runZoneRects(tight, 5, 8)).toEqual([[-1, 10, 26, 7]]);
    const crowded = [...line("above", 0, 0), ...line("word", 0, 7)];
    expect(runZoneRects(crowded, 5, 8)).toEqual([[-1, 9.5, 26, 8.5]]);
  });
});
