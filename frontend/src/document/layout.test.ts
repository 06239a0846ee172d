import { describe, expect, it } from "vitest";
import {
  anchoredScroll,
  clampZoom,
  currentPageAt,
  fitWidth,
  flow,
  gotoTarget,
  liveWindow,
  rowsInView,
  stepHit,
  wheelZoom,
  wholePage,
  zoomIn,
  zoomOut,
} from "./layout";

describe("zoom rules", () => {
  it("clamps, steps by 1.2 rounded to two decimals and stops at the limits", () => {
    expect(clampZoom(9)).toBe(4);
    expect(clampZoom(0.01)).toBe(0.1);
    expect(zoomIn(1.3)).toBe(1.56);
    expect(zoomOut(1.3)).toBe(1.08);
    expect(zoomIn(3.9)).toBe(4);
    expect(zoomOut(0.11)).toBe(0.1);
  });

  it("fits one or two columns to the view's width", () => {
    expect(fitWidth(1048, { w: 500, h: 700 }, false)).toBe(2);
    expect(fitWidth(1062, { w: 250, h: 700 }, true)).toBe(2);
    expect(fitWidth(0, { w: 500, h: 700 }, false)).toBeNull();
    expect(fitWidth(100000, { w: 10, h: 10 }, false)).toBe(4);
  });

  it("shows the whole page by the tighter of width and height", () => {
    expect(wholePage(1048, 844, { w: 500, h: 400 })).toBe(2);
    expect(wholePage(1048, 844, { w: 100, h: 800 })).toBe(1);
  });

  it("turns wheel deltas into zoom and keeps the pointer's point", () => {
    expect(wheelZoom(1, -100, false)).toBeCloseTo(Math.exp(0.25));
    expect(wheelZoom(1, -3, true)).toBeCloseTo(Math.exp(0.15));
    expect(wheelZoom(4, -100, false)).toBe(4);
    expect(anchoredScroll(100, 50, 2, 1)).toBe(250);
  });
});

describe("layout", () => {
  const p0 = { w: 600, h: 800 };
  it.each([
    ["tiles at low zoom", 1000, 0.2, false, false, { tiles: true, columns: 7 }],
    ["two pages always two", 1000, 0.2, true, false, { tiles: false, columns: 2 }],
    ["presentation always one", 1000, 0.2, false, true, { tiles: false, columns: 1 }],
    ["one column when wide", 1000, 1.3, false, false, { tiles: false, columns: 1 }],
  ] as const)("%s", (_name, width, zoom, two, present, expected) => {
    expect(flow(width, p0, zoom, two, present)).toEqual(expected);
  });

  it("counts rows in view with a cap and bounds the live window", () => {
    expect(rowsInView(900, p0, 1, 1)).toBe(3);
    expect(rowsInView(900, p0, 0.1, 20)).toBe(120);
    expect(liveWindow(0, 3, 2000)).toEqual([0, 8]);
    expect(liveWindow(1000, 3, 2000)).toEqual([996, 1008]);
    expect(liveWindow(1999, 10, 2000)).toEqual([1989, 1999]);
  });
});

describe("current page", () => {
  const tops = Array.from({ length: 2000 }, (_, i) => 22 + i * 816);
  it.each([
    [0, 0],
    [600, 1],
    [815 * 1000, 999],
    [1e9, 1999],
  ])("scrollTop %d gives page %d", (scrollTop, page) => {
    expect(currentPageAt(tops.length, (i) => tops[i], scrollTop, 900)).toBe(page);
  });

  it("takes the last of pages sharing a row and copes with no pages", () => {
    expect(currentPageAt(6, (i) => (i < 3 ? 0 : 500), 0, 900)).toBe(2);
    expect(currentPageAt(0, () => 0, 100, 900)).toBe(0);
  });
});

describe("go-to-page box and hit stepping", () => {
  it.each([
    ["0", null],
    ["abc", null],
    ["11", null],
    ["", null],
    ["2.9", 1],
    ["10", 9],
    [" 1 ", 0],
  ])("%j", (text, target) => {
    expect(gotoTarget(text, 10)).toBe(target);
  });

  it("wraps both ways", () => {
    expect(stepHit(2, 1, 3)).toBe(0);
    expect(stepHit(0, -1, 3)).toBe(2);
    expect(stepHit(0, 1, 0)).toBe(0);
  });
});
