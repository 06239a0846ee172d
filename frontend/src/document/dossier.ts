// The document file dialog's list: entries merged from the application's
// replies, moved and removed, and the values preset in the dialog.
import type { ListedFile } from "../app/types";

export interface DossierEntry {
  id: number;
  name: string;
  title: string;
}

export const maxEntryTitle = 200;

// The file name without its last extension ("a.b.pdf" gives "a.b").
export function titleFromName(name: string): string {
  const dot = name.lastIndexOf(".");
  return (dot > 0 ? name.slice(0, dot) : name).slice(0, maxEntryTitle);
}

// Files of the reply that the dialog does not list yet, appended in order.
export function mergeListed(entries: DossierEntry[], reply: ListedFile[]): DossierEntry[] {
  const known = new Set(entries.map((entry) => entry.id));
  const added = reply.filter((file) => !known.has(file.id)).map((file) => ({ id: file.id, name: file.name, title: titleFromName(file.name) }));
  return added.length === 0 ? entries : [...entries, ...added];
}

// Today as "14 December 2026" in the interface language.
export function todayText(lang: string, now: Date = new Date()): string {
  try {
    return new Intl.DateTimeFormat(lang, { day: "numeric", month: "long", year: "numeric" }).format(now);
  } catch {
    return now.toDateString();
  }
}
