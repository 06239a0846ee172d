import { describe, expect, it } from "vitest";
import { nextEnabled, pageMenu, pageOfId, placeMenu, type MenuItem } from "./menu";

const t = (key: string, params?: Record<string, number>) => (params ? `${key}:${params.n}` : key);
const working = new Set(["copyText", "fit", "nightRead"]);
const labels = (items: MenuItem[]) => items.map((item) => (item === "-" ? "-" : `${item.label}${item.disabled ? "!" : ""}${item.ticked ? "*" : ""}`));

describe("page menu", () => {
  it.each([
    ["d3p12", 12],
    ["d1p0", 0],
    ["d10p7", 7],
    ["main", null],
    ["", null],
    [null, null],
  ] as const)("page of id %s is %s", (id, page) => {
    expect(pageOfId(id)).toBe(page);
  });

  it("without a selection starts with rotating the page, numbered from 1", () => {
    expect(labels(pageMenu({ page: 4, hasSelection: false, editable: true, night: false, working }, t))).toEqual([
      "rotatePage:5!",
      "fit",
      "nightRead",
      "-",
      "print…!",
      "snap!",
      "props…!",
    ]);
  });

  it("with a selection offers copy and, when editable, the three markups", () => {
    const items = labels(pageMenu({ page: 0, hasSelection: true, editable: true, night: true, working }, t));
    expect(items.slice(0, 5)).toEqual(["copyText", "hl!", "ul!", "so!", "-"]);
    expect(items).toContain("nightRead*");
    const readOnly = labels(pageMenu({ page: 0, hasSelection: true, editable: false, night: false, working: new Set(["rotatePage", "copyText"]) }, t));
    expect(readOnly.slice(0, 3)).toEqual(["copyText", "-", "rotatePage:1!"]);
  });
});

describe("menu placement and focus", () => {
  it.each([
    [10, 10, 10, 10],
    [0, 0, 4, 4],
    [990, 790, 1000 - 200 - 4, 800 - 100 - 4],
    [500, 300, 500, 300],
  ])("opened at (%i, %i) stands at (%i, %i)", (x, y, left, top) => {
    expect(placeMenu(x, y, 200, 100, 1000, 800)).toEqual({ left, top });
  });

  const items: MenuItem[] = [{ id: "a", label: "a", disabled: true }, { id: "b", label: "b" }, "-", { id: "c", label: "c" }, { id: "d", label: "d", disabled: true }];
  it.each([
    [-1, 1, 1],
    [1, 1, 3],
    [3, 1, 1],
    [1, -1, 3],
    [-1, -1, 3],
  ] as const)("from %i by %i goes to %i", (from, step, to) => {
    expect(nextEnabled(items, from, step)).toBe(to);
  });
  it("finds nothing when every entry is disabled", () => {
    expect(nextEnabled(["-", { id: "x", label: "x", disabled: true }], -1, 1)).toBe(-1);
    expect(nextEnabled([], -1, 1)).toBe(-1);
  });
});
