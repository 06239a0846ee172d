// The undo and redo history of one document's pending edits. Changes under
// the same key less than a second apart fold into one step, so a drag or a
// burst of typing undoes at once.
import { isPending, noEdits, type PendingEdits } from "./pending";

export const historyLimit = 200;
export const foldWindowMs = 1000;
// Longer than any key waits for a window, however busy: a longer wait comes
// from a time stamp on another clock and is not believed.
const maxKeyWaitMs = 10_000;

// The time a change is dated at, for the fold: a change a key press makes
// dates from the press itself, `waited` ms before the window got to it. A
// busy window may handle a burst typed at once over more than a second, and
// it still undoes at once. `waited` is null for a change no key made.
export function changeTime(now: number, waited: number | null): number {
  return waited !== null && waited > 0 && waited < maxKeyWaitMs ? now - waited : now;
}

export interface History {
  past: PendingEdits[];
  current: PendingEdits;
  future: PendingEdits[];
  key: string | null;
  // time of the last change (ms); 0 makes the next change a step of its own
  at: number;
}

export const emptyHistory: History = { past: [], current: noEdits, future: [], key: null, at: 0 };

export function historyWith(current: PendingEdits): History {
  return { ...emptyHistory, current };
}

// One change: `next` is the new state (the current one itself: nothing
// happens). `key` names what a run of changes concerns ("move:3", "style:0").
export function historyChange(history: History, next: PendingEdits, key: string | undefined, now: number): History {
  if (next === history.current) return history;
  if (key !== undefined && key === history.key && now - history.at < foldWindowMs) return { ...history, current: next, at: now };
  const past = [...history.past, history.current];
  if (past.length > historyLimit) past.splice(0, past.length - historyLimit);
  return { past, current: next, future: [], key: key ?? null, at: now };
}

export function historyUndo(history: History): History {
  if (history.past.length === 0) return history;
  return { past: history.past.slice(0, -1), current: history.past[history.past.length - 1], future: [history.current, ...history.future], key: null, at: 0 };
}

export function historyRedo(history: History): History {
  if (history.future.length === 0) return history;
  return { past: [...history.past, history.current], current: history.future[0], future: history.future.slice(1), key: null, at: 0 };
}

// A saved annotation taken up into the pending edits: the state right after
// it and the dirty flag before it. It is untouched while that state is current.
export interface TakeUpRecord {
  edits: PendingEdits;
  mod: boolean;
}

// Whether the document has unsaved changes: an untouched take-up changes
// nothing yet, so it keeps the flag from before it.
export function dirtyFlag(current: PendingEdits, modified: boolean, takeUp: TakeUpRecord | null): boolean {
  if (takeUp !== null && takeUp.edits === current) return takeUp.mod;
  return isPending(current) || modified;
}

// What the Undo button does: a history step, else leaving an untouched
// take-up, else the undo of the last applied change.
export function undoChoice(history: History, takeUp: TakeUpRecord | null, undoAvailable: boolean): "history" | "revert" | "page" | null {
  if (history.past.length > 0) return "history";
  if (takeUp !== null && takeUp.edits === history.current) return "revert";
  return undoAvailable ? "page" : null;
}
