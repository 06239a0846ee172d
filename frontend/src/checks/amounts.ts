// Recalculating an invoice or a quote: VAT rates against the Swiss rates in
// force on the document's date, each VAT amount from its base, the total
// against subtotal plus VAT, and a column of line amounts against its sum.
import type { TextLine } from "./pageText";

export interface Amount {
  value: number;
  start: number;
  end: number;
  text: string;
  x1: number;
}

export type CheckLevel = "ok" | "warn" | "error";
export type AmountCode = "vatRateOk" | "vatOutdated" | "vatUnknown" | "vatAmountOk" | "vatAmountWrong" | "vatInclWrong" | "totalOk" | "totalWrong" | "sumOk" | "sumWrong";

export interface AmountCheck {
  level: CheckLevel;
  code: AmountCode;
  page: number;
  line: number;
  vars: Record<string, string>;
}

interface VatRate {
  rate: number;
  kind: "normal" | "reduced" | "lodging";
  from: string;
  to?: string;
}

export const vatRates: readonly VatRate[] = [
  { rate: 8.1, kind: "normal", from: "2024-01-01" },
  { rate: 2.6, kind: "reduced", from: "2024-01-01" },
  { rate: 3.8, kind: "lodging", from: "2024-01-01" },
  { rate: 7.7, kind: "normal", from: "2018-01-01", to: "2023-12-31" },
  { rate: 2.5, kind: "reduced", from: "2011-01-01", to: "2023-12-31" },
  { rate: 3.7, kind: "lodging", from: "2018-01-01", to: "2023-12-31" },
  { rate: 8, kind: "normal", from: "2011-01-01", to: "2017-12-31" },
  { rate: 3.8, kind: "lodging", from: "2011-01-01", to: "2017-12-31" },
];

const amountPattern = /(?<![\d.,'’])(-?\d{1,3}(?:['’\u2019 \u00a0\u202f]\d{3})+|-?\d+)(?:([.,])(\d{2})|\.[–-])(?![\d%]|[.,]\d|\s?%)/g;

const vatWord = /\b(?:T\.?V\.?A|MWST|MwSt|Mehrwertsteuer|IVA|VAT)\b/i;
const ratePattern = /(\d{1,2}(?:[.,]\d{1,2})?)\s?%/;
const includedWord = /\b(?:incl|inclus|comprise?|inkl|inbegriffen|enthalten|compres[ao]|inclusa|included|incl\.)/i;
const subtotalWord =
  /\b(?:sous[- ]total|total\s+(?:HT|hors\s+taxes?|net)|montant\s+(?:HT|net)|hors\s+TVA|zwischen(?:total|summe)|total\s+exkl|exkl\.?\s+MWST|nettobetrag|subtotale|totale\s+imponibile|IVA\s+esclusa|subtotal|net\s+amount|excl\.?\s+VAT)\b/i;
const totalWord =
  /\b(?:total(?:\s+TTC|\s+CHF|\s+EUR)?|montant\s+total|net\s+à\s+payer|à\s+payer|gesamt(?:betrag|total)?|endbetrag|rechnungsbetrag|zu\s+bezahlen|totale(?:\s+fattura)?|importo\s+totale|da\s+pagare|amount\s+due|grand\s+total|balance\s+due|total\s+due)\b/i;

export function findAmounts(line: Pick<TextLine, "text" | "x1"> & Partial<Pick<TextLine, "span">>): Amount[] {
  const out: Amount[] = [];
  for (const match of line.text.matchAll(amountPattern)) {
    const value = Number(`${match[1].replace(/['’ \u00a0\u202f]/g, "")}.${match[3] ?? "00"}`);
    if (!Number.isFinite(value)) continue;
    const end = match.index + match[0].length;
    const box = line.span?.(match.index, end);
    out.push({ value, start: match.index, end, text: match[0], x1: box ? box[0] + box[2] : line.x1 });
  }
  return out;
}

const near = (a: number, b: number, tolerance = 0.051) => Math.abs(a - b) <= tolerance;

// 1’234.50: Swiss German style, two decimals.
export function amountText(value: number): string {
  const [whole, cents] = Math.abs(value).toFixed(2).split(".");
  return `${value < 0 ? "-" : ""}${whole.replace(/\B(?=(\d{3})+$)/g, "\u2019")}.${cents}`;
}

const rateText = (rate: number) => String(rate);

export function documentDate(lines: readonly Pick<TextLine, "text">[]): string | null {
  for (const line of lines) {
    for (const match of line.text.matchAll(/\b(\d{1,2})[./](\d{1,2})[./]((?:19|20)\d{2})\b/g)) {
      const day = Number(match[1]);
      const month = Number(match[2]);
      if (month <= 12 && day <= 31) return `${match[3]}-${String(month).padStart(2, "0")}-${String(day).padStart(2, "0")}`;
    }
  }
  return null;
}

const isoToday = () => new Date().toISOString().slice(0, 10);
const swissDate = (iso: string) => iso.split("-").reverse().join(".");

export function checkAmounts(lines: readonly TextLine[], today = isoToday()): AmountCheck[] {
  const date = documentDate(lines) ?? today;
  const amounts = lines.map((line) => findAmounts(line));
  const results: AmountCheck[] = [];
  const result = (level: CheckLevel, code: AmountCode, line: number, vars: Record<string, string>) => results.push({ level, code, page: lines[line].page, line, vars });
  let sub: { value: number; line: number } | null = null;
  const vats: { value: number; line: number }[] = [];
  const lastOf = (t: number) => amounts[t][amounts[t].length - 1];

  for (let t = 0; t < lines.length; t++) {
    const line = lines[t];
    if (subtotalWord.test(line.text) && amounts[t].length > 0) sub = { value: lastOf(t).value, line: t };
    const rateMatch = ratePattern.exec(line.text);
    if (!vatWord.test(line.text) || !rateMatch) continue;
    const u = Number(rateMatch[1].replace(",", "."));
    const rows = vatRates.filter((row) => Math.abs(row.rate - u) < 0.001);
    const valid = rows.find((row) => row.from <= date && (!row.to || date <= row.to));
    if (valid) result("ok", "vatRateOk", t, { rate: rateText(u) });
    else if (rows.length > 0) {
      const current = vatRates.find((row) => !row.to && row.kind === rows[0].kind);
      result("error", "vatOutdated", t, { rate: rateText(u), date: swissDate(date), cur: current ? rateText(current.rate) : "" });
    } else result("warn", "vatUnknown", t, { rate: rateText(u) });

    const after = amounts[t].filter((a) => a.start > rateMatch.index);
    const before = amounts[t].filter((a) => a.end <= rateMatch.index);
    const vat = after[after.length - 1] ?? before[before.length - 1];
    if (!vat) continue;
    vats.push({ value: vat.value, line: t });

    let base: number | undefined;
    let way: "line" | "incl" | "sub";
    if (after.length >= 2) {
      base = after[0].value;
      way = "line";
    } else if (before.length > 0 && after.length > 0) {
      base = before[before.length - 1].value;
      way = "line";
    } else if (includedWord.test(line.text)) {
      way = "incl";
      for (let s = t + 1; s <= Math.min(t + 5, lines.length - 1) && base === undefined; s++) {
        if (totalWord.test(lines[s].text) && amounts[s].length > 0) base = lastOf(s).value;
      }
      for (let s = t - 1; s >= Math.max(0, t - 6) && base === undefined; s--) {
        if (totalWord.test(lines[s].text) && !subtotalWord.test(lines[s].text) && amounts[s].length > 0) base = lastOf(s).value;
      }
    } else {
      way = "sub";
      if (sub && sub.line < t && t - sub.line <= 6) base = sub.value;
    }
    if (!base) continue;
    const expected = way === "incl" ? (base * u) / (100 + u) : (base * u) / 100;
    const vars = { rate: rateText(u), base: amountText(base), vat: amountText(vat.value), expected: amountText(Math.round(expected * 100) / 100) };
    if (near(expected, vat.value, Math.max(0.051, Math.abs(vat.value) * 0.0005))) result("ok", "vatAmountOk", t, vars);
    else result("error", way === "incl" ? "vatInclWrong" : "vatAmountWrong", t, vars);
  }

  let totalLine = -1;
  for (let t = lines.length - 1; t >= 0; t--) {
    const text = lines[t].text;
    if (totalWord.test(text) && !subtotalWord.test(text) && !vatWord.test(text) && amounts[t].length > 0) {
      totalLine = t;
      break;
    }
  }
  const subtotal = sub;
  const anyIncluded = lines.some((line) => vatWord.test(line.text) && includedWord.test(line.text));
  if (totalLine >= 0 && subtotal && subtotal.line < totalLine && vats.length > 0 && !anyIncluded) {
    const total = lastOf(totalLine).value;
    const expected = subtotal.value + vats.filter((v) => v.line > subtotal.line && v.line < totalLine).reduce((sum, v) => sum + v.value, 0);
    const vars = { total: amountText(total), expected: amountText(expected) };
    result(near(expected, total) ? "ok" : "error", near(expected, total) ? "totalOk" : "totalWrong", totalLine, vars);
  }

  const reference = subtotal ? subtotal.line : totalLine >= 0 && vats.length === 0 ? totalLine : -1;
  if (reference >= 0) {
    const r = lastOf(reference);
    let sum = 0;
    let n = 0;
    for (let t = reference - 1; t >= 0; t--) {
      const line = lines[t];
      if (line.page !== lines[reference].page || subtotalWord.test(line.text) || totalWord.test(line.text) || vatWord.test(line.text)) break;
      const item = amounts[t].find((a) => Math.abs(a.x1 - r.x1) <= 4);
      if (item) {
        sum += item.value;
        n++;
      }
    }
    if (n >= 2) {
      const vars = { n: String(n), sum: amountText(sum), total: amountText(r.value) };
      result(near(sum, r.value) ? "ok" : "error", near(sum, r.value) ? "sumOk" : "sumWrong", reference, vars);
    }
  }
  return results;
}
