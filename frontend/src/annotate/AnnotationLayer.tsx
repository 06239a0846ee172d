// The annotation layer of one page: the pending annotations drawn in SVG,
// the saved ones that can be removed or taken up, and the gestures of the
// placing, drawing, measuring and erasing tools.
import { memo, useEffect, useMemo, useRef, useState } from "react";
import type { Ann, Ch, Existing } from "../app/types";
import type { ToolStyle } from "../edits/toolStyle";
import { translate } from "../i18n";
import { charRunRects, nearestChar } from "../document/text";
import { annLabel } from "./annLabel";
import { AnnShape, MeasurePreview, type Drawable } from "./AnnShape";
import { canTakeUp, existingKey, pickShape, toolOutline } from "./existing";
import { annBounds, hitShape, normBox, snapShape, straightenStroke, type HitShape, type Pt, type Rect } from "./geometry";
import { distinctPoints, measurement, snap45, type MeasureKind } from "./measure";
import { rec, wire, type AnnRecord, type MeRec, type TxRec } from "./records";
import { TextEntryBox, type TextEntry } from "./TextEntryBox";
import "./annotate.css";

// What the document view hands every page for its tools.
export interface ToolContext {
  style: ToolStyle;
  lang: string;
  stamp: { text: string; tone: string };
  signature: { strokes: Pt[][]; ratio: number } | null;
  // take-up of saved annotations is offered in this tab
  takeUp: boolean;
  imageUrl: (img: number) => string | undefined;
  add: (...anns: Ann[]) => void;
  move: (index: number, dx: number, dy: number) => void;
  remove: (index: number) => void;
  replace: (index: number, ann: Ann) => void;
  select: (index: number | null) => void;
  toggleRemoved: (key: string) => void;
  // Resolves once the annotation is the one pending edit (index 0), selected.
  takeUpExisting: (entry: Existing) => Promise<boolean>;
  erase: (page: number, x: number, y: number, r: number, stroke: number) => void;
  pickImage: (page: number, x: number, y: number) => void;
  openSignaturePad: () => void;
  crop: (page: number, box: Rect) => void;
  snapshot: (page: number, box: Rect) => void;
  calibrate: (length: number) => void;
  badUrl: () => void;
}

export interface LayerProps {
  docId: number;
  page: number;
  w: number;
  h: number;
  zoom: number;
  tool: string;
  anns: readonly Ann[];
  selected: number | null;
  existing: readonly Existing[];
  removed: readonly string[];
  chars: readonly Ch[];
  ctx: ToolContext;
}

const placing = new Set(["tx", "date", "nt", "st", "sh", "sg", "ck", "cx", "im"]);
const measuring: Record<string, MeasureKind> = { ms: "dist", mc: "dist", mp: "perim", ma: "area", mg: "angle" };
const kindsOfTool: Record<string, string[]> = { tx: ["tx"], date: ["tx"], nt: ["nt"], st: ["st"], sh: ["sh"], sg: ["sg"], ck: ["sg"], cx: ["sg"], im: ["im"] };
const subtypesOfTool: Record<string, string[]> = {
  tx: ["FreeText"],
  date: ["FreeText"],
  nt: ["Text"],
  st: ["Stamp"],
  sh: ["Square", "Circle", "Line"],
  sg: ["Ink"],
  ck: ["Ink"],
  cx: ["Ink"],
};
const round2 = (v: number) => Math.round(v * 100) / 100;
const area = (r: Rect) => r[2] * r[3];

type Preview = Drawable | null;
interface Drag {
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

function textFromStyle(style: ToolStyle) {
  return { size: style.size, color: style.txColor, font: style.font, bold: style.bold, italic: style.italic, bg: style.txBg };
}

function newText(page: number, x: number, y: number, text: string, style: ToolStyle): Ann {
  const tx: TxRec = { k: "tx", page, x, y, text, size: style.size, color: style.txColor, font: style.font, bold: style.bold, italic: style.italic };
  if (style.txBg) tx.bg = style.txBg;
  if (style.rot) tx.rotate = style.rot;
  return wire(tx);
}

export const AnnotationLayer = memo(function AnnotationLayer(props: LayerProps) {
  const { docId, page, w, h, zoom, tool, anns, selected, existing, removed, chars, ctx } = props;
  const svg = useRef<SVGSVGElement>(null);
  const [preview, showPreview] = useState<Preview>(null);
  // the gesture's record as of the last event, ahead of the next render
  const latest = useRef<Preview>(null);
  const setPreview = (next: Preview | ((old: Preview) => Preview)) => {
    latest.current = typeof next === "function" ? next(latest.current) : next;
    showPreview(latest.current);
  };
  const [entry, setEntry] = useState<TextEntry | null>(null);
  const [points, setPoints] = useState<Pt[]>([]);
  const [hover, setHover] = useState<Pt | null>(null);
  const [eraser, setEraser] = useState<Pt | null>(null);
  const drag = useRef<Drag | null>(null);
  const editNote = useRef(0);
  const style = ctx.style;

  // Switching tools drops the clicked points and the pending double-click note.
  useEffect(() => {
    setPoints([]);
    setHover(null);
    editNote.current = 0;
  }, [tool]);

  const mine = useMemo(() => anns.map((a, i) => [rec(a), i] as const).filter(([a]) => a.page === page), [anns, page]);
  const picks = useMemo(
    () =>
      existing.map((e) => {
        let record: Record<string, unknown> | null = null;
        if (e.edit && e.edit.length <= 600000)
          try {
            record = JSON.parse(e.edit);
          } catch {
            record = null;
          }
        return { e, key: existingKey(e), shape: pickShape(e), record, takeable: canTakeUp(e) };
      }),
    [existing],
  );

  const toPoint = (event: React.PointerEvent | React.MouseEvent): Pt => {
    const box = svg.current!.getBoundingClientRect();
    return [round2(((event.clientX - box.left) / box.width) * w), round2(((event.clientY - box.top) / box.height) * h)];
  };
  const capture = (event: React.PointerEvent) => {
    try {
      (event.currentTarget as Element).setPointerCapture(event.pointerId);
    } catch {
      // a pointer the browser no longer knows: the gesture still works inside the page
    }
  };

  // Multi-point measuring: keys are taken before any other handler.
  const finishMeasure = useRef<() => void>(() => undefined);
  finishMeasure.current = () => {
    const kind = measuring[tool];
    const pts = distinctPoints(points);
    const need = kind === "perim" ? 2 : 3;
    if (kind && pts.length >= need) ctx.add(wire(measurement(page, kind, kind === "angle" ? pts.slice(0, 3) : pts, style.scale, style.msColor, ctx.lang)));
    setPoints([]);
    setHover(null);
  };
  useEffect(() => {
    if (points.length === 0) return;
    const onKey = (event: KeyboardEvent) => {
      if (!["Enter", "Escape", "Backspace"].includes(event.key)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.key === "Enter") finishMeasure.current();
      else if (event.key === "Escape") setPoints([]);
      else setPoints((list) => list.slice(0, -1));
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [points.length]);

  const openEntryOn = (index: number) => {
    const a = rec(anns[index]);
    if (a.k === "tx")
      setEntry({
        kind: "tx",
        x: a.x,
        y: a.y,
        editing: index,
        text: a.text,
        look: { ...textFromStyle(style), size: a.size ?? 12, font: a.font ?? "helv", color: a.color ?? "#111111", bg: a.bg ?? "", bold: !!a.bold, italic: !!a.italic },
      });
    else if (a.k === "nt") setEntry({ kind: "nt", x: a.x, y: a.y, editing: index, text: a.text, color: a.color ?? style.note });
  };

  // A take-up press that asked for the text: once the taken-up record is
  // selected, its box opens.
  useEffect(() => {
    if (!editNote.current || selected === null || Date.now() - editNote.current > 4000) return;
    const a = anns[selected];
    if (a && a.page === page && (a.k === "tx" || a.k === "nt")) {
      editNote.current = 0;
      openEntryOn(selected);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selected, anns]);

  const commitEntry = (box: TextEntry, text: string) => {
    setEntry(null);
    if (box.editing !== undefined) {
      const old = rec(anns[box.editing]);
      if (!old || (old.k !== "tx" && old.k !== "nt")) return;
      if (!text) ctx.remove(box.editing);
      else if (text !== old.text) ctx.replace(box.editing, wire({ ...old, text }));
      return;
    }
    if (!text) return;
    if (box.kind === "lk") {
      if (!/^(\d+|https?:\/\/\S+|mailto:\S+)$/.test(text)) return ctx.badUrl();
      const [x, y, bw, bh] = box.box!;
      ctx.add(wire({ k: "lk", page, x, y, w: bw, h: bh, target: text }));
    } else if (box.kind === "nt") ctx.add(wire({ k: "nt", page, x: box.x, y: box.y, text, color: box.color || style.note }));
    else ctx.add(newText(page, box.x, box.y, text, style));
  };

  const onPointerDown = (event: React.PointerEvent<SVGSVGElement>) => {
    if (event.button !== 0) return;
    const [x, y] = toPoint(event);
    if (placing.has(tool) && selected !== null) ctx.select(null);
    const kind = measuring[tool];
    if (kind && tool !== "ms" && tool !== "mc") {
      const p = event.shiftKey && points.length > 0 ? snap45(points[points.length - 1], [x, y]) : ([x, y] as Pt);
      if (tool === "ma" && points.length >= 3 && Math.hypot(p[0] - points[0][0], p[1] - points[0][1]) < 8 / zoom) return finishMeasure.current();
      const next = [...points, p];
      if (tool === "mg" && next.length === 3) {
        setPoints(next);
        return void setTimeout(() => finishMeasure.current(), 0);
      }
      setPoints(next);
      return;
    }
    switch (tool) {
      case "date":
        return ctx.add(newText(page, x, y, new Date().toLocaleDateString(), style));
      case "ck":
        return ctx.add(wire({ k: "sg", page, x: x - 7, y: y - 7, w: 14, h: 14, strokes: [[[0, 0.55], [0.36, 0.95], [1, 0]]] }));
      case "cx":
        return ctx.add(wire({ k: "sg", page, x: x - 7, y: y - 7, w: 14, h: 14, strokes: [[[0, 0], [1, 1]], [[1, 0], [0, 1]]] }));
      case "tx":
      case "nt":
        if (entry) return;
        event.preventDefault();
        return setEntry(tool === "tx" ? { kind: "tx", x, y, text: "", look: textFromStyle(style) } : { kind: "nt", x, y, text: "", color: style.note });
      case "st":
        return ctx.add(wire({ k: "st", page, x, y, text: ctx.stamp.text, tone: ctx.stamp.tone }));
      case "im":
        return ctx.pickImage(page, x, y);
      case "sg":
        if (!ctx.signature) return ctx.openSignaturePad();
        return ctx.add(wire({ k: "sg", page, x, y, w: 150, h: Math.round(150 * ctx.signature.ratio), strokes: ctx.signature.strokes }));
      case "erp": {
        capture(event);
        const stroke = Date.now();
        drag.current = { kind: "erase", x0: x, y0: y, stroke };
        return ctx.erase(page, x, y, style.erW, stroke);
      }
    }
    let start: Drawable | null = null;
    let anchor: number | undefined;
    if (tool === "hl" || tool === "ul" || tool === "so") {
      const i = nearestChar(chars as Ch[], x, y);
      const c = chars[i];
      if (c && Math.abs(c.x + c.w / 2 - x) < 40 && Math.abs(c.y + c.h / 2 - y) < 20) anchor = i;
      start = { k: "mk", page, kind: tool, rects: anchor !== undefined ? (charRunRects(chars as Ch[], anchor, anchor) as Rect[]) : [], color: style[tool] };
    } else if (tool === "sh")
      start = { k: "sh", page, shape: style.shape, x, y, w: 0, h: 0, stroke: style.stroke, fill: style.fill, width: style.shW, opacity: style.shA, dash: style.dash, hatch: style.hatch };
    else if (tool === "rd") start = { k: "rd", page, x, y, w: 0, h: 0, mode: style.rdMode };
    else if (tool === "lk") start = { k: "lk", page, x, y, w: 0, h: 0, target: "" };
    else if (tool === "cp") start = { k: "cp", page, x, y, w: 0, h: 0 };
    else if (tool === "snap") start = { k: "zn", page, x, y, w: 0, h: 0 };
    else if (tool === "pen") {
      const pressure = style.pressure && event.pointerType === "pen" ? [event.pressure] : undefined;
      start = { k: "pen", page, pts: [[x, y]], color: style.pen, width: style.penW, opacity: style.penA, ...(pressure ? { pressure } : {}) };
    } else if (tool === "ms" || tool === "mc") start = measurement(page, "dist", [[x, y], [x, y]], style.scale, style.msColor, ctx.lang);
    if (!start) return;
    capture(event);
    drag.current = { kind: "draw", x0: x, y0: y, anchor };
    setPreview(start);
  };

  const onPointerMove = (event: React.PointerEvent<SVGSVGElement>) => {
    const [x, y] = toPoint(event);
    if (tool === "erp") setEraser([x, y]);
    if (measuring[tool] && points.length > 0) setHover(event.shiftKey ? snap45(points[points.length - 1], [x, y]) : [x, y]);
    const d = drag.current;
    if (!d) return;
    if (d.kind === "erase") return ctx.erase(page, x, y, style.erW, d.stroke!);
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
    setPreview((old) => {
      if (!old) return old;
      switch (old.k) {
        case "mk": {
          const rects: Rect[] =
            d.anchor !== undefined && chars.length > 0
              ? (charRunRects(chars as Ch[], d.anchor, nearestChar(chars as Ch[], x, y)) as Rect[])
              : [[Math.min(d.x0, x), Math.min(d.y0, y), Math.abs(x - d.x0), Math.max(Math.abs(y - d.y0), 10)]];
          return { ...old, rects };
        }
        case "sh": {
          const [sw, sh] = snapShape(old.shape, x - d.x0, y - d.y0, event.shiftKey);
          return { ...old, w: sw, h: sh };
        }
        case "pen": {
          const pressure = old.pressure ? [...old.pressure, event.pressure] : undefined;
          return { ...old, pts: [...old.pts, [x, y]], ...(pressure ? { pressure } : {}) };
        }
        case "me": {
          const end = event.shiftKey ? snap45([d.x0, d.y0], [x, y]) : ([x, y] as Pt);
          return measurement(page, "dist", [[d.x0, d.y0], end], style.scale, style.msColor, ctx.lang);
        }
        case "rd":
        case "lk":
        case "cp":
        case "zn":
          return { ...old, w: round2(x - d.x0), h: round2(y - d.y0) };
      }
      return old;
    });
  };

  const onPointerUp = () => {
    const d = drag.current;
    drag.current = null;
    const done = latest.current;
    setPreview(null);
    if (!d || d.kind !== "draw" || !done) return;
    switch (done.k) {
      case "mk":
        if (done.rects.some((r) => r[2] > 2)) ctx.add(wire(done));
        return;
      case "sh":
        if (Math.hypot(done.w, done.h) <= 4) return;
        if (done.shape === "line" || done.shape === "arrow") return ctx.add(wire(done));
        {
          const [nx, ny, nw, nh] = normBox(done.x, done.y, done.w, done.h);
          return ctx.add(wire({ ...done, x: nx, y: ny, w: nw, h: nh }));
        }
      case "pen":
        if (done.pts.length > 1) ctx.add(wire(style.straighten ? straightenStroke(done) : done));
        return;
      case "me": {
        const [a, b] = done.pts;
        if (Math.hypot(b[0] - a[0], b[1] - a[1]) <= 4) return;
        if (tool === "mc") return ctx.calibrate(Math.hypot(b[0] - a[0], b[1] - a[1]));
        return ctx.add(wire(done));
      }
    }
    if (done.k !== "rd" && done.k !== "lk" && done.k !== "cp" && done.k !== "zn") return;
    const [x, y, bw, bh] = normBox(done.x, done.y, done.w, done.h);
    if (done.k === "rd" && Math.abs(done.w) > 3 && Math.abs(done.h) > 3) ctx.add(wire({ ...done, x, y, w: bw, h: bh }));
    else if (done.k === "lk" && Math.abs(done.w) > 3 && Math.abs(done.h) > 3) setEntry({ kind: "lk", x, y, text: "", box: [x, y, bw, bh] });
    else if (done.k === "cp" && Math.abs(done.w) > 10 && Math.abs(done.h) > 10) ctx.crop(page, [x, y, bw, bh]);
    else if (done.k === "zn" && Math.abs(done.w) > 4 && Math.abs(done.h) > 4) ctx.snapshot(page, [x, y, bw, bh]);
  };

  const onDoubleClick = () => {
    if (measuring[tool] === "perim" || measuring[tool] === "area") return finishMeasure.current();
    if ((tool === "sel" || placing.has(tool)) && selected !== null && anns[selected]?.page === page) openEntryOn(selected);
  };

  // A press on a pending annotation's hit area grabs it.
  const grab = (index: number) => (event: React.PointerEvent) => {
    if (tool !== "sel" && event.button !== 0) return;
    event.stopPropagation();
    event.preventDefault();
    ctx.select(index);
    capture(event);
    const [x, y] = toPoint(event);
    drag.current = { kind: "move", x0: x, y0: y, index };
  };

  const pickTool = tool === "sel" || (placing.has(tool) && !entry);
  const hitArea = (a: AnnRecord, index: number, key: string, onPress: (event: React.PointerEvent) => void, className: string, outline = false) => {
    const bounds = annBounds(wire(a));
    const [bx, by, bw, bh] = [bounds[0], bounds[1], Math.max(6, bounds[2]), Math.max(6, bounds[3])];
    if (index === selected && pickTool)
      return <rect key={key} className={`${className} chosen`} x={bx} y={by} width={bw} height={bh} onPointerDown={onPress} />;
    const shape: HitShape | null = tool === "sel" || tool === "er" ? hitShape(a) : outline ? toolOutline(a as unknown as Record<string, unknown>, hitShape(a) ?? { lines: [], rects: [[bx, by, bw, bh]] }) : hitShape(a);
    if (!shape) return <rect key={key} className={className} x={bx} y={by} width={bw} height={bh} onPointerDown={onPress} />;
    return (
      <g key={key} className={className} onPointerDown={onPress}>
        {shape.lines.map((line, i) => (
          <polyline key={i} className="hit-line" points={line.map((p) => p.join(",")).join(" ")} />
        ))}
        {shape.rects.map(([rx, ry, rw, rh], i) => (
          <rect key={`r${i}`} x={rx} y={ry} width={rw} height={rh} />
        ))}
      </g>
    );
  };

  // Saved annotations: removal marks, eraser areas and take-up areas; the largest first.
  const existingAreas = (mode: "er" | "take", subtypes?: string[]) =>
    picks
      .filter((p) => (mode === "er" ? true : p.takeable && !removed.includes(p.key) && (!subtypes || subtypes.includes(p.e.sub))))
      .sort((a, b) => area([a.e.x, a.e.y, a.e.w, a.e.h]) - area([b.e.x, b.e.y, b.e.w, b.e.h]))
      .reverse()
      .map((p) => {
        const shape = mode === "take" && subtypes ? toolOutline(p.record, p.shape) : p.shape;
        const onPress = (event: React.PointerEvent) => {
          if (event.button !== 0) return;
          event.stopPropagation();
          if (subtypes) event.preventDefault();
          if (mode === "er") return ctx.toggleRemoved(p.key);
          // the second press of a double-click asks for the text box once taken up
          if (event.detail >= 2) editNote.current = Date.now();
          // The drag that took the annotation up also moves it, as it would a pending one.
          const [x, y] = toPoint(event);
          const taking: Drag = { kind: "take", x0: x, y0: y, dx: 0, dy: 0 };
          drag.current = taking;
          try {
            svg.current?.setPointerCapture(event.pointerId);
          } catch {
            // a pointer the browser no longer knows: the press still takes the annotation up
          }
          void ctx.takeUpExisting(p.e).then((taken) => {
            const dx = taken ? taking.dx! : 0;
            const dy = taken ? taking.dy! : 0;
            if (dx !== 0 || dy !== 0) ctx.move(0, dx, dy);
            if (drag.current === taking) drag.current = taken ? { kind: "move", x0: taking.x0 + dx, y0: taking.y0 + dy, index: 0 } : null;
          });
        };
        const title = mode === "take" ? translate(p.e.sub === "FreeText" || p.e.sub === "Text" ? "takeUpText" : "takeUpHint") : undefined;
        return (
          <g key={p.key} className={mode === "er" ? `saved-er${removed.includes(p.key) ? " marked" : ""}` : "take-up"} onPointerDown={onPress} onDoubleClick={() => (editNote.current = Date.now())}>
            {title && <title>{title}</title>}
            {mode === "er" && <rect className="saved-box" x={p.e.x} y={p.e.y} width={p.e.w} height={p.e.h} />}
            {shape.lines.map((line, i) => (
              <polyline key={i} className="hit-line" points={line.map((q) => q.join(",")).join(" ")} />
            ))}
            {shape.rects.map(([rx, ry, rw, rh], i) => (
              <rect key={`r${i}`} rx={2} x={rx} y={ry} width={rw} height={rh} />
            ))}
          </g>
        );
      });

  const live = tool !== "hand" && tool !== "et";
  const className = `ann${!live ? "" : tool === "sel" ? " pick" : tool === "tx" || tool === "date" ? " on txt" : " on"}`;
  const measurePreview: MeRec | null = useMemo(() => {
    const kind = measuring[tool];
    if (!kind || tool === "ms" || tool === "mc" || points.length === 0) return null;
    const last = points[points.length - 1];
    const pts = hover && Math.hypot(hover[0] - last[0], hover[1] - last[1]) > 1 ? [...points, hover] : points;
    return measurement(page, kind, pts.length > 1 ? pts : [pts[0], pts[0]], style.scale, style.msColor, ctx.lang);
  }, [tool, points, hover, page, style.scale, style.msColor, ctx.lang]);

  const editing = entry?.editing;
  return (
    <>
      <svg
        ref={svg}
        className={className}
        viewBox={`0 0 ${w} ${h}`}
        preserveAspectRatio="none"
        style={{ pointerEvents: live ? undefined : "none", ["--hit" as string]: `${14 / zoom}px` }}
        onPointerDown={live ? onPointerDown : undefined}
        onPointerMove={live ? onPointerMove : undefined}
        onPointerUp={live ? onPointerUp : undefined}
        onPointerCancel={live ? onPointerUp : undefined}
        onPointerLeave={() => {
          setEraser(null);
          setHover(null);
        }}
        onDoubleClick={live ? onDoubleClick : undefined}
      >
        {picks
          .filter((p) => removed.includes(p.key) && tool !== "er")
          .map((p) => (
            <rect key={`rm${p.key}`} className="saved-removed" x={p.e.x} y={p.e.y} width={p.e.w} height={p.e.h} />
          ))}
        {tool === "er" && existingAreas("er")}
        {tool === "sel" && ctx.takeUp && existingAreas("take")}
        {mine.map(([a, i]) => (i === editing ? null : <AnnShape key={i} a={a} id={`d${docId}p${page}a${i}`} imageUrl={ctx.imageUrl} />))}
        {placing.has(tool) && !entry && ctx.takeUp && existingAreas("take", subtypesOfTool[tool] ?? [])}
        {pickTool &&
          mine.map(([a, i]) =>
            tool === "sel" || kindsOfTool[tool]?.includes(a.k) ? (
              // Reached by Tab: the focus selects it, the arrows move it (the view's keys).
              <g key={`h${i}`} data-ann={i} tabIndex={0} role="button" aria-label={annLabel(a)} onFocus={() => i !== selected && ctx.select(i)}>
                {hitArea(a, i, "hit", grab(i), "hit", tool !== "sel")}
              </g>
            ) : null,
          )}
        {tool === "er" && mine.map(([a, i]) => hitArea(a, i, `e${i}`, (event) => (event.stopPropagation(), ctx.remove(i), ctx.select(null)), "hit-er"))}
        {preview && <AnnShape a={preview} id={`d${docId}p${page}pv`} imageUrl={ctx.imageUrl} />}
        {measurePreview && <MeasurePreview a={measurePreview} />}
        {tool === "erp" && eraser && <circle className="eraser" cx={eraser[0]} cy={eraser[1]} r={style.erW} />}
      </svg>
      {entry && <TextEntryBox key={`${entry.x},${entry.y},${entry.editing}`} entry={entry} zoom={zoom} onCommit={(text) => commitEntry(entry, text)} onCancel={() => setEntry(null)} />}
    </>
  );
});

