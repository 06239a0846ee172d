import { describe, expect, it } from "vitest";
import type { Ann } from "../app/types";
import { erasePending } from "./useAnnotate";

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
