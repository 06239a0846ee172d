import { describe, expect, it } from "vitest";
import { moved } from "./OrderButtons";

describe("moved", () => {
  it.each([
    [0, 1, [2, 1, 3]],
    [2, -1, [1, 3, 2]],
    [0, -1, [1, 2, 3]],
    [2, 1, [1, 2, 3]],
    [5, -1, [1, 2, 3]],
  ] as const)("entry %i by %i", (index, by, expected) => {
    expect(moved([1, 2, 3], index, by)).toEqual(expected);
  });
});
