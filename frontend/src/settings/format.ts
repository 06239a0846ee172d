// Small texts and keys every component uses.
import type { DocSummary } from "../app/types";

export function formatSize(bytes: number, lang: string): string {
  const french = lang === "fr";
  if (bytes >= 1048576) {
    const value = (bytes / 1048576).toLocaleString(lang, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
    return value + (french ? " Mo" : " MB");
  }
  return String(Math.max(1, Math.round(bytes / 1024))) + (french ? " Ko" : " KB");
}

// Names a document by its file name and page count (resume page, draft).
export function docHash(name: string, pageCount: number): string {
  let h = 5381;
  for (const character of `${name}|${pageCount}`) {
    h = ((h * 33) ^ character.charCodeAt(0)) >>> 0;
  }
  return h.toString(36);
}

// A document's draft is kept under its file's canonical path as well as its
// name, page count and stamp: copies of one file in two folders (which keep
// all three) never share a draft.
export function draftKey(summary: Pick<DocSummary, "name" | "pages" | "fp" | "path">): string {
  return `draft:${docHash(summary.name, summary.pages.length)}:${summary.path ?? ""}:${summary.fp ?? ""}`;
}

// The key drafts were stored under before they held the path: read once, by
// the one open document it can belong to.
export function legacyDraftKey(summary: Pick<DocSummary, "name" | "pages" | "fp">): string {
  return `draft:${docHash(summary.name, summary.pages.length)}:${summary.fp ?? ""}`;
}

// The open documents that alone hold their old draft key (opened from a file,
// with its stamp); two sharing one cannot tell whose draft it is.
export function soleLegacyHolders(docs: readonly Pick<DocSummary, "id" | "name" | "pages" | "fp">[]): Set<number> {
  const holders = new Map<string, number[]>();
  for (const doc of docs) {
    if (!doc.fp) continue;
    const key = legacyDraftKey(doc);
    holders.set(key, [...(holders.get(key) ?? []), doc.id]);
  }
  return new Set([...holders.values()].filter((ids) => ids.length === 1).map(([id]) => id));
}
