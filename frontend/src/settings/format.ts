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

export function draftKey(summary: Pick<DocSummary, "name" | "pages" | "fp">): string {
  return `draft:${docHash(summary.name, summary.pages.length)}:${summary.fp ?? ""}`;
}
