// Plane geometry of the annotation tools, in page points (y downward):
// shape snapping, stroke simplification and straightening, bounds, moving,
// hit shapes and the partial eraser.
import type { Ann } from "../app/types";
import { rec, type Of } from "./records";

export type Pt = [number, number];
export type Rect = [number, number, number, number];

const round2 = (v: number) => Math.round(v * 100) / 100;
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
export const validPoint = (p: unknown): p is Pt => Array.isArray(p) && p.length === 2 && finite(p[0]) && finite(p[1]);

// Distance from p to the segment a–b, the projection clamped to the segment.
export function segmentDistance(p: Pt, a: Pt, b: Pt): number {
  const dx = b[0] - a[0];
  const dy = b[1] - a[1];
  const len2 = dx * dx + dy * dy;
  const t = len2 > 0 ? Math.max(0, Math.min(1, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2)) : 0;
  return Math.hypot(p[0] - (a[0] + t * dx), p[1] - (a[1] + t * dy));
}

export function pathLength(pts: readonly Pt[]): number {
  let total = 0;
  for (let i = 1; i < pts.length; i++) total += Math.hypot(pts[i][0] - pts[i - 1][0], pts[i][1] - pts[i - 1][1]);
  return total;
}


// Lines snap to the nearest 45° within 7° (always when forced); other shapes
// become square when their sides differ by at most 8 %.
export function snapShape(shape: string, dx: number, dy: number, force: boolean): [number, number] {
  if (shape === "line" || shape === "arrow") {
    const length = Math.hypot(dx, dy);
    if (length < 1) return [dx, dy];
    const a = Math.atan2(dy, dx);
    const step = Math.PI / 4;
    const s = Math.round(a / step) * step;
    if (!force && Math.abs(a - s) > (7 * Math.PI) / 180) return [dx, dy];
    return [round2(Math.cos(s) * length), round2(Math.sin(s) * length)];
  }
  const m = Math.max(Math.abs(dx), Math.abs(dy));
  if (m < 1 || (!force && Math.abs(Math.abs(dx) - Math.abs(dy)) > 0.08 * m)) return [dx, dy];
  return [dx < 0 ? -m : m, dy < 0 ? -m : m];
}

// Ramer-Douglas-Peucker with an explicit stack, so long strokes cannot
// overflow the call stack.
export function simplifyPolyline(points: readonly Pt[], tolerance: number): Pt[] {
  if (points.length < 3) return points.slice();
  const keep = new Uint8Array(points.length);
  keep[0] = 1;
  keep[points.length - 1] = 1;
  const stack: [number, number][] = [[0, points.length - 1]];
  while (stack.length > 0) {
    const [first, last] = stack.pop()!;
    let worst = -1;
    let far = 0;
    for (let i = first + 1; i < last; i++) {
      const d = segmentDistance(points[i], points[first], points[last]);
      if (d > far) {
        far = d;
        worst = i;
      }
    }
    if (worst >= 0 && far > tolerance) {
      keep[worst] = 1;
      stack.push([first, worst], [worst, last]);
    }
  }
  return points.filter((_, i) => keep[i] === 1);
}

function pointBox(pts: readonly Pt[]): Rect {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const [x, y] of pts) {
    x0 = Math.min(x0, x);
    y0 = Math.min(y0, y);
    x1 = Math.max(x1, x);
    y1 = Math.max(y1, y);
  }
  return [x0, y0, x1 - x0, y1 - y0];
}

// Pen smoothing on release: a nearly straight stroke becomes a snapped line,
// a closed one an ellipse, a rectangle or a polygon; anything else stays.
export function straightenStroke(stroke: Of<"pen">): Of<"pen"> | Of<"sh"> {
  const pts = stroke.pts as Pt[];
  if (pts.length < 3) return stroke;
  const total = pathLength(pts);
  const first = pts[0];
  const last = pts[pts.length - 1];
  const d = Math.hypot(last[0] - first[0], last[1] - first[1]);
  if (total < 24) return stroke;
  const { pressure: _dropped, ...plain } = stroke;
  void _dropped;
  if (d > 0.9 * total && pts.every((p) => segmentDistance(p, first, last) <= Math.max(3, 0.05 * d))) {
    const [w, h] = snapShape("line", last[0] - first[0], last[1] - first[1], false);
    return { ...plain, pts: [first, [round2(first[0] + w), round2(first[1] + h)]] };
  }
  if (d > 0.18 * total) return stroke;
  const [bx, by, bw, bh] = pointBox(pts);
  if (bw < 12 || bh < 12) return stroke;
  const vertices = simplifyPolyline([...pts, first], 0.08 * Math.hypot(bw, bh)).slice(0, -1);
  const cx = bx + bw / 2;
  const cy = by + bh / 2;
  const rx = bw / 2;
  const ry = bh / 2;
  const e = pts.reduce((sum, [px, py]) => sum + Math.abs(Math.hypot((px - cx) / rx, (py - cy) / ry) - 1), 0) / pts.length;
  const shape = (kind: "ellipse" | "rect"): Of<"sh"> => {
    const [w, h] = snapShape(kind, bw, bh, false);
    return {
      k: "sh",
      page: stroke.page,
      shape: kind,
      x: bx,
      y: by,
      w,
      h,
      stroke: stroke.color || "#111111",
      fill: "",
      width: stroke.width || 2,
      opacity: stroke.opacity || 1,
      dash: "solid",
      hatch: "none",
    };
  };
  if (vertices.length >= 5 && e < 0.12) return shape("ellipse");
  const corners: Pt[] = [
    [bx, by],
    [bx + bw, by],
    [bx + bw, by + bh],
    [bx, by + bh],
  ];
  const near = 0.2 * Math.min(bw, bh);
  if (vertices.length === 4 && vertices.every((v) => corners.some((c) => Math.hypot(v[0] - c[0], v[1] - c[1]) <= near))) return shape("rect");
  if (vertices.length === 3 || vertices.length === 4) return { ...plain, pts: [...vertices, vertices[0]] };
  if (e < 0.12) return shape("ellipse");
  return stroke;
}

export function normBox(x: number, y: number, w: number, h: number): Rect {
  return [w < 0 ? x + w : x, h < 0 ? y + h : y, Math.abs(w), Math.abs(h)];
}

const grow = ([x, y, w, h]: Rect, by: number): Rect => [x - by, y - by, w + 2 * by, h + 2 * by];

function unionBox(boxes: readonly Rect[]): Rect {
  const x0 = Math.min(...boxes.map((b) => b[0]));
  const y0 = Math.min(...boxes.map((b) => b[1]));
  const x1 = Math.max(...boxes.map((b) => b[0] + b[2]));
  const y1 = Math.max(...boxes.map((b) => b[1] + b[3]));
  return [x0, y0, x1 - x0, y1 - y0];
}

// The box of a free text as drawn: longest line and line count at its size.
export function textBox(a: Of<"tx">): Rect {
  const s = a.size || 12;
  const lines = a.text.split("\n");
  const W = Math.max(...lines.map((l) => l.length)) * s * 0.56 + 8;
  const H = lines.length * s * 1.25 + 4;
  const top = a.y - s - 1;
  const turn = ((((a.rotate ?? 0) % 360) + 360) % 360) as number;
  if (turn === 90) return [a.x - H, top, H, W];
  if (turn === 180) return [a.x - W, top - H, W, H];
  if (turn === 270) return [a.x, top - W, H, W];
  return [a.x, top, W, H];
}

// The box used for hit areas and the selection outline.
export function annBounds(ann: Ann): Rect {
  const a = rec(ann);
  switch (a.k) {
    case "pen":
      return grow(pointBox(a.pts as Pt[]), 3);
    case "mk":
      return grow(unionBox(a.rects as Rect[]), 3);
    case "me": {
      const label: Rect = [a.lx, a.ly, a.label.length * 5 + 6, 13];
      return grow(unionBox([pointBox(a.pts as Pt[]), label]), 3);
    }
    case "tx":
      return textBox(a);
    case "nt":
      return [a.x, a.y, 20, 20];
    case "st":
      return [a.x, a.y, a.text.length * 10 + 20, 32];
    default:
      return normBox(a.x, a.y, a.w, a.h);
  }
}

export interface HitShape {
  lines: Pt[][];
  rects: Rect[];
}

// The thin parts a pointer must touch: strokes, measurement paths, lines and
// text-markup rectangles. Other records are picked by their box.
export function hitShape(a: unknown): HitShape | null {
  if (!a || typeof a !== "object") return null;
  const r = a as Record<string, unknown>;
  const pts = r.pts;
  if (r.k === "pen" && Array.isArray(pts) && pts.length >= 2 && pts.length <= 200000 && pts.every(validPoint)) return { lines: [pts as Pt[]], rects: [] };
  if (r.k === "me" && Array.isArray(pts) && pts.length > 0 && pts.every(validPoint)) {
    const line = pts as Pt[];
    return { lines: [r.kind === "area" || r.kind === "perim" ? [...line, line[0]] : line], rects: [] };
  }
  if (r.k === "sh" && (r.shape === "line" || r.shape === "arrow") && [r.x, r.y, r.w, r.h].every(finite)) {
    const [x, y, w, h] = [r.x, r.y, r.w, r.h] as number[];
    return {
      lines: [
        [
          [x, y],
          [x + w, y + h],
        ],
      ],
      rects: [],
    };
  }
  const rects = r.rects;
  if (r.k === "mk" && Array.isArray(rects) && rects.length >= 1 && rects.length <= 500 && rects.every((q) => Array.isArray(q) && q.length === 4 && q.every(finite)))
    return { lines: [], rects: rects as Rect[] };
  return null;
}

// Whether (x, y) lies within `reach` of a line of the shape or inside one of
// its rectangles (grown by `reach`).
export function hits(shape: HitShape, x: number, y: number, reach: number): boolean {
  const p: Pt = [x, y];
  for (const line of shape.lines) {
    if (line.length === 1 && Math.hypot(line[0][0] - x, line[0][1] - y) <= reach) return true;
    for (let i = 1; i < line.length; i++) if (segmentDistance(p, line[i - 1], line[i]) <= reach) return true;
  }
  return shape.rects.some(([rx, ry, rw, rh]) => x >= rx - reach && x <= rx + rw + reach && y >= ry - reach && y <= ry + rh + reach);
}

// The pieces of a pen stroke left after a round eraser of radius r at (x, y):
// the stroke is densified so that the cut follows the circle, then split
// where points fall inside it.
export function eraseStroke(stroke: Of<"pen">, x: number, y: number, r: number): Of<"pen">[] {
  const pts = stroke.pts as Pt[];
  const c: Pt = [x, y];
  const touched =
    pts.some((p) => Math.hypot(p[0] - x, p[1] - y) <= r) || pts.some((p, i) => i > 0 && segmentDistance(c, pts[i - 1], p) <= r);
  if (!touched) return [stroke];
  const pressure = stroke.pressure && stroke.pressure.length === pts.length ? stroke.pressure : null;
  const step = Math.max(r / 2, 0.5);
  const dense: Pt[] = [];
  const densePressure: number[] = [];
  pts.forEach((p, i) => {
    if (i > 0) {
      const q = pts[i - 1];
      const n = Math.min(200, Math.floor(Math.hypot(p[0] - q[0], p[1] - q[1]) / step));
      for (let j = 1; j < n; j++) {
        const t = j / n;
        dense.push([round2(q[0] + (p[0] - q[0]) * t), round2(q[1] + (p[1] - q[1]) * t)]);
        if (pressure) densePressure.push(pressure[i - 1] + (pressure[i] - pressure[i - 1]) * t);
      }
    }
    dense.push(p);
    if (pressure) densePressure.push(pressure[i]);
  });
  const pieces: Of<"pen">[] = [];
  let piece: Pt[] = [];
  let piecePressure: number[] = [];
  const close = () => {
    if (piece.length > 1) {
      const { pressure: _old, ...rest } = stroke;
      void _old;
      pieces.push(pressure ? { ...rest, pts: piece, pressure: piecePressure } : { ...rest, pts: piece });
    }
    piece = [];
    piecePressure = [];
  };
  dense.forEach((p, i) => {
    if (Math.hypot(p[0] - x, p[1] - y) <= r) return close();
    piece.push(p);
    if (pressure) piecePressure.push(densePressure[i]);
  });
  close();
  return pieces;
}
