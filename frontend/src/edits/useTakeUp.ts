// Taking up saved annotations: the application removes them from the file and
// they become the pending edits; leaving an untouched take-up reverts it.
import { useCallback, useEffect, useRef } from "react";
import { applyEdits, listAnnots, undoPages } from "../app/commands";
import type { Ann, DocSummary, ObjectRef } from "../app/types";
import { notifyFailure } from "../messages/messages";
import type { AppliedStep } from "./applied";
import type { ReplacedAnn } from "./draft";
import type { EditsCore } from "./editsApi";
import type { EditsState } from "./editsState";
import { isPending, refKey, relocatedRefs, type PendingEdits } from "./pending";

export interface TakeUpSteps {
  applyFirst: () => Promise<boolean>;
  reloadWith: (summary: DocSummary, step: AppliedStep) => void;
}

export function useTakeUp(core: EditsCore, state: EditsState, selected: number | null, { applyFirst, reloadWith }: TakeUpSteps) {
  const { docId, dispatch, latest, opts, select } = core;
  // The saved annotations the pending edits stood in for before the latest
  // take-up (what its revert gives back).
  const replacedBeforeTakeUp = useRef<readonly ReplacedAnn[]>([]);

  // Leaving an untouched take-up puts the saved annotation back in the file.
  const revertTakeUp = useCallback(async () => {
    dispatch({ type: "takeUp", record: null });
    try {
      const reply = await undoPages(docId, false);
      dispatch({ type: "applied", step: { undo: true, redo: false }, summary: reply });
      opts.current.onSummary(reply);
      dispatch({ type: "replaced", replaced: replacedBeforeTakeUp.current });
      dispatch({ type: "reset" });
      select(null);
    } catch (failure) {
      notifyFailure(failure, { docId });
    }
  }, [docId, dispatch, opts, select]);

  const takeUpWith = useCallback(
    async (refs: ObjectRef[], anns: Ann[], record: boolean) => {
      if (latest().takingUp || latest().saving || opts.current.busy?.()) return false;
      dispatch({ type: "takingUp", on: true });
      try {
        const earlier = latest().takeUp;
        if (earlier && earlier.edits === latest().history.current) await revertTakeUp();
        const before = latest().history.current;
        const mod = isPending(before) || opts.current.doc.modified;
        const keys = new Set(refs.map(refKey));
        const listed = opts.current.existing;
        const taken: ReplacedAnn[] = listed.filter((e) => keys.has(refKey(e.oid))).map(({ page, sub, x, y, w, h, edit }) => ({ page, sub, x, y, w, h, edit }));
        if (!(await applyFirst())) return false;
        const kept = latest().replaced;
        let reply: DocSummary;
        try {
          // Applying the pending edits rewrote the file and numbered its
          // objects anew: the annotation is found again in a new listing.
          const targets = isPending(before) ? relocatedRefs(refs, listed, await listAnnots(docId)) : refs;
          if (targets === null) return false;
          reply = await applyEdits(docId, { add: [], remove: targets, fields: [], texts: [] });
        } catch (failure) {
          notifyFailure(failure, { docId });
          return false;
        }
        reloadWith(reply, { kind: "takeup" });
        dispatch({ type: "replaced", replaced: [...kept, ...taken] });
        replacedBeforeTakeUp.current = kept;
        const edits: PendingEdits = { anns, removed: [], vals: {}, texts: [] };
        dispatch({ type: "reset", current: edits });
        if (record) {
          select(0);
          if (reply.undo) dispatch({ type: "takeUp", record: { edits, mod } });
        }
        return true;
      } finally {
        dispatch({ type: "takingUp", on: false });
      }
    },
    [docId, applyFirst, reloadWith, revertTakeUp, dispatch, latest, opts, select],
  );
  const takeUp = useCallback((ref: ObjectRef, ann: Ann) => takeUpWith([ref], [ann], true), [takeUpWith]);
  const takeUpForErasing = useCallback((refs: ObjectRef[], anns: Ann[]) => takeUpWith(refs, anns, false), [takeUpWith]);

  const { takeUp: takeUpRecord, takingUp } = state;
  const edits = state.history.current;
  // Not while a change of the annotation can be redone: the undo that came
  // back to the take-up keeps it, and a second undo leaves it.
  const redoable = state.history.future.length > 0;
  useEffect(() => {
    if (takeUpRecord && takeUpRecord.edits === edits && selected === null && !takingUp && !redoable) void revertTakeUp();
  }, [takeUpRecord, edits, selected, takingUp, redoable, revertTakeUp]);

  return { revertTakeUp, takeUp, takeUpForErasing, replacedBeforeTakeUp };
}
