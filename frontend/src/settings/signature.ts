// The user's drawn signature: how the pad collects strokes and the record
// kept in storage, in a unit box.

export type Point = [number, number];

export interface SignatureRecord {
  strokes: Point[][];
  ratio: number;
}

export const padWidth = 360;
export const padHeight = 140;
const maxPadStrokes = 400;
const maxPadPoints = 2000;
const minStep = 1.5;

export function validateSignature(value: unknown): SignatureRecord | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const { strokes, ratio } = value as { strokes?: unknown; ratio?: unknown };
  if (!Array.isArray(strokes) || strokes.length > 500) return null;
  if (typeof ratio !== "number" || !Number.isFinite(ratio) || ratio <= 0 || ratio > 100) return null;
  let total = 0;
  for (const stroke of strokes) {
    if (!Array.isArray(stroke)) return null;
    for (const point of stroke) {
      if (!Array.isArray(point) || point.length !== 2) return null;
      for (const coordinate of point) {
        if (typeof coordinate !== "number" || !Number.isFinite(coordinate) || coordinate < -1 || coordinate > 2) {
          return null;
        }
      }
    }
    total += stroke.length;
    if (total > 20000) return null;
  }
  return { strokes: strokes as Point[][], ratio };
}

export function parseSignature(text: string | null): SignatureRecord | null {
  if (text === null) return null;
  try {
    return validateSignature(JSON.parse(text));
  } catch {
    return null;
  }
}

// Pointer down: a new stroke, unless the pad is full.
export function startStroke(strokes: Point[][], point: Point): Point[][] {
  return strokes.length > maxPadStrokes ? strokes : [...strokes, [point]];
}

// Pointer move while drawing: the point joins the last stroke unless a limit
// is reached or it lies too close to the stroke's last point.
export function extendStroke(strokes: Point[][], point: Point): Point[][] {
  if (strokes.length === 0 || strokes.length > maxPadStrokes) return strokes;
  const last = strokes[strokes.length - 1];
  if (last.length > maxPadPoints) return strokes;
  const [x, y] = last[last.length - 1];
  if (Math.hypot(point[0] - x, point[1] - y) < minStep) return strokes;
  return [...strokes.slice(0, -1), [...last, point]];
}

export function canUseSignature(strokes: Point[][]): boolean {
  return strokes.some((stroke) => stroke.length > 1);
}

const round3 = (value: number) => Math.round(value * 1000) / 1000;

// The strokes mapped to their bounding box, and the drawing's proportions.
export function finishSignature(strokes: Point[][]): SignatureRecord {
  const kept = strokes.filter((stroke) => stroke.length > 1);
  const points = kept.flat();
  const left = Math.min(...points.map((p) => p[0]));
  const top = Math.min(...points.map((p) => p[1]));
  const width = Math.max(1, Math.max(...points.map((p) => p[0])) - left);
  const height = Math.max(1, Math.max(...points.map((p) => p[1])) - top);
  return {
    strokes: kept.map((stroke) => stroke.map(([x, y]): Point => [round3((x - left) / width), round3((y - top) / height)])),
    ratio: Math.min(2, Math.max(0.1, height / width)),
  };
}
