// The QR-bill dialog's own rules: display forms of IBANs and references, the
// bill sent for checking and adding, the remembered creditor, issue texts.
// Every validation rule is the application's (qrbill_check).
import type { Address, Bill, Issue } from "../app/types";
import { isKey, translate } from "../i18n";

const white = /\s+/gu;

export function formatIban(text: string): string {
  return text.replace(white, "").replace(/(.{4})(?=.)/gu, "$1 ");
}

export function formatReference(type: string, text: string): string {
  const compact = text.replace(white, "");
  if (type !== "QRR") return formatIban(compact);
  if (compact.length <= 2) return compact;
  return `${compact.slice(0, 2)} ${compact.slice(2).replace(/(.{5})(?=.)/gu, "$1 ")}`;
}

export function isQrIban(text: string): boolean {
  const compact = text.replace(white, "");
  if (compact.length !== 21 || !/^[0-9]{5}$/u.test(compact.slice(4, 9))) return false;
  const iid = Number(compact.slice(4, 9));
  return iid >= 30000 && iid <= 31999;
}

export const emptyAddress = (country = "CH"): Address => ({ kind: "S", name: "", street: "", number: "", postcode: "", town: "", country });

export function emptyBill(): Bill {
  return { iban: "", creditor: emptyAddress(), amount: "", currency: "CHF", debtor: emptyAddress(), ref_type: "NON", reference: "", message: "", bill_info: "", alt: [] };
}

// A new form that pays the same creditor as a bill found in the document,
// in its currency (francs when it names none).
export function reusedForm(from: Bill): Bill {
  return { ...emptyBill(), iban: from.iban, creditor: { ...from.creditor, kind: "S" }, currency: from.currency || "CHF" };
}

// The form's bill as it is checked and added: the amount cleaned of
// apostrophes and white space with a decimal comma, the payer only when ticked.
export function effectiveBill(form: Bill, withPayer: boolean): Bill {
  const amount = form.amount.replace(/['’\s]/gu, "").replace(",", ".");
  return { ...form, amount, debtor: withPayer ? form.debtor : emptyAddress("") };
}

export function issueText(issue: Issue): string {
  const field = issue.field.slice(issue.field.lastIndexOf(".") + 1);
  const fieldKey = `qrf_${field}`;
  const codeKey = `qri_${issue.code}`;
  return `${isKey(fieldKey) ? translate(fieldKey) : field} : ${isKey(codeKey) ? translate(codeKey) : issue.code}`;
}

export const rememberedKey = "qrCreditor";

// The creditor stored by the last bill added, when it is well formed.
export function parseRemembered(text: string | null): { iban: string; creditor: Address } | null {
  let value: unknown;
  try {
    value = JSON.parse(text ?? "");
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null) return null;
  const { iban, creditor } = value as { iban?: unknown; creditor?: unknown };
  if (typeof iban !== "string" || typeof creditor !== "object" || creditor === null) return null;
  const fields = creditor as Record<string, unknown>;
  const field = (key: string) => (typeof fields[key] === "string" ? (fields[key] as string).slice(0, 80) : "");
  return {
    iban: iban.slice(0, 40),
    creditor: { kind: "S", name: field("name"), street: field("street"), number: field("number"), postcode: field("postcode"), town: field("town"), country: field("country") || "CH" },
  };
}

// The amount in the Swiss German way: apostrophes between thousands, at least two decimals.
export function swissAmount(amount: string): string {
  const value = Number(amount);
  if (amount.trim() === "" || !Number.isFinite(value)) return amount;
  return value.toLocaleString("de-CH", { minimumFractionDigits: 2, maximumFractionDigits: 10 });
}
