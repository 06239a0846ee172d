// The values the document dialogs send, computed from what the user typed:
// decoration, splitting, cropping, imposition and properties.
import type { Decor } from "../app/types";

// A decimal text whose first comma is a decimal point; NaN when it is not a number.
export function decimalValue(text: string): number {
  const trimmed = text.replace(",", ".").trim();
  return trimmed === "" ? Number.NaN : Number(trimmed);
}

export const digitsOnly = (text: string, max: number) => text.replace(/\D/g, "").slice(0, max);

// The font size of page numbers: 10 when unreadable or 0, else within 4..72.
export function numberFontSize(text: string): number {
  const value = decimalValue(text);
  if (!Number.isFinite(value) || value === 0) return 10;
  return Math.min(72, Math.max(4, value));
}

// The first page number: 1 for 0 or nothing, at most 1,000,000.
export function firstNumber(text: string): number {
  const value = Number.parseInt(text, 10);
  if (!Number.isFinite(value) || value <= 0) return 1;
  return Math.min(1_000_000, value);
}

export type NumberPos = "tl" | "tc" | "tr" | "bl" | "bc" | "br";

// `{date}` is filled in here; `{n}` and `{total}` stay for the engine.
export function withDate(text: string, today: string): string {
  return text.split("{date}").join(today);
}

export function numbersDecor(options: { text: string; pos: NumberPos; size: string; start: string; skipFirst: boolean; today: string }): Decor {
  return {
    kind: "text",
    text: withDate(options.text, options.today),
    pos: options.pos,
    size: numberFontSize(options.size),
    color: "#000000",
    opacity: 0,
    start: firstNumber(options.start),
    skip_first: options.skipFirst,
  };
}

export function watermarkDecor(options: { text: string; color: string; opacityPercent: number; today: string }): Decor {
  return {
    kind: "watermark",
    text: withDate(options.text, options.today),
    pos: "",
    size: 0,
    color: options.color,
    opacity: options.opacityPercent / 100,
    start: 1,
    skip_first: false,
  };
}

export function decorTextValid(text: string): boolean {
  return text.trim() !== "" && text.length <= 200;
}

// The scope choice is offered only for a selection of some, not all, pages.
export function offersScope(selectedCount: number, pageCount: number): boolean {
  return selectedCount > 0 && selectedCount < pageCount;
}

// The number of files a split gives, or null when the split is refused.
export function splitParts(everyText: string, pageCount: number): number | null {
  const every = Number.parseInt(everyText, 10);
  if (!Number.isInteger(every) || every < 1 || every >= pageCount) return null;
  const parts = Math.ceil(pageCount / every);
  return parts <= 500 ? parts : null;
}

// Millimetres to points as the crop dialog counts them.
const pointsPerMm = 2.835;

function marginPoints(text: string): number {
  const value = decimalValue(text);
  return Number.isFinite(value) && value > 0 ? value * pointsPerMm : 0;
}

// [left, bottom, right, top] in points from the four millimetre texts.
export function cropMargins(mm: { top: string; bottom: string; left: string; right: string }): number[] {
  return [marginPoints(mm.left), marginPoints(mm.bottom), marginPoints(mm.right), marginPoints(mm.top)];
}

export type ImposeMode = "booklet" | "2up" | "4up";

export function sheetCount(mode: ImposeMode, pages: number): number {
  return Math.ceil(pages / (mode === "2up" ? 2 : 4));
}

export interface PropsFields {
  title: string;
  author: string;
  subject: string;
  keywords: string;
}

export const propsKeys: readonly (keyof PropsFields)[] = ["title", "author", "subject", "keywords"];

export function propsChanged(now: PropsFields, start: PropsFields): boolean {
  return propsKeys.some((key) => now[key] !== start[key]);
}

// The file's creator and producer, the empty ones left out.
export function applicationText(creator: string, producer: string): string {
  return [creator, producer].filter((part) => part !== "").join(" · ");
}
