// The state of one view's pending edits that its asynchronous operations read
// and write: the history, the take-up to revert, the saved annotations the
// edits stand in for, and the save and take-up guards. One reducer changes
// it; `useLatestReducer` keeps the latest state readable at once, so an
// operation that awaits sees what the steps before it did.
import { useCallback, useRef, useState } from "react";
import type { DocSummary } from "../app/types";
import { nextApplied, noApplied, type AppliedStep, type AppliedSteps } from "./applied";
import type { ReplacedAnn } from "./draft";
import { changedSince, type PendingEdits } from "./pending";
import { emptyHistory, historyChange, historyRedo, historyUndo, historyWith, type History, type TakeUpRecord } from "./history";

export interface EditsState {
  history: History;
  takeUp: TakeUpRecord | null;
  // the saved annotations the pending edits stand in for since the last
  // change made in the application other than a take-up
  replaced: readonly ReplacedAnn[];
  // the changes the application's working copy holds since the last save
  applied: AppliedSteps;
  saving: boolean;
  takingUp: boolean;
}

export const initialEditsState: EditsState = { history: emptyHistory, takeUp: null, replaced: [], applied: noApplied, saving: false, takingUp: false };

type Flags = Pick<DocSummary, "modified" | "redo">;

export type EditsAction =
  | { type: "change"; f: (edits: PendingEdits) => PendingEdits; key?: string; at: number }
  | { type: "undo" }
  | { type: "redo" }
  // the history starts again, from `current` or from nothing pending
  | { type: "reset"; current?: PendingEdits }
  // the application changed the document: nothing is taken up or stood in for
  | { type: "reloaded"; step: AppliedStep; summary: Flags }
  // the application undid a change of its own (leaving a take-up)
  | { type: "applied"; step: AppliedStep; summary: Flags }
  // saved in place: what changed while the save ran stays pending
  | { type: "saved"; sent: PendingEdits }
  | { type: "takeUp"; record: TakeUpRecord | null }
  | { type: "replaced"; replaced: readonly ReplacedAnn[] }
  | { type: "saving"; on: boolean }
  | { type: "takingUp"; on: boolean };

export function editsReducer(state: EditsState, action: EditsAction): EditsState {
  switch (action.type) {
    case "change": {
      const history = historyChange(state.history, action.f(state.history.current), action.key, action.at);
      return history === state.history ? state : { ...state, history };
    }
    case "undo":
      return { ...state, history: historyUndo(state.history) };
    case "redo":
      return { ...state, history: historyRedo(state.history) };
    case "reset":
      return { ...state, history: action.current ? historyWith(action.current) : emptyHistory };
    case "reloaded": {
      const { step, summary } = action;
      // The saved annotations the edits stood in for stay removed in the
      // working copy: a change keeps them for the draft; an undo back to
      // before one gives back those it kept (a take-up sets its own).
      let replaced: readonly ReplacedAnn[] = [];
      let change = step;
      if (step !== null && "kind" in step && step.kind !== "takeup" && state.replaced.length > 0) change = { ...step, replaced: state.replaced };
      else if (step !== null && "undo" in step && summary.modified) replaced = state.applied.done.at(-1)?.replaced ?? [];
      return { ...state, history: emptyHistory, takeUp: null, replaced, applied: nextApplied(state.applied, change, summary) };
    }
    case "applied":
      return { ...state, applied: nextApplied(state.applied, action.step, action.summary) };
    case "saved":
      return { ...state, history: historyWith(changedSince(state.history.current, action.sent)), takeUp: null, replaced: [], applied: noApplied };
    case "takeUp":
      return { ...state, takeUp: action.record };
    case "replaced":
      return { ...state, replaced: action.replaced };
    case "saving":
      return { ...state, saving: action.on };
    case "takingUp":
      return { ...state, takingUp: action.on };
  }
}

// A reducer whose latest state is readable through the returned getter
// before React renders it.
export function useLatestReducer<S, A>(reducer: (state: S, action: A) => S, initial: S): [S, (action: A) => void, () => S] {
  const [state, setState] = useState(initial);
  const latest = useRef(initial);
  const dispatch = useCallback(
    (action: A) => {
      latest.current = reducer(latest.current, action);
      setState(latest.current);
    },
    [reducer],
  );
  const read = useCallback(() => latest.current, []);
  return [state, dispatch, read];
}
