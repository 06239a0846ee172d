// What the help shows for a search: whole sections whose title matches, else
// only their matching items; shortcut rows by meaning or by key.
import { shortcutText } from "../shell/keys";
import { shortcuts, type HelpContent, type HelpSection } from "./content";

// Accents and case do not count: "ecran" finds "écran".
export function normalise(text: string): string {
  return text.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
}

export interface KeyRow {
  keys: string;
  meaning: string;
}

export interface HelpView {
  // intro and chips show only without a query
  browsing: boolean;
  sections: HelpSection[];
  keyRows: KeyRow[];
}

export function helpView(content: HelpContent, query: string, platform: string): HelpView {
  const rows = shortcuts.map((stored, index) => ({ keys: shortcutText(stored, platform), meaning: content.keys[index] ?? "" }));
  const q = normalise(query.trim());
  if (q === "") return { browsing: true, sections: content.sections, keyRows: rows };
  const sections: HelpSection[] = [];
  for (const section of content.sections) {
    if (normalise(section.title).includes(q)) {
      sections.push(section);
      continue;
    }
    const items = section.items.filter((item) => normalise(item).includes(q));
    if (items.length > 0) sections.push({ ...section, items });
  }
  const allRows = normalise(content.keysTitle).includes(q);
  const keyRows = allRows ? rows : rows.filter((row) => normalise(row.meaning).includes(q) || normalise(row.keys).includes(q));
  return { browsing: false, sections, keyRows };
}
