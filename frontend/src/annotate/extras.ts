// What the tools' extras in the Inspector work out: the stamp list, the
// redaction zones a search finds, and the crop margins of a drawn zone.
import type { Ann, Ch } from "../app/types";
import type { Key } from "../i18n";
import { charRunRects, eachOccurrence, selectionText, zoneRects } from "../document/text";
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

// One occurrence marked for redaction: its zones (one per text line) and the
// words around it, to be found again in the list of places.
export interface RedactPlace {
  page: number;
  // the top of its first zone
  y: number;
  zones: Ann[];
  text: string;
  // where the occurrence itself stands in `text` (start, end)
  hit: [number, number];
}

const contextChars = 24;

// Every occurrence of the query on the page, each line of it a redaction zone
// a little larger than its characters, within its line. Unlike the search hits shown on a page,
// occurrences are not cut off at a number per page: one left out would stay
// in the saved file.
export function redactPlaces(chars: readonly Ch[], query: string, page: number, mode: string): RedactPlace[] {
  const places: RedactPlace[] = [];
  const runZones = zoneRects(chars);
  eachOccurrence(chars, query, (first, last) => {
    const rects = charRunRects(chars, first, last);
    const zones = runZones(first, last).map(([x, y, w, h]) => wire({ k: "rd", page, x, y, w, h, mode }));
    const from = Math.max(0, first - contextChars);
    const to = Math.min(chars.length - 1, last + contextChars);
    // A soft hyphen ends its line as a hyphen does.
    const flat = (a: number, b: number) =>
      a > b
        ? ""
        : selectionText(chars, a, b)
            .replace(/\u00ad\s*/g, "-")
            .replace(/\s+/g, " ");
    const lead = from > 0 ? "…" : "";
    const text = `${lead}${flat(from, to)}${to < chars.length - 1 ? "…" : ""}`;
    // The occurrence found again in the flattened text, from where the words before it end.
    const own = flat(first, last).trim();
    const found = text.indexOf(own, Math.max(0, lead.length + flat(from, first - 1).length - 1));
    const start = found < 0 ? 0 : found;
    const hit: [number, number] = [start, found < 0 ? 0 : start + own.length];
    if (rects.length > 0) places.push({ page, y: rects[0][1] - 1, zones, text, hit });
    return true;
  });
  return places;
}

export const maxRedactZones = 5000;

// The distances kept from each page edge, in the order left, bottom, right, top.
export function cropMargins([x, y, w, h]: Rect, pageW: number, pageH: number): number[] {
  return [x, pageH - y - h, pageW - x - w, y].map((v) => Math.max(0, v));
}
