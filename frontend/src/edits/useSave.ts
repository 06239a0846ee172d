// Saving the pending edits: in place or as a copy, after the view's long
// operation has landed, with the questions of a save in place (into a signed
// file, with redactions), and the shell's save-and-close.
import { useCallback, useEffect, useRef, useState } from "react";
import { savePdf } from "../app/commands";
import { copyName } from "../document/proposedNames";
import { notify, notifyFailure } from "../messages/messages";
import type { EditsCore } from "./editsApi";
import { editPayload, hasRedaction, isPending } from "./pending";

// After a long operation of the view, its reply renders before a save reads the edits.
const afterBusyMs = 50;

// What the user agreed to for the save under way.
export interface SaveConfirmed {
  signatures?: boolean;
  redaction?: boolean;
}

// The answers to the question before saving into a signed file.
export type SignaturesAnswer = "copy" | "save" | "cancel";

export function useSave(core: EditsCore, dirty: boolean, followFile: () => void) {
  const { docId, dispatch, latest, opts, select } = core;
  const [asking, setAsking] = useState<"signatures" | "redaction" | null>(null);
  // The answers given so far, kept while a question is open.
  const agreed = useRef<SaveConfirmed>({});
  const dirtyRef = useRef(dirty);
  dirtyRef.current = dirty;
  // A save-and-close of the shell runs.
  const closeWaits = useRef(false);
  const save = useCallback(
    async (copy: boolean, confirmed: SaveConfirmed = {}): Promise<boolean> => {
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
      // A protected file takes no changes (nor a copy of it with them): they
      // stay pending until its protection is off. Said before any dialog.
      if (opts.current.doc.locked && isPending(sent)) {
        notify({ code: "unsupported", reason: "protected", message: "" }, { docId });
        return false;
      }
      // Writing the file anew breaks its signatures: a copy keeps them.
      if (!copy && !confirmed.signatures && opts.current.doc.signatures) {
        agreed.current = confirmed;
        setAsking("signatures");
        return false;
      }
      if (!copy && !confirmed.redaction && hasRedaction(sent)) {
        agreed.current = confirmed;
        setAsking("redaction");
        return false;
      }
      dispatch({ type: "saving", on: true });
      try {
        const reply = await savePdf(docId, editPayload(sent, opts.current.existing), copy, copy ? copyName(opts.current.doc.name) : undefined);
        if (reply === 0) return false;
        // 3 and 4: a word under a redaction zone could not be read, and may
        // remain elsewhere in the file.
        const unread = reply === 3 || reply === 4 ? { reason: "unread" } : {};
        if (reply === 1 || reply === 3) {
          notify({ code: "copy_saved", message: "", ...unread }, { docId });
          return true;
        }
        dispatch({ type: "saved", sent });
        select(null);
        // the file was written anew: whatever signed it signs it no more
        opts.current.onSummary({ ...opts.current.doc, undo: false, modified: false, signatures: false });
        // a view saved on its way out keeps no draft to follow the file with
        if (!closeWaits.current) followFile();
        notify({ code: "saved", message: "", ...unread }, { docId });
        return true;
      } catch (failure) {
        notifyFailure(failure, { docId });
        return false;
      } finally {
        dispatch({ type: "saving", on: false });
      }
    },
    [docId, dispatch, latest, followFile, opts, select],
  );

  const answerRedaction = useCallback(
    (yes: boolean) => {
      setAsking(null);
      if (yes) void save(false, { ...agreed.current, redaction: true });
    },
    [save],
  );
  const answerSignatures = useCallback(
    (answer: SignaturesAnswer) => {
      setAsking(null);
      if (answer === "copy") void save(true);
      else if (answer === "save") void save(false, { ...agreed.current, signatures: true });
    },
    [save],
  );
  // The shell's save-and-close (closing a dirty tab, quitting).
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
  }, [docId, save, opts]);

  return { save, askingRedaction: asking === "redaction", answerRedaction, askingSignatures: asking === "signatures", answerSignatures };
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
