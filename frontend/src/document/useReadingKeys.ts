// The reading keys of the active view, read through the key map.
import { useEffect, useRef } from "react";
import { readingKey, type KeyAction } from "./keymap";

export interface ReadingKeyContext {
  presenting: boolean;
  pagesTab: boolean;
  // a pending annotation is selected
  selected?: boolean;
  // pages selected in the page grid
  pagesSelected?: number;
}

// `run` receives every action the key map gives; it may change at each render.
export function useReadingKeys(active: boolean, context: () => ReadingKeyContext, run: (action: KeyAction) => void) {
  const latest = useRef({ context, run });
  latest.current = { context, run };
  useEffect(() => {
    if (!active) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented) return;
      const target = event.target as HTMLElement | null;
      const typing = !!target && (["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName) || target.isContentEditable);
      const { presenting, pagesTab, selected = false, pagesSelected = 0 } = latest.current.context();
      const { action, prevent } = readingKey(event, {
        overlay: document.querySelector(".overlay") !== null,
        typing,
        formField: typing && !!target?.classList.contains("ff"),
        presenting,
        pagesTab,
        selected,
        pagesSelected,
      });
      if (action === null) return;
      if (prevent) event.preventDefault();
      latest.current.run(action);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active]);
}
