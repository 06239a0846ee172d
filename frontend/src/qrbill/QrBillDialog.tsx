// The QR-bill dialog: the bills printed in the document with their problems
// and the warnings against redirected payments (Check), and a form for a new
// payment part checked by the application while it is typed (Create).
import { useCallback, useEffect, useState, type FormEvent } from "react";
import { qrbillCheck, qrbillRead, type BillPlace, type Language } from "../app/commands";
import type { Bill, Found, Issue } from "../app/types";
import { translate } from "../i18n";
import { notifyFailure } from "../messages/messages";
import { Dialog } from "../shell/Dialog";
import { BillFields, type BillDraft } from "./BillForm";
import { FoundCard } from "./FoundCard";
import { effectiveBill, rememberedKey, reusedForm } from "./qrbill";
import "./qrbill.css";

export interface QrBillDialogProps {
  docId: number;
  page: number;
  onAdd: (bill: Bill, lang: Language, place: BillPlace, page: number) => void;
  onClose: () => void;
  // the document's draft: what the user typed outlives the dialog
  draft: BillDraft;
}

type Tab = "read" | "create";

const checkDelayMs = 200;

// The bills the application reads in the document as the dialog opens (none
// when it fails); `onNone` runs when there are none.
function useFoundBills(docId: number, onNone: () => void) {
  const [found, setFound] = useState<Found[] | null>(null);
  useEffect(() => {
    let current = true;
    qrbillRead(docId, []).then(
      (list) => {
        if (!current) return;
        setFound(list);
        if (list.length === 0) onNone();
      },
      (failure) => {
        if (!current) return;
        notifyFailure(failure, { docId });
        setFound([]);
      },
    );
    return () => {
      current = false;
    };
  }, [docId, onNone]);
  return found;
}

// The bill the form makes, and the application's issues with it, asked for
// once typing pauses while the form is shown.
function useBillCheck(form: Bill, withPayer: boolean, shown: boolean) {
  const [issues, setIssues] = useState<Issue[]>([]);
  const bill = effectiveBill(form, withPayer);
  const billText = JSON.stringify(bill);
  useEffect(() => {
    if (!shown) return;
    // Checks may answer out of order on a busy machine: only the answer for
    // the bill as it stands counts, or a stale error would keep Add disabled.
    let current = true;
    const timer = setTimeout(() => {
      qrbillCheck(JSON.parse(billText) as Bill).then(
        (found) => {
          if (current) setIssues(found);
        },
        () => undefined,
      );
    }, checkDelayMs);
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [billText, withPayer, shown]);
  return { bill, issues };
}

export function QrBillDialog(props: QrBillDialogProps) {
  const { docId, onClose } = props;
  const [tab, setTab] = useState<Tab>("read");
  const showCreate = useCallback(() => setTab("create"), []);
  const found = useFoundBills(docId, showCreate);
  const { draft } = props;
  const { bill, issues } = useBillCheck(draft.form, draft.withPayer, tab === "create");
  const canAdd = !issues.some((issue) => issue.error) && draft.form.iban.trim() !== "";

  const reuse = (from: Bill) => {
    draft.setForm(reusedForm(from));
    setTab("create");
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!canAdd) return;
    try {
      localStorage.setItem(rememberedKey, JSON.stringify({ iban: bill.iban, creditor: bill.creditor }));
    } catch {
      // Not remembering the creditor never stops the bill.
    }
    props.onAdd(bill, draft.lang, draft.place, props.page);
  };

  const tabs = (
    <div className="segmented qr-tabs">
      <button type="button" data-qr-tab="read" aria-pressed={tab === "read"} onClick={() => setTab("read")}>
        {translate("qrRead")}
        {found && found.length > 0 ? ` (${found.length})` : ""}
      </button>
      <button type="button" data-qr-tab="create" aria-pressed={tab === "create"} onClick={() => setTab("create")}>
        {translate("qrCreate")}
      </button>
    </div>
  );

  const closeButton = (
    <button type="button" data-cancel="" onClick={onClose}>
      {translate("close")}
    </button>
  );

  if (tab === "read") {
    return (
      <Dialog title={translate("qrBill")} className="qr-dialog wide">
        {tabs}
        <div className="qr-body">
          {found === null && <p>{translate("qrSearching")}</p>}
          {found !== null && found.length === 0 && <p>{translate("qrNone")}</p>}
          {found?.map((item, index) => <FoundCard key={index} found={item} onReuse={reuse} />)}
        </div>
        <div className="dialog-buttons">{closeButton}</div>
      </Dialog>
    );
  }

  return (
    <Dialog title={translate("qrBill")} className="qr-dialog wide">
      {tabs}
      <form className="qr-form" onSubmit={submit}>
        <BillFields draft={draft} issues={issues} page={props.page} />
        {/* outside the scrolling fields: always in view */}
        <div className="dialog-buttons">
          {closeButton}
          <button type="submit" className="primary" data-qr="add" disabled={!canAdd}>
            {translate("qrAdd")}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
