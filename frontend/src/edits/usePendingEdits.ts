// The pending edits of one document view with their history, selection,
// dirty flag and draft, and the operations that move them to the application:
// apply first, reload, page undo, take-up, save and save-and-close. Replies
// merge into the state current when they arrive; guards are flags of the view.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Ann } from "../app/types";
import type { EditChange, EditsCore, PendingEditsApi, PendingEditsOptions } from "./editsApi";
import { editsReducer, initialEditsState, useLatestReducer, type EditsAction } from "./editsState";
import { changeTime, dirtyFlag, undoChoice } from "./history";
import { keyWait } from "./keyWait";
import { appendAnns, editTextLine, isPending, moveAnn, removeAnn, replaceAnn, setFieldValue, toggleRemoved, type TextLineEdit } from "./pending";
import { keepsPages } from "./applied";
import { applyStyleToAnn, type ToolStyle } from "./toolStyle";
import { useApplication } from "./useApplication";
import { useEditsDraft } from "./useEditsDraft";
import { useSave } from "./useSave";
import { useTakeUp } from "./useTakeUp";


export function usePendingEdits(options: PendingEditsOptions): PendingEditsApi {
  const { doc } = options;
  const docId = doc.id;
  const opts = useRef(options);
  opts.current = options;

  const [state, dispatch, latest] = useLatestReducer(editsReducer, initialEditsState);
  const { history, takeUp: takeUpRecord, saving, takingUp } = state;
  const [selected, setSelected] = useState<number | null>(null);
  const core: EditsCore = { docId, dispatch, latest, opts, select: setSelected };

  const edits = history.current;
  const pending = isPending(edits);
  const dirty = dirtyFlag(edits, doc.modified, takeUpRecord);

  const steps = useEditSteps(dispatch, setSelected, selected);
  const { change, historyUndoStep, historyRedoStep } = steps;
  const { reloadWith, pageUndo, pageRedo, reload, applyFirst } = useApplication(core);
  const { revertTakeUp, takeUp, takeUpForErasing, replacedBeforeTakeUp } = useTakeUp(core, state, selected, { applyFirst, reloadWith });

  const undo = useCallback(() => {
    const choice = undoChoice(latest().history, latest().takeUp, !!opts.current.doc.undo);
    if (choice === "history") historyUndoStep();
    else if (choice === "revert") void revertTakeUp();
    else if (choice === "page") void pageUndo();
  }, [historyUndoStep, revertTakeUp, pageUndo, latest]);

  // The history's own steps first: a change undone in the application
  // cleared the history, and one made since makes its redo wait, unless the
  // redo keeps every page where it was (the protection taken off again).
  const canRedo = history.future.length > 0 || (!!doc.redo && (!pending || keepsPages(state.applied.undone.at(-1)?.kind)));
  const redo = useCallback(() => {
    if (latest().history.future.length > 0) historyRedoStep();
    else if (opts.current.doc.redo) void pageRedo();
  }, [historyRedoStep, pageRedo, latest]);

  const { followFile, draftOffer, restoreDraft, ignoreDraft } = useEditsDraft(doc, core, state, change, replacedBeforeTakeUp);
  const { save, askingRedaction, answerRedaction, askingSignatures, answerSignatures } = useSave(core, dirty, followFile);

  useEffect(() => opts.current.onDirty?.(dirty), [dirty]);

  const { add, move, remove, replace, styleSelected, toggle, setField, editText } = steps;
  return useMemo(
    () => ({
      edits,
      pending,
      dirty,
      selected,
      select: setSelected,
      change,
      add,
      move,
      remove,
      replace,
      styleSelected,
      toggleRemoved: toggle,
      setField,
      editText,
      followFile,
      canUndo: history.past.length > 0 || !!doc.undo,
      canRedo,
      undo,
      redo,
      applyFirst,
      reload,
      pageUndo,
      takeUp,
      takeUpForErasing,
      takingUp,
      save,
      saving,
      askingRedaction,
      answerRedaction,
      askingSignatures,
      answerSignatures,
      draftOffer,
      restoreDraft,
      ignoreDraft,
    }),
    [edits, pending, dirty, selected, change, add, move, remove, replace, styleSelected, toggle, setField, editText, followFile, history, doc.undo, canRedo, undo, redo, applyFirst, reload, pageUndo, takeUp, takeUpForErasing, takingUp, save, saving, askingRedaction, answerRedaction, askingSignatures, answerSignatures, draftOffer, restoreDraft, ignoreDraft],
  );
}

// The steps that stay in the view: changes of the pending edits, the history's
// own undo and redo. A removal or a history step drops the selection.
function useEditSteps(dispatch: (action: EditsAction) => void, setSelected: (index: number | null) => void, selected: number | null) {
  const change = useCallback((f: EditChange, key?: string) => dispatch({ type: "change", f, key, at: changeTime(Date.now(), keyWait()) }), [dispatch]);

  const add = useCallback((...anns: Ann[]) => change(appendAnns(...anns)), [change]);
  const move = useCallback((index: number, dx: number, dy: number) => change(moveAnn(index, dx, dy), `move:${index}`), [change]);
  const remove = useCallback(
    (index: number) => {
      setSelected(null);
      change(removeAnn(index));
    },
    [change, setSelected],
  );
  const replace = useCallback((index: number, ann: Ann) => change(replaceAnn(index, ann)), [change]);
  const selectedRef = useRef(selected);
  selectedRef.current = selected;
  const styleSelected = useCallback(
    (style: Partial<ToolStyle>) => {
      const index = selectedRef.current;
      if (index === null) return;
      change((state) => (index in state.anns ? replaceAnn(index, applyStyleToAnn(state.anns[index], style))(state) : state), `style:${index}`);
    },
    [change],
  );
  const toggle = useCallback((key: string) => change(toggleRemoved(key)), [change]);
  const setField = useCallback((key: string, value: string) => change(setFieldValue(key, value), `field:${key}`), [change]);
  const editText = useCallback((edit: TextLineEdit) => change(editTextLine(edit)), [change]);

  const historyUndoStep = useCallback(() => {
    setSelected(null);
    dispatch({ type: "undo" });
  }, [dispatch, setSelected]);
  const historyRedoStep = useCallback(() => {
    setSelected(null);
    dispatch({ type: "redo" });
  }, [dispatch, setSelected]);

  return { change, add, move, remove, replace, styleSelected, toggle, setField, editText, historyUndoStep, historyRedoStep };
}
