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

// The index of the pending annotation whose element has the focus, if any.
export function focusedAnn(target: EventTarget | null): number | null {
  const element = target instanceof Element ? target.closest("[data-ann]") : null;
  const index = Number(element?.getAttribute("data-ann") ?? Number.NaN);
  return Number.isInteger(index) && index >= 0 ? index : null;
}

// `run` receives every action the key map gives, with its key press; it may
// change at each render.
export function useReadingKeys(active: boolean, context: () => ReadingKeyContext, run: (action: KeyAction, event: KeyboardEvent) => void) {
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
        formField: typing && (!!target?.classList.contains("ff") || target?.dataset.viewUndo !== undefined),
        presenting,
        pagesTab,
        selected,
        pagesSelected,
        annotation: focusedAnn(target) !== null,
      });
      if (action === null) return;
      if (prevent) event.preventDefault();
      latest.current.run(action, event);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active]);
}
