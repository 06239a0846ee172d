// Closing documents and the window: a dirty tab asks first, a document whose
// engine was lost closes where it is open, and quitting with unsaved changes
// asks, then saves one dirty document after the other.
import { useCallback, useEffect, useState, type RefObject } from "react";
import { closePdf } from "../app/commands";
import { destroyWindow, onCloseRequested } from "../app/window";
import { draftsDiscardEvent } from "../edits/draft";
import { closesDocument, type Message } from "../messages/messages";
import type { TabsAction, TabsState } from "./tabs";

export interface TabClosing {
  dispatch: (action: TabsAction) => void;
  tabsRef: RefObject<TabsState>;
  dismiss: (which?: (message: Message) => boolean) => void;
  messageRef: RefObject<Message | null>;
  closureRef: RefObject<((docId: number) => void) | null>;
}

export function useTabClosing({ dispatch, tabsRef, dismiss, messageRef, closureRef }: TabClosing) {
  const [closeQuestion, setCloseQuestion] = useState<number | null>(null);
  const closeNow = useCallback(
    (id: number) => {
      dismiss((current) => current.docId === id && current.action !== undefined);
      closePdf(id).catch(() => undefined);
      dispatch({ type: "closed", id });
    },
    [dispatch, dismiss],
  );

  const requestClose = useCallback(
    (id: number) => {
      if (tabsRef.current.dirty.includes(id)) setCloseQuestion(id);
      else closeNow(id);
    },
    [closeNow, tabsRef],
  );

  // A document whose engine was lost; the views drop it where it is their partner.
  const [lost, setLost] = useState<{ id: number } | null>(null);
  const loseDocument = useCallback(
    (id: number) => {
      if (tabsRef.current.docs.some((doc) => doc.id === id)) closeNow(id);
      setLost({ id });
    },
    [closeNow, tabsRef],
  );
  closureRef.current = loseDocument;
  // Closing the dialog of an engine failure that closed its document also
  // closes that document's view; a document taken over by a new engine stays.
  const closeMessage = useCallback(() => {
    const current = messageRef.current;
    if (current && closesDocument(current.error) && current.docId !== undefined) loseDocument(current.docId);
    dismiss();
  }, [loseDocument, messageRef, dismiss]);

  return { closeQuestion, setCloseQuestion, closeNow, requestClose, lost, closeMessage };
}

export function useQuitting(dispatch: (action: TabsAction) => void, tabsRef: RefObject<TabsState>, dirty: readonly number[]) {
  const [quitQuestion, setQuitQuestion] = useState(false);
  const [savingAll, setSavingAll] = useState(false);

  // Each view knows the key its draft is stored under (the summaries the
  // shell holds change with every edit).
  const removeDrafts = useCallback(() => {
    window.dispatchEvent(new Event(draftsDiscardEvent));
  }, []);

  useEffect(
    () =>
      onCloseRequested(() => {
        if (tabsRef.current.dirty.length > 0) return setQuitQuestion(true);
        // A draft written just before its edits were undone goes too.
        removeDrafts();
        destroyWindow();
      }),
    [tabsRef, removeDrafts],
  );

  // Saving everything before quitting: one dirty document after the other.
  useEffect(() => {
    if (!savingAll) return;
    if (dirty.length === 0) {
      removeDrafts();
      destroyWindow();
      return;
    }
    const id = dirty[0];
    dispatch({ type: "activate", id, leaveHome: true });
    const timer = window.setTimeout(() => window.dispatchEvent(new CustomEvent("doc-save-close", { detail: id })), 80);
    return () => window.clearTimeout(timer);
  }, [savingAll, dirty, dispatch, removeDrafts]);
  useEffect(() => {
    const onFailed = () => setSavingAll(false);
    window.addEventListener("doc-save-failed", onFailed);
    return () => window.removeEventListener("doc-save-failed", onFailed);
  }, []);

  const saveAll = useCallback(() => {
    setQuitQuestion(false);
    setSavingAll(true);
  }, []);
  const discardAll = useCallback(() => {
    removeDrafts();
    destroyWindow();
  }, [removeDrafts]);
  const cancelQuit = useCallback(() => setQuitQuestion(false), []);
  return { quitQuestion, saveAll, discardAll, cancelQuit };
}
