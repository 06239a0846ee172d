// What a key press means to the active document view, decided from the press
// and what is on screen, so the order of the rules can be tested on its own.

export type KeyAction =
  | "present"
  | "leave"
  | "next"
  | "prev"
  | "first"
  | "last"
  | "pageDown"
  | "pageUp"
  | "deleteSel"
  | "deselect"
  | "sel"
  | "hand"
  | "find"
  | "fit"
  | "save"
  | "saveCopy"
  | "undo"
  | "redo"
  | "print"
  | "goto"
  | "zoomIn"
  | "zoomOut"
  // the page grid
  | "deletePages"
  | "movePagesFirst"
  | "movePagesBack"
  | "movePagesOn"
  | "movePagesLast"
  | "pagePrev"
  | "pageNext"
  | "pageFirst"
  | "pageLast"
  // the pending annotation that has the focus
  | "nudge";

export interface KeyInput {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export interface KeyState {
  overlay: boolean; // a modal dialog is open
  typing: boolean; // the focus is in a text field or editable element
  formField?: boolean; // that field is one of the document's form fields
  presenting: boolean;
  pagesTab: boolean;
  selected: boolean; // a pending annotation is selected
  pagesSelected?: number; // pages selected in the page grid
  annotation?: boolean; // the focus is on a pending annotation
}

// `prevent` says whether the press's default action is to be stopped.
export interface KeyResult {
  action: KeyAction | null;
  prevent: boolean;
}

const ignored: KeyResult = { action: null, prevent: false };
const act = (action: KeyAction, prevent = true): KeyResult => ({ action, prevent });

const presentNext = ["ArrowRight", "ArrowDown", "PageDown", " ", "Enter"];
const presentPrev = ["ArrowLeft", "ArrowUp", "PageUp", "Backspace"];

export function readingKey(event: KeyInput, state: KeyState): KeyResult {
  if (state.overlay) return ignored;
  const mod = event.ctrlKey || event.metaKey;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  // A form field's typing is a pending edit: its undo and redo are the view's,
  // as are those of a search box that is empty or holds what it searched.
  const passes = mod && (["s", "p", "f", "g"].includes(key) || (!!state.formField && (key === "z" || key === "y")));
  if (state.typing && !passes) return ignored;
  if (key === "F11") return act("present");
  if (state.presenting) {
    if (presentNext.includes(event.key)) return act("next");
    if (presentPrev.includes(event.key)) return act("prev");
    if (key === "Escape") return act("leave");
    return ignored;
  }
  if (state.annotation && !mod && !event.altKey && nudges[key]) return act("nudge");
  if (state.pagesTab) {
    const grid = pageGridKey(key, mod, event, state.pagesSelected ?? 0);
    if (grid) return act(grid);
  }
  if ((key === "Delete" || key === "Backspace") && state.selected) return act("deleteSel");
  if (key === "Escape") return state.selected ? act("deselect", false) : ignored;
  if (!mod) {
    if (!event.altKey && key === "v") return act("sel", false);
    if (!event.altKey && key === "h") return act("hand", false);
    if (state.pagesTab || event.altKey || event.shiftKey) return ignored;
    const nav: Record<string, KeyAction> = {
      Home: "first",
      End: "last",
      ArrowLeft: "prev",
      ArrowRight: "next",
      PageDown: "pageDown",
      PageUp: "pageUp",
    };
    return nav[key] ? act(nav[key]) : ignored;
  }
  if (event.altKey) return ignored;
  switch (key) {
    case "f":
      return act("find");
    case "0":
      return act("fit");
    case "s":
      return act(event.shiftKey ? "saveCopy" : "save");
    case "z":
      return act(event.shiftKey ? "redo" : "undo");
    case "y":
      return act("redo");
    case "p":
      return act("print");
    case "g":
      return act("goto");
    case "+":
    case "=":
      return act("zoomIn");
    case "-":
      return act("zoomOut");
    default:
      return ignored;
  }
}

// An arrow moves the focused annotation by a point, with Shift by ten; y
// grows downward on the page, as on screen.
const nudges: Record<string, [number, number]> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
export const nudgeLargeStep = 10;

export function nudgeOf(event: KeyInput): [number, number] {
  const [dx, dy] = nudges[event.key] ?? [0, 0];
  const step = event.shiftKey ? nudgeLargeStep : 1;
  return [dx * step, dy * step];
}

// The page grid's keys: Delete removes the selected pages; Ctrl (⌘) or Alt
// with an arrow moves them one place, with Home or End to either end; the
// plain arrows, Home and End choose a page.
function pageGridKey(key: string, mod: boolean, event: KeyInput, selected: number): KeyAction | null {
  if (event.shiftKey) return null;
  if (!mod && !event.altKey) {
    if ((key === "Delete" || key === "Backspace") && selected > 0) return "deletePages";
    const steps: Record<string, KeyAction> = { ArrowLeft: "pagePrev", ArrowUp: "pagePrev", ArrowRight: "pageNext", ArrowDown: "pageNext", Home: "pageFirst", End: "pageLast" };
    return steps[key] ?? null;
  }
  if (selected === 0) return null;
  const moves: Record<string, KeyAction> = { ArrowLeft: "movePagesBack", ArrowUp: "movePagesBack", ArrowRight: "movePagesOn", ArrowDown: "movePagesOn" };
  if (moves[key]) return moves[key];
  if (mod && !event.altKey && key === "Home") return "movePagesFirst";
  if (mod && !event.altKey && key === "End") return "movePagesLast";
  return null;
}

// Enter in the search field: a new query is searched; the same query steps to
// the next hit, and Shift+Enter to the previous one.
export function searchFieldKey(event: KeyInput, state: { searched: boolean }): "search" | "next" | "prev" | null {
  if (event.key !== "Enter" || event.ctrlKey || event.metaKey || event.altKey) return null;
  if (!state.searched) return "search";
  return event.shiftKey ? "prev" : "next";
}
