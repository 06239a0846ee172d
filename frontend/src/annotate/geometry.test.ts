import { describe, expect, it } from "vitest";
import type { Ann } from "../app/types";
import type { PenRec, ShRec } from "./records";
import { annBounds, eraseStroke, hitShape, hits, simplifyPolyline, snapShape, straightenStroke, type Pt } from "./geometry";

type Pen = PenRec;
const pen = (pts: Pt[], extra: Partial<Pen> = {}): Pen => ({ k: "pen", page: 0, pts, color: "#e5342a", width: 3, opacity: 0.5, ...extra });
const polar = (deg: number, length: number): [number, number] => [Math.cos((deg * Math.PI) / 180) * length, Math.sin((deg * Math.PI) / 180) * length];

describe("snapShape", () => {
  it.each([
    // shape, dx, dy, force, expected
    ["line", ...polar(43, 100), false, [70.71, 70.71]],
    ["line", ...polar(37, 100), false, polar(37, 100)],
    ["line", ...polar(37, 100), true, [70.71, 70.71]],
    ["arrow", ...polar(-92, 50), false, [0, -50]],
    ["line", 0.5, 0.5, true, [0.5, 0.5]],
    ["rect", 100, 95, false, [100, 100]],
    ["rect", 100, 90, false, [100, 90]],
    ["rect", 100, 90, true, [100, 100]],
    ["ellipse", -100, 95, false, [-100, 100]],
    ["star", 0, 0.5, true, [0, 0.5]],
    ["rect", 0, 1, true, [1, 1]],
  ] as const)("%s (%d, %d) forced %s", (shape, dx, dy, force, expected) => {
    const [w, h] = snapShape(shape, dx, dy, force);
    expect(w).toBeCloseTo(expected[0], 2);
    expect(h).toBeCloseTo(expected[1], 2);
  });

  it("keeps the drawn length when it snaps a line", () => {
    const [w, h] = snapShape("line", ...polar(43, 100), false);
    expect(Math.hypot(w, h)).toBeCloseTo(100, 1);
  });
});

describe("simplifyPolyline", () => {
  it.each([
    ["short lists as they are", [[0, 0], [5, 5]], 1, [[0, 0], [5, 5]]],
    ["collinear points dropped", [[0, 0], [1, 0.1], [2, -0.1], [3, 0]], 0.5, [[0, 0], [3, 0]]],
    ["a corner kept", [[0, 0], [5, 0.2], [10, 0], [10, 5], [10, 10]], 1, [[0, 0], [10, 0], [10, 10]]],
    ["a spike beyond the tolerance kept", [[0, 0], [5, 3], [10, 0]], 2, [[0, 0], [5, 3], [10, 0]]],
    ["a spike within it dropped", [[0, 0], [5, 3], [10, 0]], 3, [[0, 0], [10, 0]]],
  ] as [string, Pt[], number, Pt[]][])("%s", (_, pts, tolerance, expected) => {
    expect(simplifyPolyline(pts, tolerance)).toEqual(expected);
  });

  it("handles a long stroke without recursion", () => {
    const pts: Pt[] = Array.from({ length: 2000 }, (_, i) => [i, (i % 2) * 5]);
    expect(simplifyPolyline(pts, 1).length).toBe(2000);
    expect(simplifyPolyline(pts, 10)).toEqual([pts[0], pts[1999]]);
  });
});

describe("straightenStroke", () => {
  const circle = (cx: number, cy: number, r: number, n: number, ry = r): Pt[] =>
    Array.from({ length: n + 1 }, (_, i) => [cx + r * Math.cos((i / n) * 2 * Math.PI * 0.97), cy + ry * Math.sin((i / n) * 2 * Math.PI * 0.97)]);

  it("leaves a stroke shorter than 24 points in total", () => {
    const stroke = pen([[0, 0], [10, 0.5], [20, 0]]);
    expect(straightenStroke(stroke)).toBe(stroke);
  });

  it("turns a nearly straight stroke into a snapped two-point line without pressure", () => {
    const out = straightenStroke(pen([[0, 0], [30, 31], [60, 59], [100, 101]], { pressure: [0.5, 0.5, 0.5, 0.5] }));
    expect(out).toMatchObject({ k: "pen", pts: [[0, 0], [expect.closeTo(100.5, 1), expect.closeTo(100.5, 1)]] });
    expect("pressure" in out).toBe(false);
  });

  it("leaves an open curve", () => {
    const arc = circle(50, 50, 40, 30).slice(0, 16);
    const stroke = pen(arc);
    expect(straightenStroke(stroke)).toBe(stroke);
  });

  it("makes a nearly closed circle an ellipse with the pen's colour, width and opacity", () => {
    const out = straightenStroke(pen(circle(100, 100, 40, 60)));
    expect(out).toMatchObject({ k: "sh", shape: "ellipse", stroke: "#e5342a", width: 3, opacity: 0.5, fill: "", dash: "solid", hatch: "none" });
    const sh = out as ShRec;
    expect(sh.w).toBe(sh.h); // near-square box becomes square
  });

  it("makes a hand-drawn box a rectangle and a triangle a closed polygon", () => {
    const side = (a: Pt, b: Pt, n = 8): Pt[] => Array.from({ length: n }, (_, i) => [a[0] + ((b[0] - a[0]) * i) / n, a[1] + ((b[1] - a[1]) * i) / n]);
    const box: Pt[] = [...side([0, 0], [120, 0]), ...side([120, 0], [120, 60]), ...side([120, 60], [0, 60]), ...side([0, 60], [0, 2]), [0, 2]];
    expect(straightenStroke(pen(box))).toMatchObject({ k: "sh", shape: "rect", x: 0, y: 0, w: 120, h: 60 });
    const tri: Pt[] = [...side([0, 100], [50, 0]), ...side([50, 0], [100, 100]), ...side([100, 100], [2, 100]), [2, 100]];
    const out = straightenStroke(pen(tri));
    expect(out.k).toBe("pen");
    const pts = (out as Pen).pts;
    expect(pts.length).toBe(4);
    expect(pts[0]).toEqual(pts[3]);
  });
});

describe("annBounds", () => {
  it.each([
    ["pen", { k: "pen", page: 0, pts: [[10, 20], [30, 5]] }, [7, 2, 26, 21]],
    ["mk", { k: "mk", page: 0, kind: "hl", rects: [[10, 10, 50, 12], [10, 24, 20, 12]] }, [7, 7, 56, 32]],
    ["tx", { k: "tx", page: 0, x: 10, y: 30, text: "ab\nabcd", size: 10 }, [10, 19, 30.4, 29]],
    ["tx turned 90", { k: "tx", page: 0, x: 10, y: 30, text: "abcd", size: 10, rotate: 90 }, [-6.5, 19, 16.5, 30.4]],
    ["tx turned -90 is 270", { k: "tx", page: 0, x: 10, y: 30, text: "abcd", size: 10, rotate: -90 }, [10, -11.4, 16.5, 30.4]],
    ["nt", { k: "nt", page: 0, x: 5, y: 6, text: "n" }, [5, 6, 20, 20]],
    ["st", { k: "st", page: 0, x: 5, y: 6, text: "OK", tone: "ok" }, [5, 6, 40, 32]],
    ["sh line up-left", { k: "sh", page: 0, shape: "line", x: 50, y: 50, w: -20, h: -30 }, [30, 20, 20, 30]],
    ["me label", { k: "me", page: 0, kind: "dist", pts: [[0, 0], [10, 0]], label: "ab", lx: 20, ly: -5, color: "" }, [-3, -8, 42, 19]],
  ] as [string, Ann, number[]][])("%s", (_, a, expected) => {
    annBounds(a).forEach((v, i) => expect(v).toBeCloseTo(expected[i], 5));
  });
});

describe("hitShape", () => {
  it.each([
    ["pen", { k: "pen", pts: [[0, 0], [10, 0]] }, { lines: [[[0, 0], [10, 0]]], rects: [] }],
    ["pen of one point", { k: "pen", pts: [[0, 0]] }, null],
    ["pen with a bad point", { k: "pen", pts: [[0, 0], [1, null]] }, null],
    ["closed area", { k: "me", kind: "area", pts: [[0, 0], [10, 0], [0, 10]] }, { lines: [[[0, 0], [10, 0], [0, 10], [0, 0]]], rects: [] }],
    ["open distance", { k: "me", kind: "dist", pts: [[0, 0], [10, 0]] }, { lines: [[[0, 0], [10, 0]]], rects: [] }],
    ["arrow", { k: "sh", shape: "arrow", x: 1, y: 1, w: 5, h: -1 }, { lines: [[[1, 1], [6, 0]]], rects: [] }],
    ["rectangle shape", { k: "sh", shape: "rect", x: 1, y: 1, w: 5, h: 1 }, null],
    ["markup", { k: "mk", rects: [[1, 2, 3, 4]] }, { lines: [], rects: [[1, 2, 3, 4]] }],
    ["markup without rectangles", { k: "mk", rects: [] }, null],
    ["not an object", "pen", null],
  ])("%s", (_, a, expected) => {
    expect(hitShape(a)).toEqual(expected);
  });

  it("hits within reach of a segment or inside a grown rectangle", () => {
    const line = hitShape({ k: "pen", pts: [[0, 0], [100, 0]] })!;
    expect(hits(line, 50, 6.9, 7)).toBe(true);
    expect(hits(line, 50, 7.1, 7)).toBe(false);
    expect(hits(line, 107.5, 0, 7)).toBe(false);
    const box = hitShape({ k: "mk", rects: [[10, 10, 20, 10]] })!;
    expect(hits(box, 20, 15, 0)).toBe(true);
    expect(hits(box, 9, 15, 0)).toBe(false);
  });
});

describe("eraseStroke", () => {
  const two = pen([[0, 0], [100, 0]]);

  it("leaves an untouched stroke as the same object", () => {
    expect(eraseStroke(two, 50, 20, 8)).toEqual([two]);
  });

  it("splits a two-point stroke erased in the middle", () => {
    const pieces = eraseStroke(two, 50, 0, 8);
    expect(pieces).toHaveLength(2);
    expect(pieces[0].pts[0]).toEqual([0, 0]);
    expect(pieces[0].pts.at(-1)![0]).toBeLessThan(42);
    expect(pieces[1].pts[0][0]).toBeGreaterThan(58);
    expect(pieces[1].pts.at(-1)).toEqual([100, 0]);
    expect(pieces[0]).toMatchObject({ color: "#e5342a", width: 3, opacity: 0.5 });
  });

  it("cuts an end off and deletes a covered stroke", () => {
    const pieces = eraseStroke(two, 100, 0, 8);
    expect(pieces).toHaveLength(1);
    expect(pieces[0].pts[0]).toEqual([0, 0]);
    expect(pieces[0].pts.at(-1)![0]).toBeLessThan(92);
    expect(eraseStroke(pen([[0, 0], [5, 0]]), 2, 0, 8)).toEqual([]);
  });

  it("catches a segment passing between two far points and interpolates pressure", () => {
    const pieces = eraseStroke(pen([[0, 0], [100, 0]], { pressure: [0, 1] }), 50, 3, 4);
    expect(pieces).toHaveLength(2);
    for (const piece of pieces) {
      expect(piece.pressure).toHaveLength(piece.pts.length);
      piece.pts.forEach(([x], i) => expect(piece.pressure![i]).toBeCloseTo(x / 100, 5));
    }
  });

  it("densifies at most 200 pieces per segment", () => {
    const long = pen([[0, 0], [100000, 0]]);
    const [piece] = eraseStroke(long, 100000, 0, 2);
    expect(piece.pts.length).toBeLessThanOrEqual(201);
  });
});
