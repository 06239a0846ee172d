// The document view's privacy and protection tools: the privacy dialog with
// its cleaning, redaction of hidden text and earlier versions, the protect
// dialog, and removing the protection.
import { useCallback, useState, type ReactNode } from "react";
import { protectPdf, sanitizePdf, savePreviousVersion, unprotectPdf } from "../app/commands";
import type { Hit } from "../app/types";
import type { PendingEditsApi } from "../edits/editsApi";
import { translate } from "../i18n";
import { notify, notifyFailure } from "../messages/messages";
import { confirmCreated } from "../messages/created";
import { PrivacyDialog } from "./PrivacyDialog";
import { ProtectDialog } from "./ProtectDialog";
import { redactionZones, type CleaningCode } from "./privacy";

export interface PrivacyToolsOptions {
  docId: number;
  edits: PendingEditsApi;
  // the redaction mode of the tool style
  redactionMode: string;
  // switches to the edit tab with the redaction tool chosen
  onRedactionTool: () => void;
}

export interface PrivacyTools {
  // Handles a ribbon button of these tools; false for any other id.
  act: (id: string) => boolean;
  busy: boolean;
  dialogs: ReactNode;
}

export function usePrivacyTools({ docId, edits, redactionMode, onRedactionTool }: PrivacyToolsOptions): PrivacyTools {
  const [open, setOpen] = useState<"privacy" | "protect" | null>(null);
  const [busy, setBusy] = useState(false);
  const close = useCallback(() => setOpen(null), []);

  const clean = async (codes: CleaningCode[]) => {
    setOpen(null);
    if (!(await edits.applyFirst())) return;
    setBusy(true);
    try {
      await edits.reload(await sanitizePdf(docId, codes), translate("pvCleaned"), "clean");
    } catch (failure) {
      notifyFailure(failure, { docId });
    } finally {
      setBusy(false);
    }
  };

  const redact = (entries: Hit[]) => {
    setOpen(null);
    edits.add(...redactionZones(entries, redactionMode));
    onRedactionTool();
    notify({ code: "info", message: translate("pvRedactAdded", { n: entries.length }) }, { docId });
  };

  const protect = async (user: string, owner: string) => {
    setOpen(null);
    if (!(await edits.applyFirst())) return;
    setBusy(true);
    try {
      const summary = await protectPdf(docId, user, owner);
      if (summary) await edits.reload(summary, translate(summary.locked ? "protectedHere" : "protectedCopy"));
      // Protected in place: the document's own file was written.
      if (summary?.locked) edits.followFile();
    } catch (failure) {
      notifyFailure(failure, { docId });
    } finally {
      setBusy(false);
    }
  };

  // No dialog and no applying first (a protected file takes none): the
  // protection comes off the file as the engine holds it, and what is pending
  // stays pending, to be saved now.
  const unprotect = async () => {
    setBusy(true);
    try {
      await edits.reload(await unprotectPdf(docId), translate("unprotected"), "unprotect");
    } catch (failure) {
      notifyFailure(failure, { docId });
    } finally {
      setBusy(false);
    }
  };

  const act = (id: string) => {
    if (busy && (id === "pvBtn" || id === "protect" || id === "unprotect")) return true;
    if (id === "pvBtn") setOpen("privacy");
    else if (id === "protect") setOpen("protect");
    else if (id === "unprotect") void unprotect();
    else return false;
    return true;
  };

  let dialogs: ReactNode = null;
  if (open === "privacy")
    dialogs = <PrivacyDialog docId={docId} onClean={(codes) => void clean(codes)} onRedact={redact} onPrev={(end) => void confirmCreated(savePreviousVersion(docId, end, translate("fn_previous")))} onClose={close} />;
  else if (open === "protect") dialogs = <ProtectDialog onProtect={(user, owner) => void protect(user, owner)} onCancel={close} />;
  return { act, busy, dialogs };
}
