// Opening documents from the shell: the open dialog, recent files, folder
// hits, created files and password retries, new PDFs, and what comes from outside the page
// (launch files, drops, second starts). A protected file asks for its
// password whichever way it came.
import { useCallback, useState } from "react";
import { newPdf, openPdf } from "../app/commands";
import type { NewPdfRequest } from "../app/types";
import { normalizeError, type ErrorRecord, type Message } from "../messages/messages";
import { queuedPassword, withoutPassword } from "./passwordQueue";
import type { OpenDoc, TabsAction } from "./tabs";

export interface OpenRequest {
  password?: string;
  retry?: boolean;
  // the protected file a retry is for
  name?: string;
  found?: number;
  recent?: number;
  // a file a command created
  out?: number;
  page?: number;
}

const passwordCodes = new Set(["password_required", "bad_password"]);

export function useOpening(dispatch: (action: TabsAction) => void, report: (message: Message) => void) {
  const [opening, setOpening] = useState(false);
  // Protected files waiting for their password; the dialog asks for the first.
  const [passwords, setPasswords] = useState<ErrorRecord[]>([]);
  const passwordAsk = passwords[0] ?? null;

  const opened = useCallback(
    (doc: OpenDoc) => {
      dispatch({ type: "opened", doc });
      setPasswords((queue) => withoutPassword(queue, doc.name));
    },
    [dispatch],
  );

  const askPassword = useCallback((error: ErrorRecord) => setPasswords((queue) => queuedPassword(queue, error)), []);

  const openFailure = useCallback(
    (error: ErrorRecord) => {
      dispatch({ type: "openEnded", name: error.name });
      // The file asked for is shown, even from the home screen over its own tab.
      if (error.code === "already_open" && typeof error.doc === "number") {
        dispatch({ type: "activate", id: error.doc, leaveHome: true });
        return;
      }
      if (passwordCodes.has(error.code)) askPassword(error);
      else report({ error });
    },
    [dispatch, report, askPassword],
  );

  const openFlow = useCallback(
    async (request: OpenRequest = {}) => {
      setOpening(true);
      try {
        const doc = await openPdf({
          password: request.password ?? null,
          retry: request.retry ?? false,
          ...(request.name === undefined ? {} : { name: request.name }),
          found: request.found ?? null,
          recent: request.recent ?? null,
          out: request.out ?? null,
        });
        if (doc) opened(request.page === undefined ? doc : { ...doc, page: request.page });
      } catch (failure) {
        const error = normalizeError(failure);
        // A wrong password keeps the name of the file it was for.
        const name = request.retry ? request.name : undefined;
        openFailure(name === undefined || error.name !== undefined ? error : { ...error, name });
      } finally {
        setOpening(false);
      }
    },
    [opened, openFailure],
  );

  const createPdf = useCallback(
    async (request: NewPdfRequest) => {
      setOpening(true);
      try {
        const doc = await newPdf(request);
        if (doc) opened(doc);
      } catch (failure) {
        report({ error: normalizeError(failure) });
      } finally {
        setOpening(false);
      }
    },
    [opened, report],
  );

  const cancelPassword = useCallback(() => setPasswords((queue) => queue.slice(1)), []);

  return { opening, passwordAsk, cancelPassword, opened, openFailure, openFlow, createPdf };
}
