// A bill found in the document: what it pays to whom, its problems, and the
// warnings when the printed text does not say what the QR code does.
import { AlertTriangle, ShieldAlert, ShieldCheck } from "lucide-react";
import type { Address, Bill, Found, Issue } from "../app/types";
import { translate } from "../i18n";
import { notify } from "../messages/messages";
import { formatIban, formatReference, isQrIban, issueText, swissAmount } from "./qrbill";

const placeAndTown = (a: Address) => `${a.postcode} ${a.town}`.trim();

export function IssueLines(props: { issues: Issue[] }) {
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

export function FoundCard(props: { found: Found; onReuse: (bill: Bill) => void }) {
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
  return (
    <div className={`qr-card ${red ? "qr-bad" : "qr-good"}`} data-qr-found={found.page}>
      <div className="qr-head">
        {blocking > 0 ? <ShieldAlert size={16} className="qr-warn" /> : <ShieldCheck size={16} className="qr-ok" />}
        <span>
          {blocking > 0 ? translate("qrInvalid", { n: blocking }) : translate("qrValid")} · {translate("pageN", { n: found.page + 1 })}
        </span>
      </div>
      <BillDetails bill={bill} />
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

// What the bill pays to whom, as its QR code says.
function BillDetails({ bill }: { bill: Bill }) {
  const payTo = [bill.creditor.name, placeAndTown(bill.creditor)].filter((part) => part !== "").join(", ");
  const payBy = [bill.debtor.name, placeAndTown(bill.debtor)].filter((part) => part !== "").join(", ");
  return (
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
  );
}
