// The interface's languages: dictionaries, the language in force and the
// translation of a key with its {placeholders}.
import { useSyncExternalStore } from "react";
import { en, type Dictionary, type Key } from "./en";
import { fr } from "./fr";
import { de } from "./de";
import { es } from "./es";
import { it } from "./it";
import { pt } from "./pt";
import { readStored, writeStored } from "../settings/storage";

export type { Key };

export const languages = [
  { code: "en", name: "English" },
  { code: "fr", name: "Français" },
  { code: "it", name: "Italiano" },
  { code: "es", name: "Español" },
  { code: "de", name: "Deutsch" },
  { code: "pt", name: "Português" },
] as const;

export type Lang = (typeof languages)[number]["code"];

export const dictionaries: Record<Lang, Dictionary> = { en, fr, it, es, de, pt };

export function isLang(value: unknown): value is Lang {
  return typeof value === "string" && languages.some((language) => language.code === value);
}

// A stored choice wins; else the first two letters of the platform's tag.
export function startLanguage(stored: string | null, platformTag: string | undefined): Lang {
  if (isLang(stored)) return stored;
  const prefix = (platformTag ?? "").slice(0, 2).toLowerCase();
  return isLang(prefix) ? prefix : "en";
}

export type Params = Record<string, string | number>;

export function translateIn(lang: Lang, key: string, params?: Params): string {
  const own = (dictionaries[lang] as Record<string, string | undefined>)[key];
  let text = own ?? (en as Record<string, string>)[key] ?? key;
  if (params) {
    for (const [name, value] of Object.entries(params)) text = text.split(`{${name}}`).join(String(value));
  }
  return text;
}

let current: Lang = "en";
const listeners = new Set<() => void>();

export function currentLanguage(): Lang {
  return current;
}

// Only dictionary keys: a misspelt key fails to compile.
export function translate(key: Key, params?: Params): string {
  return translateIn(current, key, params);
}

export function isKey(value: string): value is Key {
  return Object.prototype.hasOwnProperty.call(en, value);
}

function applyLanguage(lang: Lang) {
  current = lang;
  if (typeof document !== "undefined") document.documentElement.lang = lang;
  for (const listener of listeners) listener();
}

// At start: not stored, only a choice in the settings is.
export function initLanguage() {
  const platform = typeof navigator !== "undefined" ? navigator.language : undefined;
  applyLanguage(startLanguage(readStored("lang"), platform));
}

export function setLanguage(lang: Lang) {
  writeStored("lang", lang);
  applyLanguage(lang);
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

// Re-renders the calling component when the language changes.
export function useLanguage(): Lang {
  return useSyncExternalStore(subscribe, currentLanguage, currentLanguage);
}
