// The steps between the pending edits and the application: apply them first,
// take the view's reload after a command, and the page undo and redo.
import { useCallback } from "react";
import { applyEdits, listAnnots, listForms, redoPages, undoPages } from "../app/commands";
import type { DocSummary } from "../app/types";
import { translate } from "../i18n";
import { notify, notifyFailure } from "../messages/messages";
import { keepsPages, type AppliedKind, type AppliedStep } from "./applied";
import { writtenEdits } from "./draft";
import type { AppliedAs, EditsCore } from "./editsApi";
import { pageStep, type PageChange } from "./pageOrigins";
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
    const carries = keepsPages(latest().applied.done.at(-1)?.kind);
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
    const carries = keepsPages(latest().applied.undone.at(-1)?.kind);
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

  // `as` names the change the command made, with what it did to the pages;
  // none when it made none (a protected copy written elsewhere).
  const reload = useCallback(
    async (summary: DocSummary, message?: string, as?: AppliedAs) => {
      const kind = typeof as === "string" ? as : as?.kind;
      const pages = typeof as === "string" ? pagesOf(as) : as?.pages;
      const step: AppliedStep = kind === undefined ? null : { kind, ...(pages ? { pages: pageStep(pages, opts.current.doc.pages, summary.pages) } : {}) };
      if (keepsPages(kind)) await reloadCarrying(summary, step);
      else reloadWith(summary, step);
      if (message === undefined) return;
      const action = summary.undo ? { label: translate("undo"), run: () => void pageUndo() } : undefined;
      notify({ code: "info", message }, { docId, action });
    },
    [docId, reloadWith, reloadCarrying, pageUndo, opts],
  );

  const applyFirst = useCallback(async () => {
    const current = latest().history.current;
    if (!isPending(current)) return true;
    if (hasRedaction(current)) {
      notify({ code: "info", message: translate("saveRdFirst") }, { docId });
      return false;
    }
    try {
      const { existing, forms } = opts.current;
      reloadWith(await applyEdits(docId, editPayload(current, existing)), { kind: "edits", wrote: writtenEdits(current, existing, forms) });
      return true;
    } catch (failure) {
      notifyFailure(failure, { docId });
      return false;
    }
  }, [docId, reloadWith, latest, opts]);

  return { reloadWith, pageUndo, pageRedo, reload, applyFirst };
}

// What the changes named by kind alone do to the pages; those that need
// more (which pages, where) say it themselves, else their pages are taken as
// rewritten.
function pagesOf(kind: AppliedKind): PageChange | undefined {
  switch (kind) {
    case "edits":
    case "takeup":
    case "props":
    case "unprotect":
      return undefined;
    case "numbers":
    case "watermark":
    case "qrbill":
      return { op: "drawn" };
    default:
      return { op: "rewritten", pages: [] };
  }
}
