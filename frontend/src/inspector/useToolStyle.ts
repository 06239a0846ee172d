// The tool style of a document view, loaded when the view opens and saved at
// every change; and the system font families, asked for once per run.
import { useCallback, useEffect, useState } from "react";
import { systemFonts } from "../app/commands";
import { loadToolStyle, saveToolStyle, type ToolStyle } from "../edits/toolStyle";
import { readStored, writeStored } from "../settings/storage";

export function useToolStyle(): [ToolStyle, (change: Partial<ToolStyle>) => void] {
  const [style, setStyle] = useState(loadToolStyle);
  const change = useCallback((part: Partial<ToolStyle>) => {
    setStyle((old) => {
      const next = { ...old, ...part };
      saveToolStyle(next);
      return next;
    });
  }, []);
  return [style, change];
}

const maxSystemFamilies = 2000;
let systemFamilies: Promise<string[]> | null = null;

// Empty until the families are needed (a text tool's Inspector) and known;
// a failure counts as none.
export function useSystemFonts(needed: boolean): string[] {
  const [families, setFamilies] = useState<string[]>([]);
  useEffect(() => {
    if (!needed) return;
    systemFamilies ??= systemFonts().then(
      (list) => (Array.isArray(list) ? list.filter((name) => typeof name === "string").slice(0, maxSystemFamilies) : []),
      () => [],
    );
    let live = true;
    void systemFamilies.then((list) => live && setFamilies(list));
    return () => {
      live = false;
    };
  }, [needed]);
  return families;
}

export function useInspectorHidden(): [boolean, (hidden: boolean) => void] {
  const [hidden, setHidden] = useState(() => readStored("inspectorHidden") === "1");
  const change = useCallback((next: boolean) => {
    writeStored("inspectorHidden", next ? "1" : "0");
    setHidden(next);
  }, []);
  return [hidden, change];
}
