import { describe, expect, test } from "vitest";
import type { Ann } from "../app/types";
import { applyStyleToAnn, changedFields, cssFontFamily, defaultToolStyle, parseToolStyle, resetFields, stepFontSize, styleOfAnn, type ToolStyle } from "./toolStyle";

describe("loading the stored style", () => {
  test.each<[string, unknown, Partial<ToolStyle>]>([
    ["a size given as a string falls back", { size: "14" }, { size: 12 }],
    ["a pen width out of range falls back", { penW: 50 }, { penW: 2 }],
    ["a system font is kept", { font: "sys:Noto Sans" }, { font: "sys:Noto Sans" }],
    ["a system font of 81 characters falls back", { font: "sys:" + "a".repeat(81) }, { font: "helv" }],
    ["a system font of 80 characters is kept", { font: "sys:" + "a".repeat(80) }, { font: "sys:" + "a".repeat(80) }],
    ["a system font with a semicolon falls back", { font: "sys:A;B" }, { font: "helv" }],
    ["an empty system name falls back", { font: "sys:" }, { font: "helv" }],
    ["a built-in family is kept", { font: "dejavumono" }, { font: "dejavumono" }],
    ["a colour in upper case is kept", { hl: "#ABCDEF" }, { hl: "#ABCDEF" }],
    ["a short colour falls back", { pen: "#fff" }, { pen: "#111111" }],
    ["no background is allowed", { txBg: "" }, { txBg: "" }],
    ["no pen colour is not allowed", { pen: "" }, { pen: "#111111" }],
    ["a rotation of 45 falls back", { rot: 45 }, { rot: 0 }],
    ["a boolean given as a string falls back", { pressure: "false" }, { pressure: true }],
    ["a shape line width of 0 is kept", { shW: 0 }, { shW: 0 }],
    ["an unknown hatch falls back", { hatch: "waves" }, { hatch: "none" }],
    ["a valid scale is kept", { scale: { paper: 1, paperU: "cm", real: 2.5, realU: "m", dec: 2 } }, { scale: { paper: 1, paperU: "cm", real: 2.5, realU: "m", dec: 2 } }],
    ["a scale with one bad unit falls back whole", { scale: { paper: 1, paperU: "cm", real: 2.5, realU: "yd", dec: 2 } }, { scale: defaultToolStyle.scale }],
    ["a scale of 0 falls back whole", { scale: { paper: 0, paperU: "cm", real: 2, realU: "m", dec: 1 } }, { scale: defaultToolStyle.scale }],
  ])("%s", (_, stored, expected) => {
    expect(parseToolStyle(JSON.stringify(stored))).toEqual({ ...defaultToolStyle, ...expected });
  });

  test.each([["nothing stored", null], ["broken JSON", "{"], ["a list", "[1]"], ["null", "null"]])("%s gives the defaults", (_, text) => {
    expect(parseToolStyle(text)).toEqual(defaultToolStyle);
  });
});

test.each<[number, boolean, number]>([
  [12, true, 14],
  [72, true, 84],
  [140, true, 144],
  [13, true, 14],
  [8, false, 7],
  [5, false, 4],
  [13, false, 12],
  [100, false, 72],
])("from size %d the %s button goes to %d", (size, up, next) => {
  expect(stepFontSize(size, up)).toBe(next);
});

test.each([
  ["sys:Noto Sans", '"Noto Sans", system-ui, sans-serif'],
  ["times", "'Times New Roman', Times, serif"],
  ["sys:a;b", "Helvetica, Arial, sans-serif"],
  ["comic", "Helvetica, Arial, sans-serif"],
])("font %s is drawn with %s", (font, css) => {
  expect(cssFontFamily(font)).toBe(css);
});

describe("the default-style button", () => {
  test("the pen's is off while its three fields are at their defaults, even with pressure off", () => {
    expect(changedFields("pen", { ...defaultToolStyle, pressure: false })).toEqual([]);
  });
  test("it resets exactly the differing fields of the tool", () => {
    const style = { ...defaultToolStyle, size: 20, bold: true, pen: "#e5342a" };
    expect(resetFields("tx", style)).toEqual({ size: 12, bold: false });
    expect(changedFields("st", style)).toEqual([]);
  });
});

describe("the style of a selected annotation", () => {
  const text: Ann = { k: "tx", page: 0, x: 0, y: 0, text: "a", size: 18, font: "times", bold: false, italic: true, color: "#1a59d9", rotate: 90 };
  test("a free text shows its own values over the tool style", () => {
    expect(styleOfAnn(text, defaultToolStyle)).toEqual({ tool: "tx", style: { ...defaultToolStyle, size: 18, font: "times", italic: true, txColor: "#1a59d9", rot: 90 } });
  });
  test("a markup shows the tool of its kind", () => {
    const mark: Ann = { k: "mk", page: 0, kind: "so", rects: [], color: "#30d158" };
    expect(styleOfAnn(mark, defaultToolStyle)).toEqual({ tool: "so", style: { ...defaultToolStyle, so: "#30d158" } });
    expect(applyStyleToAnn(mark, { so: "#ff453a", hl: "#000000" })).toEqual({ ...mark, color: "#ff453a" });
  });
  test.each(["st", "sg", "im", "lk", "rd", "me"])("a %s annotation has no annotation Inspector", (k) => {
    expect(styleOfAnn({ k, page: 0 } as Ann, defaultToolStyle)).toBeNull();
  });
  test.each<[string, Partial<ToolStyle>, Ann]>([
    ["bold changes the free text only", { bold: true }, { ...text, bold: true }],
    ["no background is left out", { txBg: "" }, text],
    ["rotation 0 is left out", { rot: 0 }, (({ rotate: _, ...rest }) => rest as Ann)(text)],
    ["a field the tag does not carry is ignored", { penW: 9 }, text],
  ])("%s", (_, change, result) => {
    expect(applyStyleToAnn(text, change)).toEqual(result);
  });
  test("a shape takes width and opacity from the shape fields", () => {
    const shape: Ann = { k: "sh", page: 0, shape: "rect", x: 0, y: 0, w: 1, h: 1, stroke: "#111111", fill: "", width: 2, opacity: 1 };
    expect(applyStyleToAnn(shape, { shW: 4, shA: 0.5, hatch: "cross" })).toEqual({ ...shape, width: 4, opacity: 0.5, hatch: "cross" });
  });
});
