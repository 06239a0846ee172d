// Colour themes: the stored choice and the theme in effect.
import { parseTheme, readStored, writeStored, type ThemeChoice } from "./storage";

export type Theme = "jour" | "nuit" | "sepia";

export function effectiveTheme(choice: ThemeChoice, prefersDark: boolean): Theme {
  return choice === "auto" ? (prefersDark ? "nuit" : "jour") : choice;
}

export function storedTheme(): ThemeChoice {
  return parseTheme(readStored("theme"));
}

export function storeTheme(choice: ThemeChoice) {
  writeStored("theme", choice);
}

export function applyTheme(theme: Theme) {
  document.documentElement.dataset.theme = theme;
}
