import { describe, expect, test } from "vitest";
import { canUseSignature, extendStroke, finishSignature, parseSignature, startStroke, validateSignature, type Point } from "./signature";

describe("validateSignature", () => {
  const stroke: Point[] = [
    [0, 0],
    [1, 1],
  ];
  test.each([
    ["a valid record", { strokes: [stroke], ratio: 0.5 }, true],
    ["ratio 100", { strokes: [], ratio: 100 }, true],
    ["edge coordinates", { strokes: [[[-1, 2]]], ratio: 1 }, true],
    ["a point (3, 0)", { strokes: [[[3, 0]]], ratio: 1 }, false],
    ["501 strokes", { strokes: Array.from({ length: 501 }, () => stroke), ratio: 1 }, false],
    ["more than 20,000 points", { strokes: Array.from({ length: 11 }, () => Array.from({ length: 1900 }, () => [0, 0])), ratio: 1 }, false],
    ["ratio 0", { strokes: [], ratio: 0 }, false],
    ["ratio above 100", { strokes: [], ratio: 100.5 }, false],
    ["ratio not a number", { strokes: [], ratio: "1" }, false],
    ["ratio infinite", { strokes: [], ratio: Infinity }, false],
    ["a point of three numbers", { strokes: [[[0, 0, 0]]], ratio: 1 }, false],
    ["a NaN coordinate", { strokes: [[[NaN, 0]]], ratio: 1 }, false],
    ["a stroke that is no list", { strokes: [{}], ratio: 1 }, false],
    ["strokes missing", { ratio: 1 }, false],
    ["a list", [], false],
    ["null", null, false],
  ])("%s", (_, value, valid) => {
    expect(validateSignature(value) !== null).toBe(valid);
  });

  test("stored text that is not JSON is ignored", () => {
    expect(parseSignature("{")).toBeNull();
    expect(parseSignature(null)).toBeNull();
    expect(parseSignature('{"strokes":[[[0.5,0.5]]],"ratio":0.3}')).toEqual({ strokes: [[[0.5, 0.5]]], ratio: 0.3 });
  });
});

describe("signature pad", () => {
  test("a point closer than 1.5 units to the last one is ignored", () => {
    let strokes = startStroke([], [10, 10]);
    strokes = extendStroke(strokes, [11, 10]);
    expect(strokes[0]).toEqual([[10, 10]]);
    strokes = extendStroke(strokes, [12, 10]);
    expect(strokes[0]).toEqual([
      [10, 10],
      [12, 10],
    ]);
  });

  test("no new stroke once more than 400 exist", () => {
    const many = Array.from({ length: 401 }, (): Point[] => [[0, 0]]);
    expect(startStroke(many, [1, 1])).toBe(many);
    const four = Array.from({ length: 400 }, (): Point[] => [[0, 0]]);
    expect(startStroke(four, [1, 1])).toHaveLength(401);
  });

  test("a stroke stops growing after 2,000 points", () => {
    const long: Point[] = Array.from({ length: 2001 }, (_, i): Point => [i * 2, 0]);
    expect(extendStroke([long], [9999, 0])[0]).toHaveLength(2001);
  });

  test("usable only with a stroke of more than one point", () => {
    expect(canUseSignature([[[1, 1]]])).toBe(false);
    expect(canUseSignature([[[1, 1]], [[1, 1], [5, 5]]])).toBe(true);
  });

  test("the drawing maps to its bounding box, single points dropped", () => {
    const record = finishSignature([
      [[50, 50]],
      [
        [10, 20],
        [110, 70],
        [60, 45.3333],
      ],
    ]);
    expect(record.strokes).toEqual([
      [
        [0, 0],
        [1, 1],
        [0.5, 0.507],
      ],
    ]);
    expect(record.ratio).toBe(0.5);
  });

  test.each([
    ["a very flat drawing is clamped to 0.1", [[[0, 0], [300, 1]]], 0.1],
    ["a tall drawing is clamped to 2", [[[0, 0], [10, 130]]], 2],
    // zero extent counts as 1: a horizontal line of 200 units
    ["a horizontal line", [[[0, 5], [200, 5]]], 0.1],
  ] as [string, Point[][], number][])("%s", (_, strokes, ratio) => {
    expect(finishSignature(strokes).ratio).toBe(ratio);
  });
});
