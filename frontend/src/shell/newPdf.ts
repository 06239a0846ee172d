// What the new-PDF dialog accepts.
import type { NewPdfRequest } from "../app/types";

export function defaultPaper(languageTag: string): NewPdfRequest["format"] {
  return /^en-(US|CA)/.test(languageTag) || /^es-(MX|US)/.test(languageTag) ? "letter" : "a4";
}

// The page count as typed: digits only, three at most.
export function pageCountInput(text: string): string {
  return text.replace(/\D/g, "").slice(0, 3);
}

export function validPageCount(text: string): number | null {
  const value = Number.parseInt(text, 10);
  return Number.isInteger(value) && value >= 1 && value <= 500 ? value : null;
}
