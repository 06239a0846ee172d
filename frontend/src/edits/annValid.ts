// Checks of annotation records that come back from outside the running page
// (a stored draft, an annotation taken up from the file): their shape by tag,
// and plain values only, bounded in size and depth, so a damaged record can
// neither crash drawing nor blow up memory.
import type { Ann } from "../app/types";

export const maxText = 20_000;
export const maxListLength = 200_000;

// Plain JSON data with finite numbers, short strings and bounded lists;
// lists may stand at depths 1..`listDepth`, objects at depths 0..`objectDepth`
// (the value itself is depth 0).
export function isPlainValue(value: unknown, listDepth: number, objectDepth: number, depth = 0): boolean {
  if (value === null || typeof value === "boolean") return true;
  if (typeof value === "number") return Number.isFinite(value);
  if (typeof value === "string") return value.length <= maxText;
  if (Array.isArray(value)) {
    if (depth === 0 || depth > listDepth || value.length > maxListLength) return false;
    return value.every((item) => isPlainValue(item, listDepth, objectDepth, depth + 1));
  }
  if (typeof value === "object") {
    if (depth > objectDepth) return false;
    return Object.values(value as object).every((item) => isPlainValue(item, listDepth, objectDepth, depth + 1));
  }
  return false;
}

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const allFinite = (...values: unknown[]) => values.every(finite);
const isPair = (value: unknown) => Array.isArray(value) && value.length === 2 && allFinite(value[0], value[1]);
const listOf = (value: unknown, item: (entry: unknown) => boolean) => Array.isArray(value) && value.every(item);
const hasBox = (a: Record<string, unknown>) => allFinite(a.x, a.y, a.w, a.h);

const linkTarget = /^(\d+|https?:\/\/\S+|mailto:\S+)$/;
const shapes = ["rect", "ellipse", "triangle", "diamond", "star", "line", "arrow"];

const tagRules: Record<string, (a: Record<string, unknown>) => boolean> = {
  hl: hasBox,
  rd: hasBox,
  lk: (a) => hasBox(a) && typeof a.target === "string" && linkTarget.test(a.target),
  pen: (a) => Array.isArray(a.pts) && a.pts.length >= 1 && a.pts.every(isPair) && (a.pressure === undefined || listOf(a.pressure, finite)),
  tx: (a) => allFinite(a.x, a.y) && typeof a.text === "string",
  nt: (a) => allFinite(a.x, a.y) && typeof a.text === "string",
  st: (a) => allFinite(a.x, a.y) && typeof a.text === "string" && typeof a.tone === "string",
  mk: (a) => ["hl", "ul", "so"].includes(a.kind as string) && listOf(a.rects, (rect) => Array.isArray(rect) && rect.length === 4 && allFinite(...rect)),
  sg: (a) => hasBox(a) && listOf(a.strokes, (stroke) => listOf(stroke, isPair)),
  sh: (a) => hasBox(a) && allFinite(a.width, a.opacity) && shapes.includes(a.shape as string) && typeof a.stroke === "string" && typeof a.fill === "string",
  me: (a) =>
    ["dist", "perim", "area", "angle"].includes(a.kind as string) &&
    Array.isArray(a.pts) &&
    a.pts.length >= 2 &&
    a.pts.length <= 500 &&
    a.pts.every(isPair) &&
    typeof a.label === "string" &&
    a.label.length <= 60 &&
    allFinite(a.lx, a.ly) &&
    (a.val === undefined || finite(a.val)) &&
    (a.unit === undefined || (typeof a.unit === "string" && a.unit.length <= 4)),
};

// Picked images (`im`) are never accepted: their ids do not outlive the run.
export function isValidAnn(value: unknown, pageCount: number): value is Ann {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const a = value as Record<string, unknown>;
  const rule = typeof a.k === "string" && Object.hasOwn(tagRules, a.k) ? tagRules[a.k] : undefined;
  if (!rule || !Number.isInteger(a.page) || (a.page as number) < 0 || (a.page as number) >= pageCount) return false;
  return isPlainValue(a, 3, 1) && rule(a);
}
