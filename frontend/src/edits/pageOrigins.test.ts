import { describe, expect, test } from "vitest";
import type { Ann, PageSize } from "../app/types";
import { annBounds } from "../annotate/geometry";
import { annInFrame, fileOrigins, frameBox, originsAfter, pageStep, type Frame, type PageChange } from "./pageOrigins";

const a4: PageSize = { w: 595, h: 842 };
const sizes = (n: number, size = a4) => Array.from({ length: n }, () => size);
const turned = { w: 842, h: 595 };

describe("where each page after a change comes from", () => {
  // name, change, pages before, pages after, the page each came from (null: added)
  test.each<[string, PageChange, PageSize[], PageSize[], (number | null)[]]>([
    ["a page turned", { op: "rotate", pages: [1] }, sizes(3), [a4, turned, a4], [0, 1, 2]],
    ["two pages deleted", { op: "delete", pages: [0, 2] }, sizes(4), sizes(2), [1, 3]],
    ["the first page moved after the second", { op: "move", pages: [0], to: 2 }, sizes(3), sizes(3), [1, 0, 2]],
    ["the last two moved to the front", { op: "move", pages: [2, 3], to: 0 }, sizes(4), sizes(4), [2, 3, 0, 1]],
    ["the first and last moved together after the second", { op: "move", pages: [0, 3], to: 2 }, sizes(4), sizes(4), [1, 0, 3, 2]],
    ["a blank page after the first", { op: "blank", to: 1 }, sizes(2), sizes(3), [0, null, 1]],
    ["three pages of another file after the first", { op: "insert", at: 1 }, sizes(2), sizes(5), [0, null, null, null, 1]],
    ["a QR bill on a page of its own", { op: "drawn" }, sizes(2), sizes(3), [0, 1, null]],
    // Split in two: which pages became which is not known.
    ["the second page split", { op: "rewritten", pages: [1] }, sizes(3), sizes(4), [0, null, null, null]],
    // A reply that does not fit the change: only pages alike at their places, up to the first other.
    ["a count the change cannot give", { op: "delete", pages: [1] }, sizes(3), [a4, turned, a4], [0, null, null]],
  ])("%s", (_, change, before, after, from) => {
    expect(pageStep(change, before, after).pages.map((page) => page?.from ?? null)).toEqual(from);
  });
});

describe("a point of the working copy on the file's page", () => {
  const point = (frame: Frame | null | undefined, x: number, y: number) => frameBox(frame!, [x, y, 0, 0]).slice(0, 2);
  const after = (steps: [PageChange, PageSize[], PageSize[]][]) => steps.reduce((origins, [change, before, next]) => originsAfter(origins, pageStep(change, before, next)), fileOrigins(1));

  test("a turn: near the right edge of the turned page is near the top of the upright one", () => {
    const [origin] = after([[{ op: "rotate", pages: [0] }, [a4], [turned]]]);
    expect(point(origin?.frame, 775, 50)).toEqual([50, 67]);
  });
  test("two turns: the page upside down", () => {
    const [origin] = after([
      [{ op: "rotate", pages: [0] }, [a4], [turned]],
      [{ op: "rotate", pages: [0] }, [turned], [a4]],
    ]);
    expect(point(origin?.frame, 100, 200)).toEqual([495, 642]);
  });
  test("a crop, then a turn", () => {
    const cropped = { w: 555, h: 782 };
    const [origin] = after([
      [{ op: "crop", pages: [], margins: [10, 20, 30, 40] }, [a4], [cropped]],
      [{ op: "rotate", pages: [0] }, [cropped], [{ w: 782, h: 555 }]],
    ]);
    // Before the turn (y, 782 - x), before the crop 10 and 40 more.
    expect(point(origin?.frame, 700, 30)).toEqual([40, 122]);
  });
  test("a page rewritten at another size has no known frame, nor text; at its size, the same frame", () => {
    const [resized] = after([[{ op: "rewritten", pages: [] }, [a4], [{ w: 500, h: 700 }]]]);
    expect(resized).toEqual({ page: 0, frame: null, text: false });
    const [same] = after([[{ op: "rewritten", pages: [] }, [a4], [a4]]]);
    expect(same?.frame).toEqual([1, 0, 0, 1, 0, 0]);
  });
});

test("an annotation taken through a turn covers what it covered", () => {
  const [origin] = originsAfter(fileOrigins(1), pageStep({ op: "rotate", pages: [0] }, [a4], [turned]));
  const frame = origin!.frame!;
  const anns: Ann[] = [
    { k: "hl", page: 0, x: 700, y: 100, w: 120, h: 14 },
    { k: "pen", page: 0, pts: [[10, 20], [30, 60]] },
    { k: "mk", page: 0, kind: "ul", rects: [[100, 300, 200, 12]] },
    { k: "sh", page: 0, shape: "rect", x: 50, y: 60, w: 200, h: 40, stroke: "#000000", fill: "", width: 1, opacity: 1 },
    { k: "sg", page: 0, x: 600, y: 400, w: 150, h: 50, strokes: [[[0, 0], [1, 0.5]]] },
    { k: "tx", page: 0, x: 600, y: 300, text: "Voir annexe", size: 14 },
    { k: "tx", page: 0, x: 600, y: 300, text: "Voir", size: 10, rotate: 90 },
    { k: "nt", page: 0, x: 775, y: 40, text: "Relire" },
  ] as Ann[];
  for (const ann of anns) {
    const back = annInFrame(ann, frame, 0);
    const [x, y, w, h] = annBounds(back);
    const [ex, ey, ew, eh] = frameBox(frame, annBounds(ann));
    expect([x, y, w, h].map((v, i) => Math.abs(v - [ex, ey, ew, eh][i]) < 0.01), ann.k).toEqual([true, true, true, true]);
  }
  // Text written along the turned page runs up the upright one.
  expect((annInFrame(anns[5], frame, 0) as { rotate?: number }).rotate).toBe(270);
  expect((annInFrame(anns[6], frame, 0) as { rotate?: number }).rotate).toBe(0);
  // A signature's strokes turn with its box: its first point was its top left corner.
  expect((annInFrame(anns[4], frame, 0) as unknown as { strokes: number[][][] }).strokes[0][0]).toEqual([0, 1]);
});
