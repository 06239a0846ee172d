// The settings the shell keeps for the whole window: the theme (following the
// platform while "auto" is chosen) and the update check at start.
import { useCallback, useEffect, useState } from "react";
import { parseUpdateCheck, readStored, writeStored, type ThemeChoice } from "./storage";
import { applyTheme, effectiveTheme, storedTheme, storeTheme } from "./theme";

function prefersDarkQuery(): MediaQueryList | null {
  return typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: dark)") : null;
}

export function useSettings() {
  const [themeChoice, setThemeChoice] = useState<ThemeChoice>(() => storedTheme());
  const [prefersDark, setPrefersDark] = useState(() => prefersDarkQuery()?.matches ?? false);
  const [updateCheck, setUpdateCheck] = useState(() => parseUpdateCheck(readStored("updateCheck")));

  useEffect(() => {
    const query = prefersDarkQuery();
    if (!query) return;
    const onChange = () => setPrefersDark(query.matches);
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, []);
  useEffect(() => applyTheme(effectiveTheme(themeChoice, prefersDark)), [themeChoice, prefersDark]);

  const chooseTheme = useCallback((choice: ThemeChoice) => {
    storeTheme(choice);
    setThemeChoice(choice);
  }, []);

  const changeUpdateCheck = useCallback((on: boolean) => {
    const value = on ? "on" : "off";
    writeStored("updateCheck", value);
    setUpdateCheck(value);
  }, []);

  return { themeChoice, chooseTheme, updateCheck, changeUpdateCheck };
}
