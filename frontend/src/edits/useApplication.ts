// The steps between the pending edits and the application: apply them first,
// take the view's reload after a command, and the page undo and redo.
import { useCallback } from "react";
import { applyEdits, listAnnots, listForms, redoPages, undoPages } from "../app/commands";
import type { DocSummary } from "../app/types";
import { translate } from "../i18n";
import { notify, notifyFailure } from "../messages/messages";
import { keepsPages, type AppliedKind, type AppliedStep } from "./applied";
import type { EditsCore } from "./editsApi";
import { carriedEdits, editPayload, hasRedaction, isPending, noEdits, type PendingEdits } from "./pending";

export function useApplication({ docId, dispatch, latest, opts, select }: EditsCore) {
  // The view after a command changed the document in the application.
  const reloadWith = useCallback(
    (summary: DocSummary, step: AppliedStep) => {
      dispatch({ type: "reloaded", step, summary });
      opts.current.onSummary(summary);
      select(null);
    },
    [dispatch, opts, select],
  );

  // A change that keeps every page where it was (the protection taken off,
  // or that undone and redone) leaves the pending edits pending: the saved
  // annotations and fields they name are found again in the rewritten file.
  const reloadCarrying = useCallback(
    async (summary: DocSummary, step: AppliedStep) => {
      const before = { existing: opts.current.existing, forms: opts.current.forms };
      let carried: PendingEdits = noEdits;
      if (isPending(latest().history.current)) {
        try {
          const [existing, forms] = await Promise.all([listAnnots(docId), listForms(docId)]);
          carried = carriedEdits(latest().history.current, before, { existing, forms });
        } catch {
          // Without the new listings, only what names no saved object is safe to keep.
          const { anns, texts } = latest().history.current;
          carried = { ...noEdits, anns, texts };
        }
      }
      reloadWith(summary, step);
      if (isPending(carried)) dispatch({ type: "reset", current: carried });
    },
    [docId, dispatch, latest, opts, reloadWith],
  );

  const pageUndo = useCallback(async () => {
    const carries = keepsPages(latest().applied.done.at(-1));
    if (isPending(latest().history.current) && !carries) {
      notify({ code: "info", message: translate("undoAnnFirst") }, { docId });
      return;
    }
    try {
      const reply = await undoPages(docId);
      const step: AppliedStep = { undo: true, redo: true };
      if (carries) await reloadCarrying(reply, step);
      else reloadWith(reply, step);
      opts.current.onPagesUndone?.(reply.pages.length);
      notify({ code: "info", message: translate("opUndone") }, { docId });
    } catch (failure) {
      notifyFailure(failure, { docId });
    }
  }, [docId, reloadWith, reloadCarrying, latest, opts]);

  const pageRedo = useCallback(async () => {
    const carries = keepsPages(latest().applied.undone.at(-1));
    if (isPending(latest().history.current) && !carries) return;
    try {
      const reply = await redoPages(docId);
      if (carries) await reloadCarrying(reply, { redo: true });
      else reloadWith(reply, { redo: true });
      notify({ code: "info", message: translate("opRedone") }, { docId });
    } catch (failure) {
      notifyFailure(failure, { docId });
    }
  }, [docId, reloadWith, reloadCarrying, latest]);

  // `kind` names the change the command made; none when it made none (a
  // protected copy written elsewhere).
  const reload = useCallback(
    async (summary: DocSummary, message?: string, kind?: AppliedKind) => {
      const step = kind === undefined ? null : { kind };
      if (keepsPages(kind)) await reloadCarrying(summary, step);
      else reloadWith(summary, step);
      if (message === undefined) return;
      const action = summary.undo ? { label: translate("undo"), run: () => void pageUndo() } : undefined;
      notify({ code: "info", message }, { docId, action });
    },
    [docId, reloadWith, reloadCarrying, pageUndo],
  );

  const applyFirst = useCallback(async () => {
    const current = latest().history.current;
    if (!isPending(current)) return true;
    if (hasRedaction(current)) {
      notify({ code: "info", message: translate("saveRdFirst") }, { docId });
      return false;
    }
    try {
      reloadWith(await applyEdits(docId, editPayload(current, opts.current.existing)), { kind: "edits" });
      return true;
    } catch (failure) {
      notifyFailure(failure, { docId });
      return false;
    }
  }, [docId, reloadWith, latest, opts]);

  return { reloadWith, pageUndo, pageRedo, reload, applyFirst };
}
