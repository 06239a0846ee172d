// Languages still to be translated: every text falls back to English.
import type { Dictionary } from "./en";

export const it: Partial<Dictionary> = {};
export const es: Partial<Dictionary> = {};
export const de: Partial<Dictionary> = {};
export const pt: Partial<Dictionary> = {};
