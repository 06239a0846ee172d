import { describe, expect, test } from "vitest";
import { defaultToolStyle, type ShapeKind } from "../edits/toolStyle";
import type { Drawable } from "./AnnShape";
import { drawingEnd, drawingStart, drawnTo, placedAnn, type Drag } from "./gesture";

const style = defaultToolStyle;
const box = (k: "rd" | "lk" | "cp" | "zn", w: number, h: number) => ({ k, page: 0, x: 50, y: 50, w, h }) as Drawable;
const shape = (kind: ShapeKind, w: number, h: number) => ({ ...(drawingStart("sh", 0, { x: 50, y: 50, shift: false, pressure: 0 }, false, { ...style, shape: kind }, [], "en").start as Drawable), w, h }) as Drawable;
const ruler = (length: number) => drawnTo(drawingStart("ms", 0, { x: 0, y: 0, shift: false, pressure: 0 }, false, style, [], "en").start!, { kind: "draw", x0: 0, y0: 0 }, { x: length, y: 0, shift: false, pressure: 0 }, style, [], "en");

describe("drawingEnd", () => {
  test.each([
    // a box drawn up and to the left lands normalised
    ["redaction drawn backwards", box("rd", -20, -10), "rd", { kind: "add", ann: { k: "rd", page: 0, x: 30, y: 40, w: 20, h: 10 } }],
    ["redaction too thin", box("rd", 20, 3), "rd", null],
    ["link box asks for its target", box("lk", 10, -8), "lk", { kind: "link", box: [50, 42, 10, 8] }],
    ["crop needs more than 10 points each way", box("cp", 10, 40), "cp", null],
    ["crop", box("cp", -11, 40), "cp", { kind: "crop", box: [39, 50, 11, 40] }],
    ["snapshot", box("zn", 5, 5), "snap", { kind: "snapshot", box: [50, 50, 5, 5] }],
    ["a click of the shape tool leaves nothing", shape("rect", 2, 3), "sh", null],
    ["a marking over no text at all", { k: "mk", page: 0, kind: "hl", rects: [[0, 0, 2, 10]] } as Drawable, "hl", null],
    ["a dot of the pen", { k: "pen", page: 0, pts: [[1, 1]] } as Drawable, "pen", null],
    ["a calibration length", ruler(120), "mc", { kind: "calibrate", length: 120 }],
    ["a ruler too short to measure", ruler(4), "ms", null],
    ["a measured distance", ruler(100), "ms", { kind: "add", ann: { k: "me", pts: [[0, 0], [100, 0]] } }],
  ] as const)("%s", (_, done, tool, expected) => {
    const end = drawingEnd(done, tool, false);
    if (expected === null) expect(end).toBeNull();
    else expect(end).toMatchObject(expected);
  });

  test("rectangles are normalised, lines keep the direction they were drawn in", () => {
    expect(drawingEnd(shape("rect", -30, 20), "sh", false)).toMatchObject({ kind: "add", ann: { x: 20, y: 50, w: 30, h: 20 } });
    expect(drawingEnd(shape("line", -30, 20), "sh", false)).toMatchObject({ kind: "add", ann: { x: 50, y: 50, w: -30, h: 20 } });
  });
});

describe("drawnTo", () => {
  const from: Drag = { kind: "draw", x0: 10, y0: 10 };
  test("a box follows the pointer to either side of its press", () => {
    expect(drawnTo(box("rd", 0, 0), from, { x: 4.257, y: 30, shift: false, pressure: 0 }, style, [], "en")).toMatchObject({ w: -5.74, h: 20 });
  });
  test("a marking away from the text is the dragged band, at least 10 points high", () => {
    const mark = drawingStart("hl", 0, { x: 10, y: 10, shift: false, pressure: 0 }, false, style, [], "en");
    expect(mark.anchor).toBeUndefined();
    expect(drawnTo(mark.start!, from, { x: 2, y: 12, shift: false, pressure: 0 }, style, [], "en")).toMatchObject({ rects: [[2, 10, 8, 10]] });
  });
  test("the pen keeps pressures only for a stroke that began with one", () => {
    const pressed = drawingStart("pen", 0, { x: 0, y: 0, shift: false, pressure: 0.4 }, true, { ...style, pressure: true }, [], "en").start!;
    const mouse = drawingStart("pen", 0, { x: 0, y: 0, shift: false, pressure: 0.4 }, false, { ...style, pressure: true }, [], "en").start!;
    const at = { x: 5, y: 5, shift: false, pressure: 0.7 };
    expect(drawnTo(pressed, from, at, style, [], "en")).toMatchObject({ pts: [[0, 0], [5, 5]], pressure: [0.4, 0.7] });
    expect(drawnTo(mouse, from, at, style, [], "en")).not.toHaveProperty("pressure");
  });
});

describe("placedAnn", () => {
  test("a signature is placed only once one was drawn, at its own proportions", () => {
    expect(placedAnn("sg", 0, 10, 10, style, { text: "", tone: "" }, null)).toBeNull();
    expect(placedAnn("sg", 0, 10, 10, style, { text: "", tone: "" }, { strokes: [[[0, 0], [1, 1]]], ratio: 0.333 })).toMatchObject({ k: "sg", x: 10, y: 10, w: 150, h: 50 });
  });
  test("a tick is centred on the click; tools that draw or ask place nothing", () => {
    expect(placedAnn("ck", 0, 20, 30, style, { text: "", tone: "" }, null)).toMatchObject({ x: 13, y: 23, w: 14, h: 14 });
    for (const tool of ["tx", "nt", "im", "sh", "rd", "pen"]) expect(placedAnn(tool, 0, 20, 30, style, { text: "", tone: "" }, null)).toBeNull();
  });
});
