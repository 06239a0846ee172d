// The form of a new payment part: creditor, payer, amount, reference and
// message, the language and place of the bill, and the application's verdict
// on it. The draft lives as long as the document's view, across the dialog's
// tabs and openings, so that an undone bill can be made again as it was.
import { useState } from "react";
import { qrbillReference, type BillPlace, type Language } from "../app/commands";
import type { Address, Bill, Issue } from "../app/types";
import { currentLanguage, translate, type Key } from "../i18n";
import { notify } from "../messages/messages";
import { readStored } from "../settings/storage";
import { IssueLines } from "./FoundCard";
import { emptyBill, isQrIban, parseRemembered, rememberedKey } from "./qrbill";

function initialForm(): Bill {
  const bill = emptyBill();
  const remembered = parseRemembered(readStored(rememberedKey));
  return remembered ? { ...bill, iban: remembered.iban, creditor: remembered.creditor } : bill;
}

function initialLang(): Language {
  const ui = currentLanguage();
  return ui === "fr" || ui === "de" || ui === "it" ? ui : "en";
}

export function useBillDraft() {
  const [form, setForm] = useState<Bill>(initialForm);
  const [lang, setLang] = useState(initialLang);
  const [place, setPlace] = useState<BillPlace>("new");
  // what the reference is computed from
  const [source, setSource] = useState("");
  const [withPayer, setWithPayer] = useState(false);
  const setField = (key: keyof Bill, value: string) => setForm((now) => ({ ...now, [key]: value }));
  return { form, setForm, setField, lang, setLang, place, setPlace, source, setSource, withPayer, setWithPayer };
}

export type BillDraft = ReturnType<typeof useBillDraft>;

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

// The form's two columns and the verdict under them.
export function BillFields({ draft, issues, page }: { draft: BillDraft; issues: Issue[]; page: number }) {
  const { form } = draft;
  return (
    <div className="qr-body qr-columns">
      <div className="qr-column">
        <PayTo draft={draft} />
        <PayBy draft={draft} />
      </div>
      <div className="qr-column">
        <Amount draft={draft} />
        <Reference draft={draft} />
        <div className="qr-row">
          <label className="field">
            <span>{translate("lang")}</span>
            <select data-qr="lang" value={draft.lang} onChange={(event) => draft.setLang(event.target.value as Language)}>
              <option value="fr">Français</option>
              <option value="de">Deutsch</option>
              <option value="it">Italiano</option>
              <option value="en">English</option>
            </select>
          </label>
          <label className="field">
            <span>{translate("position")}</span>
            <select data-qr="place" value={draft.place} onChange={(event) => draft.setPlace(event.target.value as BillPlace)}>
              <option value="new">{translate("qrNewPage")}</option>
              <option value="bottom">{translate("qrBottom", { n: page + 1 })}</option>
            </select>
          </label>
        </div>
      </div>
      <div className="qr-status">
        {issues.length > 0 && form.iban.trim() !== "" && <IssueLines issues={issues} />}
        {issues.length === 0 && form.iban.trim() !== "" && <p className="qr-ok">{translate("qrReady")}</p>}
      </div>
    </div>
  );
}

function PayTo({ draft }: { draft: BillDraft }) {
  const { form, setForm } = draft;
  return (
    <fieldset>
      <legend>{translate("qrPayTo")}</legend>
      <input data-qr="iban" maxLength={42} placeholder="CH00 0000 0000 0000 0000 0" aria-label={translate("qrf_iban")} value={form.iban} onChange={(event) => draft.setField("iban", event.target.value.toUpperCase())} />
      {isQrIban(form.iban) && <p className="qr-note">{translate("qrIsQrIban")}</p>}
      <AddressFields group="qrPayTo" prefix="creditor" value={form.creditor} onChange={(creditor) => setForm((now) => ({ ...now, creditor }))} />
    </fieldset>
  );
}

function PayBy({ draft }: { draft: BillDraft }) {
  const { form, setForm, withPayer } = draft;
  return (
    <fieldset>
      <legend>
        <label>
          <input type="checkbox" data-qr="payer" checked={withPayer} onChange={(event) => draft.setWithPayer(event.target.checked)} /> {translate("qrPayBy")}
        </label>
      </legend>
      {withPayer ? (
        <AddressFields group="qrPayBy" prefix="debtor" value={form.debtor} onChange={(debtor) => setForm((now) => ({ ...now, debtor }))} />
      ) : (
        <p className="qr-note">{translate("qrDebtorBlank")}</p>
      )}
    </fieldset>
  );
}

function Amount({ draft }: { draft: BillDraft }) {
  const { form, setField } = draft;
  return (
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
  );
}

// The kind of reference and the reference, which the application can compute
// from a number (QR reference) or a text (creditor reference); then the message.
function Reference({ draft }: { draft: BillDraft }) {
  const { form, setForm, setField, source } = draft;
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
  return (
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
              onChange={(event) => draft.setSource(event.target.value)}
            />
            <button type="button" data-qr="compute" disabled={source.trim() === ""} onClick={() => void computeReference()}>
              {translate("qrRefMake")}
            </button>
          </div>
        </>
      )}
      <input data-qr="message" maxLength={140} placeholder={translate("qrf_message")} aria-label={translate("qrf_message")} value={form.message} onChange={(event) => setField("message", event.target.value)} />
    </fieldset>
  );
}
