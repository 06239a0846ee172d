// What the tools' extras in the Inspector work out: the stamp list, the
// redaction zones a search finds, and the crop margins of a drawn zone.
import type { Ann, Ch } from "../app/types";
import type { Key } from "../i18n";
import { findRects } from "../document/text";
import type { CustomStamp } from "../settings/storage";
import { wire } from "./records";
import type { Rect } from "./geometry";

export const builtinStamps: readonly { label: Key; tone: string }[] = [
  { label: "st_approved", tone: "ok" },
  { label: "st_rejected", tone: "no" },
  { label: "st_draft", tone: "info" },
  { label: "st_confidential", tone: "no" },
];

export interface StampChoice {
  label: string;
  tone: string;
}

export function stampList(custom: readonly CustomStamp[], translate: (key: Key) => string): StampChoice[] {
  return [...builtinStamps.map((s) => ({ label: translate(s.label), tone: s.tone })), ...custom.map((s) => ({ label: s.text, tone: s.tone }))];
}

// The text put on the page: the first "{date}" filled with today, upper case;
// an index outside the list takes the first stamp.
export function stampOf(list: readonly StampChoice[], index: number, today: string): { text: string; tone: string } {
  const stamp = list[index] ?? list[0];
  return { text: stamp.label.replace("{date}", today).toUpperCase(), tone: stamp.tone };
}

// Every occurrence of the query on the page as a redaction zone, one point
// larger on each side. Unlike the search hits shown on a page, occurrences are
// not cut off at a number per page: one left out would stay in the saved file.
export function redactZones(chars: readonly Ch[], query: string, page: number, mode: string): Ann[] {
  return findRects(chars, query, Infinity).map(([x, y, w, h]) => wire({ k: "rd", page, x: x - 1, y: y - 1, w: w + 2, h: h + 2, mode }));
}

export const maxRedactZones = 5000;

// The distances kept from each page edge, in the order left, bottom, right, top.
export function cropMargins([x, y, w, h]: Rect, pageW: number, pageH: number): number[] {
  return [x, pageH - y - h, pageW - x - w, y].map((v) => Math.max(0, v));
}
