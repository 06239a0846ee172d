// Measurements: real lengths from page points through the user's scale, the
// label each measurement carries, and the record a finished gesture makes.
import type { Ann } from "../app/types";
import type { MeasureScale } from "../document/ribbon";
import { pathLength, type Pt } from "./geometry";
import { rec, type MeRec } from "./records";

export type MeasureKind = "dist" | "perim" | "area" | "angle";
type Me = MeRec;

export const units = ["mm", "cm", "m", "km", "in", "ft", "pt"] as const;
export type Unit = (typeof units)[number];

const pointsPer: Record<Unit, number> = { mm: 72 / 25.4, cm: 72 / 2.54, m: 7200 / 2.54, km: 7200000 / 2.54, in: 72, ft: 864, pt: 1 };

export const pointsPerUnit = (unit: string) => pointsPer[unit as Unit] ?? 1;

export function paperToReal(length: number, scale: MeasureScale): number {
  return (length / pointsPerUnit(scale.paperU) / scale.paper) * scale.real;
}

export function numberText(value: number, dec: number, lang: string): string {
  return new Intl.NumberFormat(lang, { minimumFractionDigits: dec, maximumFractionDigits: dec }).format(value).replace(/[\u202f\u2009]/g, "\u00a0");
}

export function polygonArea(pts: readonly Pt[]): number {
  let twice = 0;
  for (let i = 0; i < pts.length; i++) {
    const [x0, y0] = pts[i];
    const [x1, y1] = pts[(i + 1) % pts.length];
    twice += x0 * y1 - x1 * y0;
  }
  return Math.abs(twice) / 2;
}

// The angle at b between the directions to a and c, in degrees.
export function angleAt(a: Pt, b: Pt, c: Pt): number {
  const u = [a[0] - b[0], a[1] - b[1]];
  const v = [c[0] - b[0], c[1] - b[1]];
  const lu = Math.hypot(u[0], u[1]);
  const lv = Math.hypot(v[0], v[1]);
  if (lu === 0 || lv === 0) return 0;
  const cos = Math.max(-1, Math.min(1, (u[0] * v[0] + u[1] * v[1]) / (lu * lv)));
  return (Math.acos(cos) * 180) / Math.PI;
}

export function measureLabel(kind: MeasureKind, pts: readonly Pt[], scale: MeasureScale, lang: string): { text: string; at: Pt } | null {
  const length = (value: number) => `${numberText(paperToReal(value, scale), scale.dec, lang)} ${scale.realU}`;
  if (kind === "dist" && pts.length === 2) {
    const [a, b] = pts;
    if (Math.hypot(b[0] - a[0], b[1] - a[1]) <= 2) return null;
    return { text: length(pathLength(pts)), at: [(a[0] + b[0]) / 2 + 4, (a[1] + b[1]) / 2 - 6] };
  }
  if (kind === "perim" && pts.length >= 2) {
    const last = pts[pts.length - 1];
    return { text: length(pathLength(pts)), at: [last[0] + 6, last[1] - 4] };
  }
  if (kind === "area" && pts.length >= 3) {
    const k = paperToReal(1, scale);
    const mx = pts.reduce((s, p) => s + p[0], 0) / pts.length;
    const my = pts.reduce((s, p) => s + p[1], 0) / pts.length;
    return { text: `${numberText(polygonArea(pts) * k * k, scale.dec, lang)} ${scale.realU}²`, at: [mx - 20, my - 4] };
  }
  if (kind === "angle" && pts.length === 3)
    return { text: `${numberText(angleAt(pts[0], pts[1], pts[2]), 1, lang)}°`, at: [pts[1][0] + 8, pts[1][1] - 8] };
  return null;
}

export function measureValue(kind: MeasureKind, pts: readonly Pt[], scale: MeasureScale): number {
  if (kind === "angle") return 0;
  if (kind === "area") {
    const k = paperToReal(1, scale);
    return polygonArea(pts) * k * k;
  }
  return paperToReal(pathLength(pts), scale);
}

const round2 = (v: number) => Math.round(v * 100) / 100;

export function measurement(page: number, kind: MeasureKind, pts: readonly Pt[], scale: MeasureScale, color: string, lang: string): Me {
  const rounded = pts.map(([x, y]) => [round2(x), round2(y)] as Pt);
  const label = measureLabel(kind, rounded, scale, lang);
  const unit = kind === "angle" ? "°" : kind === "area" ? `${scale.realU}²` : scale.realU;
  const at = label?.at ?? rounded[0];
  return {
    k: "me",
    page,
    kind,
    pts: rounded,
    label: label?.text ?? "",
    lx: round2(at[0]),
    ly: round2(at[1]),
    color,
    val: measureValue(kind, rounded, scale),
    unit,
  };
}

// p moved onto the nearest 45° direction from a, at the same distance.
export function snap45(a: Pt, p: Pt): Pt {
  const d = Math.hypot(p[0] - a[0], p[1] - a[1]);
  const s = Math.round(Math.atan2(p[1] - a[1], p[0] - a[0]) / (Math.PI / 4)) * (Math.PI / 4);
  return [round2(a[0] + Math.cos(s) * d), round2(a[1] + Math.sin(s) * d)];
}

// Clicked points with each one not more than 1 point from the one before it dropped.
export function distinctPoints(pts: readonly Pt[]): Pt[] {
  const out: Pt[] = [];
  for (const p of pts) {
    const last = out[out.length - 1];
    if (!last || Math.hypot(p[0] - last[0], p[1] - last[1]) > 1) out.push(p);
  }
  return out;
}

// The scale a calibration line of `length` points sets when it stands for
// `value` `unit`: 1 cm of paper for so much real length.
export function calibrated(length: number, value: number, unit: string, scale: MeasureScale): MeasureScale {
  return { paper: 1, paperU: "cm", real: value / (length / pointsPerUnit("cm")), realU: unit, dec: scale.dec };
}

export interface TotalGroup {
  kind: "dist" | "perim" | "area";
  unit: string;
  count: number;
  sum: number;
}

// Pending measurements summed by kind and unit, angles left out.
export function measureTotals(anns: readonly Ann[], scale: MeasureScale): TotalGroup[] {
  const groups: TotalGroup[] = [];
  for (const kind of ["dist", "perim", "area"] as const)
    for (const ann of anns) {
      const a = rec(ann);
      if (a.k !== "me" || a.kind !== kind) continue;
      const unit = a.unit ?? (kind === "area" ? `${scale.realU}²` : scale.realU);
      const value = typeof a.val === "number" ? a.val : measureValue(kind, a.pts as Pt[], scale);
      const group = groups.find((g) => g.kind === kind && g.unit === unit);
      if (group) {
        group.count++;
        group.sum += value;
      } else groups.push({ kind, unit, count: 1, sum: value });
    }
  return groups;
}
