// The steps between the pending edits and the application: apply them first,
// take the view's reload after a command, and the page undo and redo.
import { useCallback } from "react";
import { applyEdits, redoPages, undoPages } from "../app/commands";
import type { DocSummary } from "../app/types";
import { translate } from "../i18n";
import { notify, notifyFailure } from "../messages/messages";
import type { EditsCore } from "./editsApi";
import { editPayload, hasRedaction, isPending } from "./pending";

export function useApplication({ docId, dispatch, latest, opts, select }: EditsCore) {
  // The view after a command changed the document in the application.
  const reloadWith = useCallback(
    (summary: DocSummary) => {
      dispatch({ type: "reloaded" });
      opts.current.onSummary(summary);
      select(null);
    },
    [dispatch, opts, select],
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
  }, [docId, reloadWith, latest, opts]);

  const pageRedo = useCallback(async () => {
    if (isPending(latest().history.current)) return;
    try {
      reloadWith(await redoPages(docId));
      notify({ code: "info", message: translate("opRedone") }, { docId });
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
  }, [docId, reloadWith, latest, opts]);

  return { reloadWith, pageUndo, pageRedo, reload, applyFirst };
}
