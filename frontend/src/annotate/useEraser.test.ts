import { describe, expect, it } from "vitest";
import type { Ann, Existing } from "../app/types";
import { existingKey, pickShape } from "./existing";
import { erasePending, savedInkUnder } from "./useEraser";

const pen = (page: number, y: number) => ({ k: "pen", page, pts: [[0, y], [100, y]], color: "#111111", width: 2, opacity: 1 }) as unknown as Ann;
const note = { k: "nt", page: 0, x: 50, y: 0, text: "n" } as unknown as Ann;

describe("erasePending", () => {
  it("splits only the touched strokes of the page, in place, leaving other records alone", () => {
    const anns = [pen(0, 0), note, pen(1, 0), pen(0, 50)];
    const next = erasePending(anns, 0, 50, 0, 5)!;
    expect(next).toHaveLength(5);
    expect(next.map((a) => [a.k, a.page])).toEqual([
      ["pen", 0],
      ["pen", 0],
      ["nt", 0],
      ["pen", 1],
      ["pen", 0],
    ]);
    expect(next[2]).toBe(note);
    expect(next[3]).toBe(anns[2]);
    expect(next[4]).toBe(anns[3]);
  });

  it("answers null when nothing was touched, so no undo step is made", () => {
    expect(erasePending([pen(0, 0), note], 0, 50, 30, 5)).toBeNull();
    expect(erasePending([pen(1, 0)], 0, 50, 0, 5)).toBeNull();
  });
});

describe("savedInkUnder", () => {
  // saved strokes of this program along y = 0 from x = 0 to 100
  const ink = (oid: number, extra: Partial<Existing> = {}): Existing =>
    ({ oid: [oid, 0], page: 0, sub: "Ink", x: 0, y: 0, w: 100, h: 1, edit: JSON.stringify({ k: "pen", page: 0, pts: [[0, 0], [100, 0]], color: "#111111", width: 2, opacity: 1 }), ...extra }) as Existing;
  const under = (entries: Existing[], removed: string[], x: number, y: number, r: number) =>
    savedInkUnder(entries, removed, new Map(entries.map((e) => [existingKey(e), pickShape(e)])), x, y, r).map((e) => e.oid[0]);

  it.each([
    ["a stroke the touch reaches", [ink(1)], [], 50, 5, [1]],
    ["one point beyond the radius", [ink(1)], [], 50, 6, [1]],
    ["nothing further", [ink(1)], [], 50, 6.5, []],
    ["not a stroke already removed", [ink(1), ink(2)], ["1.0"], 50, 0, [2]],
    ["not ink of another program, which cannot be taken up", [ink(1, { edit: undefined })], [], 50, 0, []],
    ["not ink whose record has no stroke to cut", [ink(1, { edit: "{}" })], [], 50, 0, []],
    ["not other kinds", [ink(1, { sub: "Line" })], [], 50, 0, []],
  ] as const)("%s", (_, entries, removed, x, y, expected) => {
    expect(under([...entries], [...removed], x, y, 5)).toEqual(expected);
  });
});
