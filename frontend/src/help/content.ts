// The help's guide and shortcut table: one record per interface language,
// with the same sections, items and shortcut meanings in each.
import type { Lang } from "../i18n";
import { de } from "./de";
import { en } from "./en";
import { es } from "./es";
import { fr } from "./fr";
import { it } from "./it";
import { pt } from "./pt";

export const sectionIds = [
  "start", "only", "read", "select", "annotate", "edit", "fill", "pages",
  "scan", "convert", "document", "measure", "privacy", "trouble",
] as const;

export type SectionId = (typeof sectionIds)[number];

export interface HelpSection {
  id: SectionId;
  title: string;
  // "Lead — explanation", or a plain sentence
  items: string[];
}

// The first and third privacy items where the platform, not this program,
// connects and updates.
export interface PrivacyVariant {
  connection: string;
  updates: string;
}

export interface HelpContent {
  intro: string;
  sections: HelpSection[];
  keysTitle: string;
  // one meaning per entry of `shortcuts`, in its order
  keys: string[];
  contact: string;
  store: PrivacyVariant;
  windows: PrivacyVariant;
}

// Stored as on Apple keyboards; `shortcutText` spells them out elsewhere.
export const shortcuts = [
  "⌘ O", "⌘ N", "⌘ P", "⌘ W", "⌘ S", "⌘ ⇧ S", "⌘ Z", "⌘ ⇧ Z / ⌘ Y", "⌘ F", "⌘ C", "⌘ + / ⌘ −", "⌘ 0",
  "V", "H", "⌦ / ⌫", "Esc", "⌘ ↵", "F1", "Ctrl Tab / Ctrl ⇧ Tab", "Home / End", "← / →", "⌘ G", "F11",
] as const;

export const helpContents: Record<Lang, HelpContent> = { en, fr, it, es, de, pt };

// The guide as shown: the current language's, with the privacy items of a
// store installation or of Windows where they apply.
export function helpFor(lang: Lang, storeInstall: boolean, platform: string): HelpContent {
  const content = helpContents[lang] ?? helpContents.en;
  const variant = storeInstall ? content.store : platform.includes("Win") ? content.windows : null;
  if (!variant) return content;
  return {
    ...content,
    sections: content.sections.map((section) =>
      section.id === "privacy"
        ? { ...section, items: section.items.map((item, index) => (index === 0 ? variant.connection : index === 2 ? variant.updates : item)) }
        : section,
    ),
  };
}

// An item's bold lead and its explanation; a plain sentence has no lead.
export function splitItem(item: string): { lead: string | null; text: string } {
  const at = item.indexOf(" — ", 1);
  return at < 0 ? { lead: null, text: item } : { lead: item.slice(0, at), text: item.slice(at + 3) };
}
