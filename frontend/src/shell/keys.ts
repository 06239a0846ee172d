// The application-wide keyboard shortcuts, decided from a key press and what
// is on screen.
import { useEffect, useRef } from "react";
import { dialogOpen, isTab } from "./dialogRules";

export type ShortcutAction =
  | { kind: "help" }
  | { kind: "block-print" }
  | { kind: "cycle"; backwards: boolean }
  | { kind: "open" }
  | { kind: "new" }
  | { kind: "close" }
  | null;

export interface KeyPress {
  key: string;
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export function shortcutFor(
  event: KeyPress,
  state: { dialogOpen: boolean; documentCount: number; hasActive: boolean },
): ShortcutAction {
  if (event.key === "F1") return { kind: "help" };
  const key = isTab(event) ? "tab" : event.key.toLowerCase();
  const command = event.ctrlKey || event.metaKey;
  if (command && key === "p") return !state.hasActive || state.dialogOpen ? { kind: "block-print" } : null;
  if (state.dialogOpen) return null;
  if (event.ctrlKey && (key === "tab" || key === "pagedown" || key === "pageup")) {
    if (state.documentCount > 1) {
      return { kind: "cycle", backwards: key === "pageup" || (key === "tab" && event.shiftKey) };
    }
    return null;
  }
  if (command && !event.altKey) {
    if (key === "o") return { kind: "open" };
    if (key === "n") return { kind: "new" };
    if (key === "w") return { kind: "close" };
  }
  return null;
}

// A shortcut as shown: as stored on Apple platforms, spelled out elsewhere.
export function shortcutText(stored: string, platform: string): string {
  if (/Mac|iPhone|iPad/.test(platform)) return stored;
  return stored.split("⌘ ").join("Ctrl+").split("⇧ ").join("Shift+").split("↵").join("Enter").split("⌦").join("Del");
}

// Listens for the shortcuts on the window; `state` and `run` may change at each render.
export function useShortcuts(state: () => { documentCount: number; active: number | null }, run: (action: NonNullable<ShortcutAction>) => void) {
  const latest = useRef({ state, run });
  latest.current = { state, run };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const { documentCount, active } = latest.current.state();
      const action = shortcutFor(event, { dialogOpen: dialogOpen(), documentCount, hasActive: active !== null });
      if (!action) return;
      event.preventDefault();
      latest.current.run(action);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
