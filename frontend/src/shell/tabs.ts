// Tab order and the active tab, kept free of React so the rules can be tested.
import type { DocSummary } from "../app/types";

export interface OpenDoc extends DocSummary {
  page?: number;
}

// An id is never added twice; a document arriving again keeps its tab.
export function withDocument(docs: OpenDoc[], doc: OpenDoc): OpenDoc[] {
  return docs.some((open) => open.id === doc.id) ? docs : [...docs, doc];
}

// After closing `closing`: the tab now at the same position, else the new
// last tab, else none. A document other than the active one changes nothing.
export function activeAfterClose(docs: OpenDoc[], closing: number, active: number | null): number | null {
  if (active !== closing) return active;
  const index = docs.findIndex((doc) => doc.id === closing);
  const rest = docs.filter((doc) => doc.id !== closing);
  if (rest.length === 0) return null;
  return rest[Math.min(index, rest.length - 1)].id;
}

// Ctrl+Tab and friends: the next or previous tab, wrapping around.
export function cycleTab(docs: OpenDoc[], active: number | null, backwards: boolean): number | null {
  if (docs.length < 2) return active;
  const index = docs.findIndex((doc) => doc.id === active);
  const step = backwards ? -1 : 1;
  const next = index < 0 ? 0 : (index + step + docs.length) % docs.length;
  return docs[next].id;
}

export function windowTitle(name: string | null): string {
  return name ? `${name} — PDF Kavro` : "PDF Kavro";
}

export function withDirty(dirty: number[], id: number, flag: boolean): number[] {
  if (flag) return dirty.includes(id) ? dirty : [...dirty, id];
  return dirty.includes(id) ? dirty.filter((other) => other !== id) : dirty;
}

// A new summary of an open document (after apply, undo or save) takes the
// place of the old one; unknown ids change nothing.
export function withSummary(docs: OpenDoc[], summary: DocSummary): OpenDoc[] {
  return docs.some((open) => open.id === summary.id) ? docs.map((open) => (open.id === summary.id ? summary : open)) : docs;
}

// The shell's table of open documents: tab order, the active tab, the tabs
// with unsaved changes, and whether the home screen was asked for while
// documents are open.
export interface TabsState {
  docs: OpenDoc[];
  active: number | null;
  dirty: number[];
  homeRequested: boolean;
  // names of the files being opened, oldest first
  opening: string[];
}

export type TabsAction =
  | { type: "opened"; doc: OpenDoc }
  // `leaveHome` also hides a home screen asked for, even on the active tab.
  | { type: "activate"; id: number; leaveHome?: boolean }
  | { type: "cycle"; backwards: boolean }
  | { type: "closed"; id: number }
  | { type: "summary"; summary: DocSummary }
  | { type: "dirty"; id: number; flag: boolean }
  | { type: "home"; requested: boolean }
  | { type: "opening"; name: string }
  // An opening ended without a document: the file of that name, or the oldest when unnamed.
  | { type: "openEnded"; name?: string };

export const noTabs: TabsState = { docs: [], active: null, dirty: [], homeRequested: false, opening: [] };

function withoutOpening(opening: string[], name: string | undefined): string[] {
  if (opening.length === 0) return opening;
  const index = name === undefined ? 0 : opening.indexOf(name);
  if (index < 0) return opening;
  return [...opening.slice(0, index), ...opening.slice(index + 1)];
}

function applyTabs(state: TabsState, action: TabsAction): TabsState {
  switch (action.type) {
    case "opened":
      return {
        ...state,
        docs: withDocument(state.docs, action.doc),
        active: action.doc.id,
        opening: state.opening.includes(action.doc.name) ? withoutOpening(state.opening, action.doc.name) : state.opening,
      };
    case "activate":
      if (!state.docs.some((doc) => doc.id === action.id)) return state;
      return { ...state, active: action.id, homeRequested: action.leaveHome ? false : state.homeRequested };
    case "cycle":
      return { ...state, active: cycleTab(state.docs, state.active, action.backwards) };
    case "closed":
      return {
        ...state,
        docs: state.docs.filter((doc) => doc.id !== action.id),
        active: activeAfterClose(state.docs, action.id, state.active),
        dirty: withDirty(state.dirty, action.id, false),
      };
    case "summary":
      return { ...state, docs: withSummary(state.docs, action.summary) };
    case "dirty":
      return { ...state, dirty: withDirty(state.dirty, action.id, action.flag) };
    case "home":
      return { ...state, homeRequested: action.requested };
    case "opening":
      return { ...state, opening: [...state.opening, action.name] };
    case "openEnded":
      return { ...state, opening: withoutOpening(state.opening, action.name) };
  }
}

// Home stays asked for only until another document becomes active.
export function tabsReducer(state: TabsState, action: TabsAction): TabsState {
  const next = applyTabs(state, action);
  if (next === state) return state;
  return next.active !== state.active && next.homeRequested ? { ...next, homeRequested: false } : next;
}

export function homeVisible(state: TabsState): boolean {
  return state.docs.length === 0 || state.homeRequested;
}
