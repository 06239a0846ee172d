// The pending edits of one document view with their history, selection,
// dirty flag and draft, and the operations that move them to the application:
// apply first, reload, page undo, take-up, save and save-and-close. Replies
// merge into the state current when they arrive; guards are flags of the view.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { applyEdits, docProps, listAnnots, savePdf, undoPages } from "../app/commands";
import type { Ann, DocSummary, Existing, FormField, ObjectRef } from "../app/types";
import { translate } from "../i18n";
import { notify, notifyFailure } from "../messages/messages";
import { draftKey } from "../settings/format";
import { readStored, removeStored, writeStored } from "../settings/storage";
import { draftDelayMs, draftText, draftsDiscardEvent, parseDraft, restoredEdits, type Draft, type ReplacedAnn } from "./draft";
import { editsReducer, initialEditsState, useLatestReducer } from "./editsState";
import { dirtyFlag, undoChoice } from "./history";
import {
  appendAnns,
  editPayload,
  editTextLine,
  hasRedaction,
  isPending,
  moveAnn,
  noEdits,
  refKey,
  relocatedRefs,
  removeAnn,
  replaceAnn,
  setFieldValue,
  toggleRemoved,
  type PendingEdits,
  type TextLineEdit,
} from "./pending";
import { applyStyleToAnn, type ToolStyle } from "./toolStyle";

export type EditChange = (edits: PendingEdits) => PendingEdits;

export interface PendingEditsOptions {
  doc: DocSummary;
  existing: readonly Existing[];
  forms: readonly FormField[];
  // Hands a new summary of the document to the shell; it raises the view's
  // revision, so pages, thumbnails and listings are fetched again.
  onSummary: (summary: DocSummary) => void;
  onDirty?: (dirty: boolean) => void;
  // Asks the shell to close this document (after a save-and-close).
  onClose?: () => void;
  // A long operation of the view runs: a take-up does not start, a save
  // waits for `idle`, which resolves once the operation has ended.
  busy?: () => boolean;
  idle?: () => Promise<void>;
  // After the page undo: the page count may have shrunk.
  onPagesUndone?: (pageCount: number) => void;
}

export interface PendingEditsApi {
  edits: PendingEdits;
  pending: boolean;
  dirty: boolean;
  selected: number | null;
  select: (index: number | null) => void;
  // The general step: a function of the current state and an optional history key.
  change: (f: EditChange, key?: string) => void;
  add: (...anns: Ann[]) => void;
  move: (index: number, dx: number, dy: number) => void;
  remove: (index: number) => void;
  replace: (index: number, ann: Ann) => void;
  // A style change for the selected pending annotation (the Inspector).
  styleSelected: (change: Partial<ToolStyle>) => void;
  toggleRemoved: (key: string) => void;
  setField: (key: string, value: string) => void;
  editText: (edit: TextLineEdit) => void;
  // After the application wrote the document's own file (a protection over
  // it): the draft moves to the key of the file now on disk.
  followFile: () => void;
  canUndo: boolean;
  canRedo: boolean;
  undo: () => void;
  redo: () => void;
  applyFirst: () => Promise<boolean>;
  reload: (summary: DocSummary, message?: string) => void;
  pageUndo: () => Promise<void>;
  // A saved annotation becomes the one pending edit, selected: `ann` is its
  // converted record, `ref` its object in the file.
  takeUp: (ref: ObjectRef, ann: Ann) => Promise<boolean>;
  // Saved ink converted for the partial eraser; no revert record.
  takeUpForErasing: (refs: ObjectRef[], anns: Ann[]) => Promise<boolean>;
  takingUp: boolean;
  save: (copy: boolean, confirmed?: boolean) => Promise<boolean>;
  saving: boolean;
  // The redaction question of a save in place is open.
  askingRedaction: boolean;
  answerRedaction: (save: boolean) => void;
  draftOffered: boolean;
  restoreDraft: () => void;
  ignoreDraft: () => void;
}

// After a long operation of the view, its reply renders before a save reads the edits.
const afterBusyMs = 50;

export function usePendingEdits(options: PendingEditsOptions): PendingEditsApi {
  const { doc } = options;
  const docId = doc.id;
  const opts = useRef(options);
  opts.current = options;

  const [state, dispatch, latest] = useLatestReducer(editsReducer, initialEditsState);
  const { history, takeUp: takeUpRecord, replaced, saving, takingUp } = state;
  const [selected, setSelected] = useState<number | null>(null);
  const [askingRedaction, setAskingRedaction] = useState(false);

  // The draft belongs to the summary the view was created with, and follows
  // the document to the file it saves over its own.
  const [storageKey, setStorageKey] = useState(() => draftKey(doc));
  const [draft, setDraft] = useState<Draft | null>(() => parseDraft(readStored(storageKey), doc.pages.length));
  // The saved annotations the pending edits stood in for before the latest
  // take-up (what its revert gives back).
  const replacedBeforeTakeUp = useRef<readonly ReplacedAnn[]>([]);

  const edits = history.current;
  const pending = isPending(edits);
  const dirty = dirtyFlag(edits, doc.modified, takeUpRecord);

  const change = useCallback((f: EditChange, key?: string) => dispatch({ type: "change", f, key, at: Date.now() }), [dispatch]);

  const add = useCallback((...anns: Ann[]) => change(appendAnns(...anns)), [change]);
  const move = useCallback((index: number, dx: number, dy: number) => change(moveAnn(index, dx, dy), `move:${index}`), [change]);
  const remove = useCallback(
    (index: number) => {
      setSelected(null);
      change(removeAnn(index));
    },
    [change],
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
  }, [dispatch]);
  const redo = useCallback(() => {
    setSelected(null);
    dispatch({ type: "redo" });
  }, [dispatch]);

  // The view after a command changed the document in the application.
  const reloadWith = useCallback(
    (summary: DocSummary) => {
      dispatch({ type: "reloaded" });
      opts.current.onSummary(summary);
      setSelected(null);
    },
    [dispatch],
  );

  const pageUndo = useCallback(async () => {
    if (isPending(latest().history.current)) {
      notify({ code: "info", message: translate("undoAnnFirst") }, { docId });
      return;
    }
    try {
      const reply = await undoPages(docId);
      reloadWith(reply);
      opts.current.onPagesUndone?.(reply.pages.length);
      notify({ code: "info", message: translate("opUndone") }, { docId });
    } catch (failure) {
      notifyFailure(failure, { docId });
    }
  }, [docId, reloadWith, latest]);

  const reload = useCallback(
    (summary: DocSummary, message?: string) => {
      reloadWith(summary);
      if (message === undefined) return;
      const action = summary.undo ? { label: translate("undo"), run: () => void pageUndo() } : undefined;
      notify({ code: "info", message }, { docId, action });
    },
    [docId, reloadWith, pageUndo],
  );

  const applyFirst = useCallback(async () => {
    const current = latest().history.current;
    if (!isPending(current)) return true;
    if (hasRedaction(current)) {
      notify({ code: "info", message: translate("saveRdFirst") }, { docId });
      return false;
    }
    try {
      reloadWith(await applyEdits(docId, editPayload(current, opts.current.existing)));
      return true;
    } catch (failure) {
      notifyFailure(failure, { docId });
      return false;
    }
  }, [docId, reloadWith, latest]);

  // Leaving an untouched take-up puts the saved annotation back in the file.
  const revertTakeUp = useCallback(async () => {
    dispatch({ type: "takeUp", record: null });
    try {
      const reply = await undoPages(docId);
      opts.current.onSummary(reply);
      dispatch({ type: "replaced", replaced: replacedBeforeTakeUp.current });
      dispatch({ type: "reset" });
      setSelected(null);
    } catch (failure) {
      notifyFailure(failure, { docId });
    }
  }, [docId, dispatch]);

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
        const taken: ReplacedAnn[] = listed.filter((e) => keys.has(refKey(e.oid))).map(({ page, sub, x, y, w, h }) => ({ page, sub, x, y, w, h }));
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
        reloadWith(reply);
        dispatch({ type: "replaced", replaced: [...kept, ...taken] });
        replacedBeforeTakeUp.current = kept;
        const edits: PendingEdits = { anns, removed: [], vals: {}, texts: [] };
        dispatch({ type: "reset", current: edits });
        if (record) {
          setSelected(0);
          if (reply.undo) dispatch({ type: "takeUp", record: { edits, mod } });
        }
        return true;
      } finally {
        dispatch({ type: "takingUp", on: false });
      }
    },
    [docId, applyFirst, reloadWith, revertTakeUp, dispatch, latest],
  );
  const takeUp = useCallback((ref: ObjectRef, ann: Ann) => takeUpWith([ref], [ann], true), [takeUpWith]);
  const takeUpForErasing = useCallback((refs: ObjectRef[], anns: Ann[]) => takeUpWith(refs, anns, false), [takeUpWith]);

  useEffect(() => {
    if (takeUpRecord && takeUpRecord.edits === edits && selected === null && !takingUp) void revertTakeUp();
  }, [takeUpRecord, edits, selected, takingUp, revertTakeUp]);

  const undo = useCallback(() => {
    const choice = undoChoice(latest().history, latest().takeUp, !!opts.current.doc.undo);
    if (choice === "history") historyUndoStep();
    else if (choice === "revert") void revertTakeUp();
    else if (choice === "page") void pageUndo();
  }, [historyUndoStep, revertTakeUp, pageUndo, latest]);

  // The file's fingerprint changed with the write: a draft of later edits must
  // be found under the key the next opening of that file computes.
  const followFile = useCallback(() => {
    docProps(docId).then(
      (props) => {
        if (typeof props.fp === "string" && props.fp !== "") setStorageKey(draftKey({ ...opts.current.doc, fp: props.fp }));
      },
      () => undefined,
    );
  }, [docId]);

  const dirtyRef = useRef(dirty);
  dirtyRef.current = dirty;
  // A save-and-close of the shell runs.
  const closeWaits = useRef(false);
  const save = useCallback(
    async (copy: boolean, confirmed = false): Promise<boolean> => {
      if (latest().saving) return false;
      if (opts.current.busy?.()) {
        dispatch({ type: "saving", on: true });
        await opts.current.idle?.();
        await wait(afterBusyMs);
        dispatch({ type: "saving", on: false });
        return save(copy, confirmed);
      }
      const sent = latest().history.current;
      if (!copy && !dirtyRef.current) return true;
      if (!copy && !confirmed && hasRedaction(sent)) {
        setAskingRedaction(true);
        return false;
      }
      dispatch({ type: "saving", on: true });
      try {
        const reply = await savePdf(docId, editPayload(sent, opts.current.existing), copy);
        if (reply === 0) return false;
        if (reply === 1) {
          notify({ code: "copy_saved", message: "" }, { docId });
          return true;
        }
        dispatch({ type: "saved", sent });
        setSelected(null);
        opts.current.onSummary({ ...opts.current.doc, undo: false, modified: false });
        // a view saved on its way out keeps no draft to follow the file with
        if (!closeWaits.current) followFile();
        notify({ code: "saved", message: "" }, { docId });
        return true;
      } catch (failure) {
        notifyFailure(failure, { docId });
        return false;
      } finally {
        dispatch({ type: "saving", on: false });
      }
    },
    [docId, dispatch, latest, followFile],
  );

  // The shell's save-and-close (closing a dirty tab, quitting).
  const answerRedaction = useCallback(
    (yes: boolean) => {
      setAskingRedaction(false);
      if (yes) void save(false, true);
    },
    [save],
  );
  useEffect(() => {
    const onSaveClose = (event: Event) => {
      if ((event as CustomEvent<number>).detail !== docId) return;
      closeWaits.current = true;
      void save(false).then((saved) => {
        closeWaits.current = false;
        if (saved) opts.current.onClose?.();
        else window.dispatchEvent(new CustomEvent("doc-save-failed", { detail: docId }));
      });
    };
    window.addEventListener("doc-save-close", onSaveClose);
    return () => window.removeEventListener("doc-save-close", onSaveClose);
  }, [docId, save]);

  useEffect(() => opts.current.onDirty?.(dirty), [dirty]);

  // The draft: 800 ms behind the pending edits, kept while a found one is
  // offered and nothing new is pending, removed when the view goes.
  useEffect(() => {
    if (draft !== null && pending) setDraft(null);
  }, [draft, pending]);
  // A stored draft that was not offered stays until the first change.
  const [initialEdits] = useState(edits);
  const touched = useRef(false);
  if (edits !== initialEdits) touched.current = true;
  // Once the user chose to drop the unsaved work, nothing is written again.
  const discarded = useRef(false);
  // An untouched take-up is no change: the file still holds the annotation.
  const untouched = takeUpRecord !== null && takeUpRecord.edits === edits;
  const kept = untouched ? noEdits : edits;
  const keptReplaced = untouched ? replacedBeforeTakeUp.current : replaced;
  useEffect(() => {
    if (draft !== null || !touched.current || discarded.current) return;
    const timer = setTimeout(() => {
      const text = draftText(kept, keptReplaced, Date.now());
      if (text !== null) writeStored(storageKey, text);
      else if (!isPending(kept) && keptReplaced.length === 0) removeStored(storageKey);
    }, draftDelayMs);
    return () => clearTimeout(timer);
  }, [kept, keptReplaced, draft, storageKey]);
  // A key left behind (the view closed, or the document saved under a new
  // fingerprint) goes at once.
  useEffect(() => () => removeStored(storageKey), [storageKey]);
  const keyRef = useRef(storageKey);
  keyRef.current = storageKey;
  useEffect(() => {
    const onDiscard = () => {
      discarded.current = true;
      removeStored(keyRef.current);
    };
    window.addEventListener(draftsDiscardEvent, onDiscard);
    return () => window.removeEventListener(draftsDiscardEvent, onDiscard);
  }, []);

  const restoreDraft = useCallback(() => {
    if (draft === null) return;
    setDraft(null);
    change(() => restoredEdits(draft, opts.current.existing, opts.current.forms));
  }, [draft, change]);
  const ignoreDraft = useCallback(() => {
    setDraft(null);
    touched.current = true;
    removeStored(storageKey);
  }, [storageKey]);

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
      canRedo: history.future.length > 0,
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
      draftOffered: draft !== null,
      restoreDraft,
      ignoreDraft,
    }),
    [edits, pending, dirty, selected, change, add, move, remove, replace, styleSelected, toggle, setField, editText, followFile, history, doc.undo, undo, redo, applyFirst, reload, pageUndo, takeUp, takeUpForErasing, takingUp, save, saving, askingRedaction, answerRedaction, draft, restoreDraft, ignoreDraft],
  );
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
