// The tools' records from the pointer: what a click puts down at once, what
// a press starts drawing, what a drag makes of it, and what its release leaves
// on the page.
import type { Ann, Ch } from "../app/types";
import { charRunRects, nearestChar } from "../document/text";
import type { ToolStyle } from "../edits/toolStyle";
import type { Drawable } from "./AnnShape";
import { normBox, snapShape, straightenStroke, type Pt, type Rect } from "./geometry";
import { measurement, snap45, type MeasureKind } from "./measure";
import { wire, type TxRec } from "./records";

export const placing = new Set(["tx", "date", "nt", "st", "sh", "sg", "ck", "cx", "im"]);
export const measuring: Record<string, MeasureKind> = { ms: "dist", mc: "dist", mp: "perim", ma: "area", mg: "angle" };
// the pending kinds and the saved subtypes a placing tool picks up
export const kindsOfTool: Record<string, string[]> = { tx: ["tx"], date: ["tx"], nt: ["nt"], st: ["st"], sh: ["sh"], sg: ["sg"], ck: ["sg"], cx: ["sg"], im: ["im"] };
export const subtypesOfTool: Record<string, string[]> = {
  tx: ["FreeText"],
  date: ["FreeText"],
  nt: ["Text"],
  st: ["Stamp"],
  sh: ["Square", "Circle", "Line"],
  sg: ["Ink"],
  ck: ["Ink"],
  cx: ["Ink"],
};
export const round2 = (v: number) => Math.round(v * 100) / 100;

export interface Drag {
  // "take": a saved annotation is being taken up; the pointer's offset since
  // the press (dx, dy) becomes its first move once it is pending.
  kind: "draw" | "move" | "erase" | "take";
  x0: number;
  y0: number;
  dx?: number;
  dy?: number;
  index?: number;
  stroke?: number;
  anchor?: number;
}

// Where the pointer is: on the page, with the shift key and the pen's pressure.
export interface PointerAt {
  x: number;
  y: number;
  shift: boolean;
  pressure: number;
}

export function textFromStyle(style: ToolStyle) {
  return { size: style.size, color: style.txColor, font: style.font, bold: style.bold, italic: style.italic, bg: style.txBg };
}

export function newText(page: number, x: number, y: number, text: string, style: ToolStyle): Ann {
  const tx: TxRec = { k: "tx", page, x, y, text, size: style.size, color: style.txColor, font: style.font, bold: style.bold, italic: style.italic };
  if (style.txBg) tx.bg = style.txBg;
  if (style.rot) tx.rotate = style.rot;
  return wire(tx);
}

// What a click of the tool puts down at once; null where the tool does something else.
export function placedAnn(tool: string, page: number, x: number, y: number, style: ToolStyle, stamp: { text: string; tone: string }, signature: { strokes: Pt[][]; ratio: number } | null): Ann | null {
  switch (tool) {
    case "date":
      return newText(page, x, y, new Date().toLocaleDateString(), style);
    case "ck":
      return wire({ k: "sg", page, x: x - 7, y: y - 7, w: 14, h: 14, strokes: [[[0, 0.55], [0.36, 0.95], [1, 0]]] });
    case "cx":
      return wire({ k: "sg", page, x: x - 7, y: y - 7, w: 14, h: 14, strokes: [[[0, 0], [1, 1]], [[1, 0], [0, 1]]] });
    case "st":
      return wire({ k: "st", page, x, y, text: stamp.text, tone: stamp.tone });
    case "sg":
      return signature ? wire({ k: "sg", page, x, y, w: 150, h: Math.round(150 * signature.ratio), strokes: signature.strokes }) : null;
  }
  return null;
}

// The record a press of a drawing tool starts, and for markings the character
// they start at (none when the press is far from the text).
export function drawingStart(tool: string, page: number, at: PointerAt, pen: boolean, style: ToolStyle, chars: readonly Ch[], lang: string): { start: Drawable | null; anchor?: number } {
  const { x, y } = at;
  if (tool === "hl" || tool === "ul" || tool === "so") {
    let anchor: number | undefined;
    const i = nearestChar(chars as Ch[], x, y);
    const c = chars[i];
    if (c && Math.abs(c.x + c.w / 2 - x) < 40 && Math.abs(c.y + c.h / 2 - y) < 20) anchor = i;
    return { start: { k: "mk", page, kind: tool, rects: anchor !== undefined ? (charRunRects(chars as Ch[], anchor, anchor) as Rect[]) : [], color: style[tool] }, anchor };
  }
  if (tool === "sh") return { start: { k: "sh", page, shape: style.shape, x, y, w: 0, h: 0, stroke: style.stroke, fill: style.fill, width: style.shW, opacity: style.shA, dash: style.dash, hatch: style.hatch } };
  if (tool === "rd") return { start: { k: "rd", page, x, y, w: 0, h: 0, mode: style.rdMode } };
  if (tool === "lk") return { start: { k: "lk", page, x, y, w: 0, h: 0, target: "" } };
  if (tool === "cp") return { start: { k: "cp", page, x, y, w: 0, h: 0 } };
  if (tool === "snap") return { start: { k: "zn", page, x, y, w: 0, h: 0 } };
  if (tool === "pen") {
    const pressure = style.pressure && pen ? [at.pressure] : undefined;
    return { start: { k: "pen", page, pts: [[x, y]], color: style.pen, width: style.penW, opacity: style.penA, ...(pressure ? { pressure } : {}) } };
  }
  if (tool === "ms" || tool === "mc") return { start: measurement(page, "dist", [[x, y], [x, y]], style.scale, style.msColor, lang) };
  return { start: null };
}

// The record being drawn once the pointer moved on to `at`.
export function drawnTo(old: Drawable, d: Drag, at: PointerAt, style: ToolStyle, chars: readonly Ch[], lang: string): Drawable {
  const { x, y } = at;
  switch (old.k) {
    case "mk": {
      const rects: Rect[] =
        d.anchor !== undefined && chars.length > 0
          ? (charRunRects(chars as Ch[], d.anchor, nearestChar(chars as Ch[], x, y)) as Rect[])
          : [[Math.min(d.x0, x), Math.min(d.y0, y), Math.abs(x - d.x0), Math.max(Math.abs(y - d.y0), 10)]];
      return { ...old, rects };
    }
    case "sh": {
      const [sw, sh] = snapShape(old.shape, x - d.x0, y - d.y0, at.shift);
      return { ...old, w: sw, h: sh };
    }
    case "pen": {
      const pressure = old.pressure ? [...old.pressure, at.pressure] : undefined;
      return { ...old, pts: [...old.pts, [x, y]], ...(pressure ? { pressure } : {}) };
    }
    case "me": {
      const end = at.shift ? snap45([d.x0, d.y0], [x, y]) : ([x, y] as Pt);
      return measurement(old.page, "dist", [[d.x0, d.y0], end], style.scale, style.msColor, lang);
    }
    case "rd":
    case "lk":
    case "cp":
    case "zn":
      return { ...old, w: round2(x - d.x0), h: round2(y - d.y0) };
  }
  return old;
}

// What a released drawing leaves: an annotation, a calibration length, or a
// box for a link's target, a crop or a snapshot; nothing when it stayed too small.
export type DrawingEnd = { kind: "add"; ann: Ann } | { kind: "calibrate"; length: number } | { kind: "link" | "crop" | "snapshot"; box: Rect } | null;

export function drawingEnd(done: Drawable, tool: string, straighten: boolean): DrawingEnd {
  const add = (ann: Ann): DrawingEnd => ({ kind: "add", ann });
  switch (done.k) {
    case "mk":
      return done.rects.some((r) => r[2] > 2) ? add(wire(done)) : null;
    case "sh": {
      if (Math.hypot(done.w, done.h) <= 4) return null;
      if (done.shape === "line" || done.shape === "arrow") return add(wire(done));
      const [nx, ny, nw, nh] = normBox(done.x, done.y, done.w, done.h);
      return add(wire({ ...done, x: nx, y: ny, w: nw, h: nh }));
    }
    case "pen":
      return done.pts.length > 1 ? add(wire(straighten ? straightenStroke(done) : done)) : null;
    case "me": {
      const [a, b] = done.pts;
      const length = Math.hypot(b[0] - a[0], b[1] - a[1]);
      if (length <= 4) return null;
      return tool === "mc" ? { kind: "calibrate", length } : add(wire(done));
    }
  }
  if (done.k !== "rd" && done.k !== "lk" && done.k !== "cp" && done.k !== "zn") return null;
  const box = normBox(done.x, done.y, done.w, done.h);
  const [x, y, bw, bh] = box;
  const beyond = (least: number) => Math.abs(done.w) > least && Math.abs(done.h) > least;
  if (done.k === "rd" && beyond(3)) return add(wire({ ...done, x, y, w: bw, h: bh }));
  if (done.k === "lk" && beyond(3)) return { kind: "link", box };
  if (done.k === "cp" && beyond(10)) return { kind: "crop", box };
  if (done.k === "zn" && beyond(4)) return { kind: "snapshot", box };
  return null;
}
