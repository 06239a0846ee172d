// The document view's QR-bill tool: the dialog, and adding the payment part
// as an edit step of the document.
import { useCallback, useState, type ReactNode } from "react";
import { qrbillAdd, type BillPlace, type Language } from "../app/commands";
import type { Bill } from "../app/types";
import type { PendingEditsApi } from "../edits/editsApi";
import { translate } from "../i18n";
import { normalizeError, notify, type ErrorRecord } from "../messages/messages";
import { useBillDraft } from "./BillForm";
import { QrBillDialog } from "./QrBillDialog";

export interface QrBillToolOptions {
  docId: number;
  page: number;
  edits: PendingEditsApi;
  goto: (index: number) => void;
}

export interface QrBillTool {
  act: (id: string) => boolean;
  busy: boolean;
  dialogs: ReactNode;
}

const scrollDelayMs = 300;

const isBottomTaken = (error: ErrorRecord) => error.code === "unsupported" && error.reason === "covers";

export function useQrBillTool({ docId, page, edits, goto }: QrBillToolOptions): QrBillTool {
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const close = useCallback(() => setOpen(false), []);
  const draft = useBillDraft();

  const add = async (bill: Bill, lang: Language, place: BillPlace, at: number) => {
    setOpen(false);
    if (!(await edits.applyFirst())) return;
    setBusy(true);
    try {
      const summary = await qrbillAdd(docId, bill, lang, place, at);
      void edits.reload(summary, translate("qrAdded"), "qrbill");
      if (place === "new") setTimeout(() => goto(summary.pages.length - 1), scrollDelayMs);
    } catch (failure) {
      // The bottom of the page shows something the bill would cover: said,
      // with the new page at the end offered instead.
      const error = normalizeError(failure);
      const onNewPage = place === "bottom" && isBottomTaken(error);
      notify(error, onNewPage ? { docId, action: { label: translate("qrToNewPage"), run: () => void add(bill, lang, "new", at) } } : { docId });
    } finally {
      setBusy(false);
    }
  };

  const act = (id: string) => {
    if (id !== "qrBill") return false;
    if (!busy) setOpen(true);
    return true;
  };

  const dialogs = open ? <QrBillDialog docId={docId} page={page} draft={draft} onAdd={(bill, lang, place, at) => void add(bill, lang, place, at)} onClose={close} /> : null;
  return { act, busy, dialogs };
}
