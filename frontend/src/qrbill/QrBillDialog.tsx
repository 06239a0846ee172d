// The QR-bill dialog: the bills printed in the document with their problems
// and the warnings against redirected payments (Check), and a form for a new
// payment part checked by the application while it is typed (Create).
import { useEffect, useRef, useState, type FormEvent } from "react";
import { AlertTriangle, ShieldAlert, ShieldCheck } from "lucide-react";
import { qrbillCheck, qrbillRead, qrbillReference, type BillPlace, type Language } from "../app/commands";
import type { Address, Bill, Found, Issue } from "../app/types";
import { currentLanguage, translate, type Key } from "../i18n";
import { notify, notifyFailure } from "../messages/messages";
import { readStored } from "../settings/storage";
import { Dialog } from "../shell/Dialog";
import { effectiveBill, emptyBill, formatIban, formatReference, isQrIban, issueText, parseRemembered, rememberedKey, swissAmount } from "./qrbill";
import "./qrbill.css";

export interface QrBillDialogProps {
  docId: number;
  page: number;
  onAdd: (bill: Bill, lang: Language, place: BillPlace, page: number) => void;
  onClose: () => void;
}

const checkDelayMs = 200;

function initialForm(): Bill {
  const bill = emptyBill();
  const remembered = parseRemembered(readStored(rememberedKey));
  return remembered ? { ...bill, iban: remembered.iban, creditor: remembered.creditor } : bill;
}

function initialLang(): Language {
  const ui = currentLanguage();
  return ui === "fr" || ui === "de" || ui === "it" ? ui : "en";
}

const placeAndTown = (a: Address) => `${a.postcode} ${a.town}`.trim();

function IssueLines(props: { issues: Issue[] }) {
  return (
    <ul className="qr-issues">
      {props.issues.map((issue, index) => (
        <li key={index} className={issue.error ? "qr-warn" : "qr-muted"}>
          {issueText(issue)}
        </li>
      ))}
    </ul>
  );
}

function FoundCard(props: { found: Found; onReuse: (bill: Bill) => void }) {
  const { found } = props;
  const bill = found.bill;
  if (!bill) return <div className="qr-card qr-other">{translate("qrOther", { p: found.page + 1 })}</div>;
  const blocking = found.issues.filter((issue) => issue.error).length;
  const red = blocking > 0 || found.iban_in_text === false;
  const copy = (text: string) =>
    navigator.clipboard?.writeText(text).then(
      () => notify({ code: "info", message: translate("copied") }),
      () => undefined,
    );
  const payTo = [bill.creditor.name, placeAndTown(bill.creditor)].filter((part) => part !== "").join(", ");
  const payBy = [bill.debtor.name, placeAndTown(bill.debtor)].filter((part) => part !== "").join(", ");
  return (
    <div className={`qr-card ${red ? "qr-bad" : "qr-good"}`} data-qr-found={found.page}>
      <div className="qr-head">
        {blocking > 0 ? <ShieldAlert size={16} className="qr-warn" /> : <ShieldCheck size={16} className="qr-ok" />}
        <span>
          {blocking > 0 ? translate("qrInvalid", { n: blocking }) : translate("qrValid")} · {translate("pageN", { n: found.page + 1 })}
        </span>
      </div>
      <dl>
        <dt>{translate("qrf_iban")}</dt>
        <dd>
          {formatIban(bill.iban)}
          {isQrIban(bill.iban) ? " · QR-IBAN" : ""}
        </dd>
        <dt>{translate("qrPayTo")}</dt>
        <dd>{payTo}</dd>
        <dt>{translate("qrf_amount")}</dt>
        <dd>{bill.amount.trim() === "" ? translate("qrNoAmount") : `${bill.currency} ${swissAmount(bill.amount)}`}</dd>
        {bill.reference !== "" && (
          <>
            <dt>{translate("qrf_reference")}</dt>
            <dd>{formatReference(bill.ref_type, bill.reference)}</dd>
          </>
        )}
        {bill.message !== "" && (
          <>
            <dt>{translate("qrf_message")}</dt>
            <dd>{bill.message}</dd>
          </>
        )}
        {bill.debtor.name !== "" && (
          <>
            <dt>{translate("qrPayBy")}</dt>
            <dd>{payBy}</dd>
          </>
        )}
      </dl>
      {found.iban_in_text === false && (
        <p className="qr-warn">
          <AlertTriangle size={14} /> {translate("qrIbanMismatch")}
        </p>
      )}
      {found.amount_in_text === false && (
        <p className="qr-warn">
          <AlertTriangle size={14} /> {translate("qrAmountMismatch")}
        </p>
      )}
      <IssueLines issues={found.issues} />
      <div className="qr-actions">
        <button type="button" onClick={() => void copy(bill.iban)}>
          {translate("qrCopyIban")}
        </button>
        <button type="button" onClick={() => void copy(found.payload)}>
          {translate("qrCopyData")}
        </button>
        <button type="button" onClick={() => props.onReuse(bill)}>
          {translate("qrReuse")}
        </button>
      </div>
    </div>
  );
}

type AddressKey = "name" | "street" | "number" | "postcode" | "town" | "country";
// `width`: the field's share of its row.
const addressRows: { key: AddressKey; max: number; width: number }[][] = [
  [{ key: "name", max: 70, width: 360 }],
  [
    { key: "street", max: 70, width: 280 },
    { key: "number", max: 16, width: 72 },
  ],
  [
    { key: "postcode", max: 16, width: 72 },
    { key: "town", max: 35, width: 230 },
    { key: "country", max: 2, width: 46 },
  ],
];

function AddressFields(props: { group: Key; value: Address; onChange: (value: Address) => void; prefix: string }) {
  return (
    <>
      {addressRows.map((row, index) => (
        <div className="qr-row" key={index}>
          {row.map(({ key, max, width }) => (
            <input
              key={key}
              data-qr={`${props.prefix}.${key}`}
              style={{ flex: `${width} 1 0` }}
              maxLength={max}
              placeholder={translate(`qrf_${key}`)}
              aria-label={`${translate(props.group)} — ${translate(`qrf_${key}`)}`}
              value={props.value[key]}
              onChange={(event) => props.onChange({ ...props.value, [key]: event.target.value })}
            />
          ))}
        </div>
      ))}
    </>
  );
}

export function QrBillDialog(props: QrBillDialogProps) {
  const { docId, onClose } = props;
  const [tab, setTab] = useState<"read" | "create">("read");
  const [found, setFound] = useState<Found[] | null>(null);
  const [form, setForm] = useState<Bill>(initialForm);
  const [issues, setIssues] = useState<Issue[]>([]);
  const [lang, setLang] = useState(initialLang);
  const [place, setPlace] = useState<BillPlace>("new");
  const [source, setSource] = useState("");
  const [withPayer, setWithPayer] = useState(false);
  const sentRef = useRef("");

  useEffect(() => {
    let current = true;
    qrbillRead(docId, []).then(
      (list) => {
        if (!current) return;
        setFound(list);
        if (list.length === 0) setTab("create");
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
  }, [docId]);

  const bill = effectiveBill(form, withPayer);
  const billText = JSON.stringify(bill);
  useEffect(() => {
    if (tab !== "create") return;
    const timer = setTimeout(() => {
      sentRef.current = billText;
      qrbillCheck(JSON.parse(billText) as Bill).then(setIssues, () => undefined);
    }, checkDelayMs);
    return () => clearTimeout(timer);
  }, [billText, withPayer, tab]);

  const blocking = issues.some((issue) => issue.error);
  const canAdd = !blocking && form.iban.trim() !== "";

  const computeReference = async () => {
    try {
      // no reference to build without a kind of reference
      const kind = form.ref_type;
      const reference = kind === "QRR" || kind === "SCOR" ? await qrbillReference(kind, source) : null;
      if (reference === null) notify({ code: "info", message: translate("qrRefBad") });
      else setForm((now) => ({ ...now, reference }));
    } catch {
      notify({ code: "info", message: translate("qrRefBad") });
    }
  };

  const reuse = (from: Bill) => {
    setForm({ ...emptyBill(), iban: from.iban, creditor: { ...from.creditor, kind: "S" }, currency: from.currency || "CHF" });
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
    props.onAdd(bill, lang, place, props.page);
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

  const setField = (key: keyof Bill, value: string) => setForm((now) => ({ ...now, [key]: value }));
  const payer = (
    <fieldset>
      <legend>
        <label>
          <input type="checkbox" data-qr="payer" checked={withPayer} onChange={(event) => setWithPayer(event.target.checked)} /> {translate("qrPayBy")}
        </label>
      </legend>
      {withPayer ? (
        <AddressFields group="qrPayBy" prefix="debtor" value={form.debtor} onChange={(debtor) => setForm((now) => ({ ...now, debtor }))} />
      ) : (
        <p className="qr-note">{translate("qrDebtorBlank")}</p>
      )}
    </fieldset>
  );
  return (
    <Dialog title={translate("qrBill")} className="qr-dialog wide">
      {tabs}
      <form className="qr-form" onSubmit={submit}>
        <div className="qr-body qr-columns">
          <div className="qr-column">
            <fieldset>
              <legend>{translate("qrPayTo")}</legend>
              <input data-qr="iban" maxLength={42} placeholder="CH00 0000 0000 0000 0000 0" aria-label={translate("qrf_iban")} value={form.iban} onChange={(event) => setField("iban", event.target.value.toUpperCase())} />
              {isQrIban(form.iban) && <p className="qr-note">{translate("qrIsQrIban")}</p>}
              <AddressFields group="qrPayTo" prefix="creditor" value={form.creditor} onChange={(creditor) => setForm((now) => ({ ...now, creditor }))} />
            </fieldset>
            {payer}
          </div>
          <div className="qr-column">
            <fieldset>
              <legend>{translate("qrf_amount")}</legend>
              <div className="qr-row">
                <select aria-label={translate("qrf_currency")} value={form.currency} onChange={(event) => setField("currency", event.target.value)}>
                  <option value="CHF">CHF</option>
                  <option value="EUR">EUR</option>
                </select>
                <input data-qr="amount" maxLength={16} inputMode="decimal" placeholder={translate("qrAmountOpen")} aria-label={translate("qrf_amount")} value={form.amount} onChange={(event) => setField("amount", event.target.value)} />
              </div>
            </fieldset>
            <fieldset>
              <legend>{translate("qrf_reference")}</legend>
              <select
                data-qr="ref_type"
                aria-label={translate("qrRefType")}
                value={form.ref_type}
                onChange={(event) => {
                  const refType = event.target.value;
                  setForm((now) => ({ ...now, ref_type: refType, reference: refType === "NON" ? "" : now.reference }));
                }}
              >
                <option value="NON">{translate("qrRefNone")}</option>
                <option value="QRR">{translate("qrRefQrr")}</option>
                <option value="SCOR">{translate("qrRefScor")}</option>
              </select>
              {form.ref_type !== "NON" && (
                <>
                  <input data-qr="reference" maxLength={40} aria-label={translate("qrf_reference")} value={form.reference} onChange={(event) => setField("reference", event.target.value)} />
                  <div className="qr-row">
                    <input
                      data-qr="source"
                      maxLength={26}
                      placeholder={translate(form.ref_type === "QRR" ? "qrRefFromNumber" : "qrRefFromText")}
                      aria-label={translate(form.ref_type === "QRR" ? "qrRefFromNumber" : "qrRefFromText")}
                      value={source}
                      onChange={(event) => setSource(event.target.value)}
                    />
                    <button type="button" data-qr="compute" disabled={source.trim() === ""} onClick={() => void computeReference()}>
                      {translate("qrRefMake")}
                    </button>
                  </div>
                </>
              )}
              <input data-qr="message" maxLength={140} placeholder={translate("qrf_message")} aria-label={translate("qrf_message")} value={form.message} onChange={(event) => setField("message", event.target.value)} />
            </fieldset>
            <div className="qr-row">
              <label className="field">
                <span>{translate("lang")}</span>
                <select data-qr="lang" value={lang} onChange={(event) => setLang(event.target.value as Language)}>
                  <option value="fr">Français</option>
                  <option value="de">Deutsch</option>
                  <option value="it">Italiano</option>
                  <option value="en">English</option>
                </select>
              </label>
              <label className="field">
                <span>{translate("position")}</span>
                <select data-qr="place" value={place} onChange={(event) => setPlace(event.target.value as BillPlace)}>
                  <option value="new">{translate("qrNewPage")}</option>
                  <option value="bottom">{translate("qrBottom", { n: props.page + 1 })}</option>
                </select>
              </label>
            </div>
          </div>
          <div className="qr-status">
            {issues.length > 0 && form.iban.trim() !== "" && <IssueLines issues={issues} />}
            {issues.length === 0 && form.iban.trim() !== "" && <p className="qr-ok">{translate("qrReady")}</p>}
          </div>
        </div>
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
