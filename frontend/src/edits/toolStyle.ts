// The one style every drawing and placing tool reads, shared by all documents
// and kept in local storage under "style"; the palettes and fonts offered;
// and how the style of a selected pending annotation is read and changed.
import type { Ann } from "../app/types";
import type { Key } from "../i18n";
import { readStored, writeStored } from "../settings/storage";
import { defaultScale, type MeasureScale } from "../document/ribbon";

export type ShapeKind = "rect" | "ellipse" | "triangle" | "diamond" | "star" | "line" | "arrow";
export type DashStyle = "solid" | "dash" | "dot" | "dashdot";
export type HatchStyle = "none" | "horizontal" | "vertical" | "diagonal" | "cross" | "dots";

export interface ToolStyle {
  hl: string;
  ul: string;
  so: string;
  pen: string;
  penW: number;
  penA: number;
  pressure: boolean;
  straighten: boolean;
  font: string;
  size: number;
  bold: boolean;
  italic: boolean;
  txColor: string;
  // "" is no background
  txBg: string;
  rot: 0 | 90 | 180 | 270;
  note: string;
  shape: ShapeKind;
  stroke: string;
  fill: string;
  shW: number;
  shA: number;
  dash: DashStyle;
  hatch: HatchStyle;
  rdMode: "black" | "erase";
  erW: number;
  msColor: string;
  scale: MeasureScale;
}

export const defaultToolStyle: Readonly<ToolStyle> = Object.freeze({
  hl: "#ffd60a",
  ul: "#1a59d9",
  so: "#d92626",
  pen: "#111111",
  penW: 2,
  penA: 1,
  pressure: true,
  straighten: true,
  font: "helv",
  size: 12,
  bold: false,
  italic: false,
  txColor: "#111111",
  txBg: "",
  rot: 0,
  note: "#ffd60a",
  shape: "rect",
  stroke: "#e5342a",
  fill: "",
  shW: 2,
  shA: 1,
  dash: "solid",
  hatch: "none",
  rdMode: "black",
  erW: 8,
  msColor: "#d9381e",
  scale: defaultScale,
});

export const shapeKinds: readonly ShapeKind[] = ["rect", "ellipse", "triangle", "diamond", "star", "line", "arrow"];
export const dashStyles: readonly DashStyle[] = ["solid", "dash", "dot", "dashdot"];
export const hatchStyles: readonly HatchStyle[] = ["none", "horizontal", "vertical", "diagonal", "cross", "dots"];
export const measureUnits = ["mm", "cm", "m", "km", "in", "ft", "pt"] as const;

export const palettes = {
  marker: ["#ffd60a", "#ff453a", "#ff9f0a", "#30d158", "#64d2ff", "#bf5af2"],
  ink: ["#111111", "#e5342a", "#1a59d9", "#1a8c40", "#ff9f0a", "#ffffff"],
  fill: ["#ffffff", "#bdbdbd", "#c8f7c5", "#fff3b0", "#111111"],
  note: ["#ffd60a", "#ff8a80", "#ffcc80", "#c5e1a5", "#90caf9", "#b39ddb", "#e0e0e0"],
  measure: ["#d9381e", "#1a59d9", "#1a8c40", "#111111", "#b35c00"],
} as const;

export const builtinFonts: readonly { key: string; label: string; css: string }[] = [
  { key: "helv", label: "Helvetica", css: "Helvetica, Arial, sans-serif" },
  { key: "times", label: "Times", css: "'Times New Roman', Times, serif" },
  { key: "cour", label: "Courier", css: "'Courier New', Courier, monospace" },
  { key: "carlito", label: "Carlito (≈ Calibri)", css: "'KV Carlito', Calibri, sans-serif" },
  { key: "caladea", label: "Caladea (≈ Cambria)", css: "'KV Caladea', Cambria, serif" },
  { key: "poppins", label: "Poppins", css: "'KV Poppins', sans-serif" },
  { key: "dejavusans", label: "DejaVu Sans", css: "'KV DejaVu Sans', 'DejaVu Sans', sans-serif" },
  { key: "dejavuserif", label: "DejaVu Serif", css: "'KV DejaVu Serif', 'DejaVu Serif', serif" },
  { key: "dejavumono", label: "DejaVu Sans Mono", css: "'KV DejaVu Mono', 'DejaVu Sans Mono', monospace" },
];

const colourRule = /^#[0-9a-fA-F]{6}$/;
// A system family name goes into CSS and the engine's font lookup: no quotes,
// escapes, separators or brackets, one line.
const systemFontRule = /^sys:[^"'\\;<>{}\r\n]{1,80}$/;

export const isColour = (value: unknown): value is string => typeof value === "string" && colourRule.test(value);
const isColourOrNone = (value: unknown): value is string => value === "" || isColour(value);

export function isFontRef(value: unknown): value is string {
  return typeof value === "string" && (builtinFonts.some((font) => font.key === value) || systemFontRule.test(value));
}

export function cssFontFamily(font: string): string {
  if (systemFontRule.test(font)) return `"${font.slice(4)}", system-ui, sans-serif`;
  return (builtinFonts.find((entry) => entry.key === font) ?? builtinFonts[0]).css;
}

const numberIn = (low: number, high: number) => (value: unknown) => typeof value === "number" && Number.isFinite(value) && value >= low && value <= high;
const oneOf =
  <T>(choices: readonly T[]) =>
  (value: unknown) =>
    choices.includes(value as T);
const isBoolean = (value: unknown) => typeof value === "boolean";
const isAmount = (value: unknown) => typeof value === "number" && Number.isFinite(value) && value > 0 && value < 1e9;

export function isValidScale(value: unknown): value is MeasureScale {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const scale = value as Record<string, unknown>;
  const isUnit = oneOf(measureUnits);
  return isAmount(scale.paper) && isAmount(scale.real) && isUnit(scale.paperU) && isUnit(scale.realU) && Number.isInteger(scale.dec) && (scale.dec as number) >= 0 && (scale.dec as number) <= 4;
}

const fieldRules: Record<Exclude<keyof ToolStyle, "scale">, (value: unknown) => boolean> = {
  hl: isColour,
  ul: isColour,
  so: isColour,
  pen: isColour,
  penW: numberIn(0.5, 20),
  penA: numberIn(0.1, 1),
  pressure: isBoolean,
  straighten: isBoolean,
  font: isFontRef,
  size: numberIn(4, 144),
  bold: isBoolean,
  italic: isBoolean,
  txColor: isColour,
  txBg: isColourOrNone,
  rot: oneOf([0, 90, 180, 270]),
  note: isColour,
  shape: oneOf(shapeKinds),
  stroke: isColourOrNone,
  fill: isColourOrNone,
  shW: numberIn(0, 20),
  shA: numberIn(0.1, 1),
  dash: oneOf(dashStyles),
  hatch: oneOf(hatchStyles),
  rdMode: oneOf(["black", "erase"]),
  erW: numberIn(2, 40),
  msColor: isColour,
};

// Each stored field is taken when it passes its rule, else its default; the
// scale only as a whole. Strings are never converted to numbers.
export function parseToolStyle(text: string | null): ToolStyle {
  let stored: unknown = {};
  try {
    if (text !== null) stored = JSON.parse(text);
  } catch {
    stored = {};
  }
  const source = typeof stored === "object" && stored !== null && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
  const style: Record<string, unknown> = { ...defaultToolStyle };
  for (const [field, rule] of Object.entries(fieldRules)) if (rule(source[field])) style[field] = source[field];
  style.scale = isValidScale(source.scale) ? { ...source.scale } : { ...defaultScale };
  return style as unknown as ToolStyle;
}

export const loadToolStyle = (): ToolStyle => parseToolStyle(readStored("style"));
export const saveToolStyle = (style: ToolStyle) => writeStored("style", JSON.stringify(style));

const standardSizes = [8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 36, 48, 60, 72];

export function stepFontSize(size: number, up: boolean): number {
  if (up) return standardSizes.find((standard) => standard > size) ?? Math.min(144, size + 12);
  return [...standardSizes].reverse().find((standard) => standard < size) ?? Math.max(4, size - 1);
}
export const quickFontSizes = [9, 12, 14, 18, 24, 36];
export const suggestedFontSizes = standardSizes;

// The fields the "Default style" button of each tool resets.
const textFields: (keyof ToolStyle)[] = ["font", "size", "bold", "italic", "txColor", "txBg", "rot"];
export const toolStyleFields: Readonly<Record<string, readonly (keyof ToolStyle)[]>> = {
  tx: textFields,
  date: textFields,
  pen: ["pen", "penW", "penA"],
  sh: ["stroke", "fill", "shW", "shA", "dash", "hatch"],
  hl: ["hl"],
  ul: ["ul"],
  so: ["so"],
  nt: ["note"],
  erp: ["erW"],
  ms: ["msColor"],
  mp: ["msColor"],
  ma: ["msColor"],
  mg: ["msColor"],
};

// The fields of a tool that differ from their defaults; "Default style" sets
// exactly these back.
export function changedFields(tool: string, style: ToolStyle): (keyof ToolStyle)[] {
  return (toolStyleFields[tool] ?? []).filter((field) => style[field] !== defaultToolStyle[field]);
}

export function resetFields(tool: string, style: ToolStyle): Partial<ToolStyle> {
  const change: Partial<ToolStyle> = {};
  for (const field of changedFields(tool, style)) (change as Record<string, unknown>)[field] = defaultToolStyle[field];
  return change;
}

export const inspectorTitles: Readonly<Record<string, Key>> = {
  hl: "hl",
  ul: "ul",
  so: "so",
  pen: "pen",
  tx: "tx",
  date: "date",
  nt: "nt",
  sh: "shapes",
  st: "st",
  sg: "sg",
  rd: "rd",
  erp: "erp",
  ms: "msDist",
  mp: "msPerim",
  ma: "msArea",
  mg: "msAngle",
  mc: "msCalib",
};

export const hasInspector = (tool: string | null) => tool !== null && tool in inspectorTitles;

// The tags whose style a selection edits in the Inspector.
export const styledTags: ReadonlySet<string> = new Set(["tx", "sh", "pen", "nt", "mk"]);

const text = (value: unknown, fallback: string) => (typeof value === "string" ? value : fallback);
const num = (value: unknown, fallback: number) => (typeof value === "number" && Number.isFinite(value) ? value : fallback);
const flag = (value: unknown) => value === true;

// The Inspector's tool and style for a selected annotation, over the current
// style; none for tags without an annotation Inspector.
export function styleOfAnn(ann: Ann, style: ToolStyle): { tool: string; style: ToolStyle } | null {
  switch (ann.k) {
    case "tx": {
      const rotate = num(ann.rotate, 0);
      const rot = ([0, 90, 180, 270] as const).find((angle) => angle === rotate) ?? 0;
      return {
        tool: "tx",
        style: { ...style, size: num(ann.size, 12), font: text(ann.font, "helv"), bold: flag(ann.bold), italic: flag(ann.italic), txColor: text(ann.color, "#111111"), txBg: text(ann.bg, ""), rot },
      };
    }
    case "sh":
      return {
        tool: "sh",
        style: {
          ...style,
          shape: (shapeKinds.find((kind) => kind === ann.shape) ?? "rect") as ShapeKind,
          stroke: text(ann.stroke, ""),
          fill: text(ann.fill, ""),
          shW: num(ann.width, 2),
          shA: num(ann.opacity, 1),
          dash: (dashStyles.find((dash) => dash === ann.dash) ?? "solid") as DashStyle,
          hatch: (hatchStyles.find((hatch) => hatch === ann.hatch) ?? "none") as HatchStyle,
        },
      };
    case "pen":
      return { tool: "pen", style: { ...style, pen: text(ann.color, "#111111"), penW: num(ann.width, 2), penA: num(ann.opacity, 1) } };
    case "nt":
      return { tool: "nt", style: { ...style, note: text(ann.color, "#ffd60a") } };
    case "mk": {
      const kind = ann.kind === "ul" || ann.kind === "so" ? ann.kind : "hl";
      return { tool: kind, style: { ...style, [kind]: text(ann.color, style[kind]) } };
    }
    default:
      return null;
  }
}

// A style change applied to a selected annotation; fields the tag does not
// carry are ignored.
export function applyStyleToAnn(ann: Ann, change: Partial<ToolStyle>): Ann {
  const next: Record<string, unknown> = { ...ann };
  const take = (from: keyof ToolStyle, to: string) => {
    if (change[from] !== undefined) next[to] = change[from];
  };
  switch (ann.k) {
    case "tx":
      for (const field of ["size", "font", "bold", "italic"] as const) take(field, field);
      take("txColor", "color");
      if (change.txBg !== undefined) {
        if (change.txBg === "") delete next.bg;
        else next.bg = change.txBg;
      }
      if (change.rot !== undefined) {
        if (change.rot === 0) delete next.rotate;
        else next.rotate = change.rot;
      }
      break;
    case "sh":
      for (const field of ["shape", "stroke", "fill", "dash", "hatch"] as const) take(field, field);
      take("shW", "width");
      take("shA", "opacity");
      break;
    case "pen":
      take("pen", "color");
      take("penW", "width");
      take("penA", "opacity");
      break;
    case "nt":
      take("note", "color");
      break;
    case "mk":
      take(ann.kind === "ul" || ann.kind === "so" ? ann.kind : "hl", "color");
      break;
    default:
      return ann;
  }
  return next as Ann;
}
