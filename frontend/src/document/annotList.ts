// The entries of the side panel's annotation list: the saved annotations not
// marked for removal, then the pending ones with their text, by page; links
// come after everything else, so that a document's thousands of links never
// hide the user's own marks.
import type { Ann, Existing } from "../app/types";
import { existingKey } from "../annotate/existing";
import { rec } from "../annotate/records";
import type { Key } from "../i18n";

export interface AnnotEntry {
  page: number;
  label: Key;
  text?: string;
  pending: boolean;
}

export const maxAnnotEntries = 5000;

const savedLabels: Record<string, Key> = {
  Highlight: "hl",
  Underline: "ul",
  StrikeOut: "so",
  Ink: "pen",
  FreeText: "tx",
  Text: "nt",
  Stamp: "st",
  Link: "lk",
  Square: "shapes",
  Circle: "shapes",
  Line: "shapes",
  Polygon: "shapes",
  PolyLine: "measure",
};

function pendingEntry(ann: Ann): AnnotEntry {
  const a = rec(ann);
  const entry = (label: Key, text?: string): AnnotEntry => ({ page: a.page, label, ...(text ? { text } : {}), pending: true });
  switch (a.k) {
    case "mk":
      return entry(a.kind);
    case "sh":
      return entry("shapes");
    case "me":
      return entry("measure", a.label);
    case "tx":
    case "nt":
    case "st":
      return entry(a.k, [...a.text].slice(0, 80).join(""));
    case "lk":
      return entry("lk", a.target);
    default:
      return entry(a.k);
  }
}

export function annotEntries(existing: readonly Existing[], removed: readonly string[], pending: readonly Ann[]): AnnotEntry[] {
  const gone = new Set(removed);
  const entries = [
    ...existing.filter((e) => !gone.has(existingKey(e))).map((e): AnnotEntry => ({ page: e.page, label: savedLabels[e.sub] ?? "annots", pending: false })),
    ...pending.map(pendingEntry),
  ];
  const isLink = (entry: AnnotEntry) => (entry.label === "lk" ? 1 : 0);
  return entries
    .map((entry, order) => ({ entry, order }))
    .sort((a, b) => isLink(a.entry) - isLink(b.entry) || a.entry.page - b.entry.page || a.order - b.order)
    .slice(0, maxAnnotEntries)
    .map(({ entry }) => entry);
}
