// The pointer on an annotation layer: a press places, starts drawing, erases
// or adds a measuring point; a drag draws, moves a pending annotation or
// takes a saved one up and moves it; the release leaves what was drawn.
import { useRef, useState, type RefObject } from "react";
import type { Drawable } from "./AnnShape";
import { drawingEnd, drawingStart, drawnTo, measuring, placedAnn, placing, round2, textFromStyle, type Drag, type PointerAt } from "./gesture";
import type { Pt } from "./geometry";
import type { Pick } from "./layerAreas";
import { snap45 } from "./measure";
import type { LayerProps } from "./toolContext";
import type { MeasurePoints } from "./useMeasurePoints";
import type { useTextEntry } from "./useTextEntry";

type Preview = Drawable | null;
type TextEntryState = ReturnType<typeof useTextEntry>;

// Everything a gesture reads and changes, as of the layer's last render.
interface Layer {
  props: LayerProps;
  svg: RefObject<SVGSVGElement | null>;
  drag: { current: Drag | null };
  // the gesture's record as of the last event, ahead of the next render
  latest: { current: Preview };
  setPreview: (next: Preview | ((old: Preview) => Preview)) => void;
  setEraser: (point: Pt | null) => void;
  measure: MeasurePoints;
  text: TextEntryState;
}

function toPoint(layer: Layer, event: React.PointerEvent | React.MouseEvent): Pt {
  const box = layer.svg.current!.getBoundingClientRect();
  const { w, h } = layer.props;
  return [round2(((event.clientX - box.left) / box.width) * w), round2(((event.clientY - box.top) / box.height) * h)];
}

function capture(event: React.PointerEvent) {
  try {
    (event.currentTarget as Element).setPointerCapture(event.pointerId);
  } catch {
    // a pointer the browser no longer knows: the gesture still works inside the page
  }
}

function pointerAt(layer: Layer, event: React.PointerEvent): PointerAt {
  const [x, y] = toPoint(layer, event);
  return { x, y, shift: event.shiftKey, pressure: event.pressure };
}

// A click of a multi-point measuring tool: one more point, or the last one.
function addMeasurePoint(layer: Layer, event: React.PointerEvent, x: number, y: number) {
  const { tool, zoom } = layer.props;
  const { points, setPoints, finish } = layer.measure;
  const p = event.shiftKey && points.length > 0 ? snap45(points[points.length - 1], [x, y]) : ([x, y] as Pt);
  if (tool === "ma" && points.length >= 3 && Math.hypot(p[0] - points[0][0], p[1] - points[0][1]) < 8 / zoom) return finish.current();
  const next = [...points, p];
  if (tool === "mg" && next.length === 3) {
    setPoints(next);
    return void setTimeout(() => finish.current(), 0);
  }
  setPoints(next);
}

function press(layer: Layer, event: React.PointerEvent<SVGSVGElement>) {
  if (event.button !== 0) return;
  const { page, tool, selected, chars, ctx } = layer.props;
  const style = ctx.style;
  const at = pointerAt(layer, event);
  const { x, y } = at;
  if (placing.has(tool) && selected !== null) ctx.select(null);
  if (measuring[tool] && tool !== "ms" && tool !== "mc") return addMeasurePoint(layer, event, x, y);
  const placed = placedAnn(tool, page, x, y, style, ctx.stamp, ctx.signature);
  if (placed) return ctx.add(placed);
  switch (tool) {
    case "tx":
    case "nt":
      if (layer.text.entry) return;
      event.preventDefault();
      return layer.text.setEntry(tool === "tx" ? { kind: "tx", x, y, text: "", look: textFromStyle(style) } : { kind: "nt", x, y, text: "", color: style.note });
    case "im":
      return ctx.pickImage(page, x, y);
    case "sg":
      return ctx.openSignaturePad();
    case "erp": {
      capture(event);
      const stroke = Date.now();
      layer.drag.current = { kind: "erase", x0: x, y0: y, stroke };
      return ctx.erase(page, x, y, style.erW, stroke);
    }
  }
  const { start, anchor } = drawingStart(tool, page, at, event.pointerType === "pen", style, chars, ctx.lang);
  if (!start) return;
  capture(event);
  layer.drag.current = { kind: "draw", x0: x, y0: y, anchor };
  layer.setPreview(start);
}

function moveOn(layer: Layer, event: React.PointerEvent<SVGSVGElement>) {
  const { page, tool, chars, ctx } = layer.props;
  const at = pointerAt(layer, event);
  const { x, y } = at;
  if (tool === "erp") layer.setEraser([x, y]);
  const points = layer.measure.points;
  if (measuring[tool] && points.length > 0) layer.measure.setHover(event.shiftKey ? snap45(points[points.length - 1], [x, y]) : [x, y]);
  const d = layer.drag.current;
  if (!d) return;
  if (d.kind === "erase") return ctx.erase(page, x, y, ctx.style.erW, d.stroke!);
  if (d.kind === "take") {
    d.dx = round2(x - d.x0);
    d.dy = round2(y - d.y0);
    return;
  }
  if (d.kind === "move") {
    const dx = round2(x - d.x0);
    const dy = round2(y - d.y0);
    if (dx === 0 && dy === 0) return;
    d.x0 = x;
    d.y0 = y;
    return ctx.move(d.index!, dx, dy);
  }
  layer.setPreview((old) => (old ? drawnTo(old, d, at, ctx.style, chars, ctx.lang) : old));
}

function release(layer: Layer) {
  const { page, tool, ctx } = layer.props;
  const d = layer.drag.current;
  layer.drag.current = null;
  const done = layer.latest.current;
  layer.setPreview(null);
  if (!d || d.kind !== "draw" || !done) return;
  const end = drawingEnd(done, tool, ctx.style.straighten);
  if (end === null) return;
  if (end.kind === "add") ctx.add(end.ann);
  else if (end.kind === "calibrate") ctx.calibrate(end.length);
  else if (end.kind === "link") layer.text.setEntry({ kind: "lk", x: end.box[0], y: end.box[1], text: "", box: end.box });
  else if (end.kind === "crop") ctx.crop(page, end.box);
  else ctx.snapshot(page, end.box);
}

// A press on a saved annotation's area: the eraser marks it for removal; the
// other tools take it up, and the drag that did also moves it, as it would a
// pending one.
function pressSaved(layer: Layer, p: Pick, mode: "er" | "take", subtypes: string[] | undefined, event: React.PointerEvent) {
  const ctx = layer.props.ctx;
  if (event.button !== 0) return;
  event.stopPropagation();
  if (subtypes) event.preventDefault();
  if (mode === "er") return ctx.toggleRemoved(p.key);
  // the second press of a double-click asks for the text box once taken up
  if (event.detail >= 2) layer.text.editNote.current = Date.now();
  const [x, y] = toPoint(layer, event);
  const taking: Drag = { kind: "take", x0: x, y0: y, dx: 0, dy: 0 };
  layer.drag.current = taking;
  try {
    layer.svg.current?.setPointerCapture(event.pointerId);
  } catch {
    // a pointer the browser no longer knows: the press still takes the annotation up
  }
  void ctx.takeUpExisting(p.e).then((taken) => {
    const dx = taken ? taking.dx! : 0;
    const dy = taken ? taking.dy! : 0;
    if (dx !== 0 || dy !== 0) ctx.move(0, dx, dy);
    if (layer.drag.current === taking) layer.drag.current = taken ? { kind: "move", x0: taking.x0 + dx, y0: taking.y0 + dy, index: 0 } : null;
  });
}

export function useLayerGestures(props: LayerProps, svg: RefObject<SVGSVGElement | null>, measure: MeasurePoints, text: TextEntryState) {
  const [preview, showPreview] = useState<Preview>(null);
  const latest = useRef<Preview>(null);
  const setPreview = (next: Preview | ((old: Preview) => Preview)) => {
    latest.current = typeof next === "function" ? next(latest.current) : next;
    showPreview(latest.current);
  };
  const [eraser, setEraser] = useState<Pt | null>(null);
  const drag = useRef<Drag | null>(null);
  const layer: Layer = { props, svg, drag, latest, setPreview, setEraser, measure, text };
  const { tool, selected, anns, page, ctx } = props;

  const onDoubleClick = () => {
    if (measuring[tool] === "perim" || measuring[tool] === "area") return measure.finish.current();
    if ((tool === "sel" || placing.has(tool)) && selected !== null && anns[selected]?.page === page) text.openEntryOn(selected);
  };
  // A press on a pending annotation's hit area grabs it.
  const grab = (index: number) => (event: React.PointerEvent) => {
    if (tool !== "sel" && event.button !== 0) return;
    event.stopPropagation();
    event.preventDefault();
    ctx.select(index);
    capture(event);
    const [x, y] = toPoint(layer, event);
    drag.current = { kind: "move", x0: x, y0: y, index };
  };
  const leave = () => {
    setEraser(null);
    measure.setHover(null);
  };

  return {
    preview,
    eraser,
    onPointerDown: (event: React.PointerEvent<SVGSVGElement>) => press(layer, event),
    onPointerMove: (event: React.PointerEvent<SVGSVGElement>) => moveOn(layer, event),
    onPointerUp: () => release(layer),
    onPointerLeave: leave,
    onDoubleClick,
    grab,
    pressSaved: (mode: "er" | "take", subtypes?: string[]) => (p: Pick, event: React.PointerEvent) => pressSaved(layer, p, mode, subtypes, event),
  };
}
