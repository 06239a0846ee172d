// Recalculating an invoice or a quote: VAT rates against the Swiss rates in
// force on the document's date, each VAT amount from its base, and every
// subtotal and total against the lines above it (a total against subtotal
// plus VAT, a column of line amounts against its sum).
import { documentDate, swissDate } from "./dates";
import type { TextLine } from "./pageText";

export interface Amount {
  value: number;
  start: number;
  end: number;
  text: string;
  x1: number;
}

export type CheckLevel = "ok" | "warn" | "error";
export type AmountCode = "vatRateOk" | "vatOutdated" | "vatNotYet" | "vatNoRate" | "vatUnknown" | "vatAmountOk" | "vatAmountWrong" | "vatInclWrong" | "totalOk" | "totalWrong" | "sumOk" | "sumWrong";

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

// The message's variables as a language writes them: rates with its decimal
// mark, as in its other texts; amounts stay in the Swiss form.
export function shownVars(vars: Record<string, string>, lang: string): Record<string, string> {
  if (lang === "en") return vars;
  const out = { ...vars };
  for (const key of ["rate", "cur"]) if (key in out) out[key] = out[key].replace(".", ",");
  return out;
}

const isoToday = () => new Date().toISOString().slice(0, 10);

// The rate result of a VAT line: the rate in force on the date, or which
// rate of its kind was in force then (never the same rate as the one found).
function rateCheck(u: number, date: string): { level: CheckLevel; code: AmountCode; vars: Record<string, string> } {
  const rate = rateText(u);
  const rows = vatRates.filter((row) => Math.abs(row.rate - u) < 0.001);
  if (rows.length === 0) return { level: "warn", code: "vatUnknown", vars: { rate } };
  if (rows.some((row) => row.from <= date && (!row.to || date <= row.to))) return { level: "ok", code: "vatRateOk", vars: { rate } };
  const then = vatRates.find((row) => row.kind === rows[0].kind && row.from <= date && (!row.to || date <= row.to));
  if (!then) return { level: "warn", code: "vatNoRate", vars: { rate, date: swissDate(date) } };
  const code = rows.every((row) => row.from > date) ? "vatNotYet" : "vatOutdated";
  return { level: "error", code, vars: { rate, date: swissDate(date), cur: rateText(then.rate) } };
}

interface Marked {
  value: number;
  line: number;
}

export function checkAmounts(lines: readonly TextLine[], today = isoToday()): AmountCheck[] {
  const date = documentDate(lines) ?? today;
  const amounts = lines.map((line) => findAmounts(line));
  const results: AmountCheck[] = [];
  const result = (level: CheckLevel, code: AmountCode, line: number, vars: Record<string, string>) => results.push({ level, code, page: lines[line].page, line, vars });
  const lastOf = (t: number) => amounts[t][amounts[t].length - 1];
  const isSubtotal = (t: number) => subtotalWord.test(lines[t].text);
  // A total: the total words, no subtotal, and VAT named only as included in
  // it ("Total including VAT"), not a VAT line or a VAT sum.
  const isTotal = (t: number) => {
    const text = lines[t].text;
    return totalWord.test(text) && !isSubtotal(t) && (!vatWord.test(text) || (includedWord.test(text) && !ratePattern.test(text)));
  };
  // The subtotal of the current section (since the last total) and the VAT
  // amounts since it, each marked as included in a total or added to it.
  let sub: Marked | null = null;
  let vats: (Marked & { included: boolean })[] = [];

  // The item lines above a subtotal or total: up to the first line on
  // another page or holding a subtotal, total or VAT, the first amount of
  // each line that ends where the reference amount ends.
  const columnSum = (reference: number) => {
    const r = lastOf(reference);
    let sum = 0;
    let n = 0;
    for (let t = reference - 1; t >= 0; t--) {
      const line = lines[t];
      if (line.page !== lines[reference].page || isSubtotal(t) || totalWord.test(line.text) || vatWord.test(line.text)) break;
      const item = amounts[t].find((a) => Math.abs(a.x1 - r.x1) <= 4);
      if (item) {
        sum += item.value;
        n++;
      }
    }
    if (n < 2) return;
    const good = near(sum, r.value);
    result(good ? "ok" : "error", good ? "sumOk" : "sumWrong", reference, { n: String(n), sum: amountText(sum), total: amountText(r.value) });
  };

  for (let t = 0; t < lines.length; t++) {
    const line = lines[t];
    const has = amounts[t].length > 0;
    if (isSubtotal(t) && has) {
      columnSum(t);
      sub = { value: lastOf(t).value, line: t };
      vats = [];
    }
    if (isTotal(t) && has) {
      const total = lastOf(t).value;
      if (sub && vats.length > 0) {
        // VAT stated as included may or may not be counted in the subtotal.
        const all = sub.value + vats.reduce((s, v) => s + v.value, 0);
        const added = sub.value + vats.filter((v) => !v.included).reduce((s, v) => s + v.value, 0);
        const good = near(all, total) || (vats.some((v) => v.included) && near(added, total));
        result(good ? "ok" : "error", good ? "totalOk" : "totalWrong", t, { total: amountText(total), expected: amountText(all) });
      } else if (!sub) columnSum(t);
      sub = null;
      vats = [];
      continue;
    }
    const rateMatch = ratePattern.exec(line.text);
    if (!vatWord.test(line.text) || !rateMatch) continue;
    const u = Number(rateMatch[1].replace(",", "."));
    const rate = rateCheck(u, date);
    result(rate.level, rate.code, t, rate.vars);

    const after = amounts[t].filter((a) => a.start > rateMatch.index);
    const before = amounts[t].filter((a) => a.end <= rateMatch.index);
    const vat = after[after.length - 1] ?? before[before.length - 1];
    if (!vat) continue;
    const included = includedWord.test(line.text);
    vats.push({ value: vat.value, line: t, included });

    let base: number | undefined;
    let way: "line" | "incl" | "sub";
    if (after.length >= 2) {
      base = after[0].value;
      way = "line";
    } else if (before.length > 0 && after.length > 0) {
      base = before[before.length - 1].value;
      way = "line";
    } else if (included) {
      way = "incl";
      for (let s = t + 1; s <= Math.min(t + 5, lines.length - 1) && base === undefined; s++) {
        if (totalWord.test(lines[s].text) && amounts[s].length > 0) base = lastOf(s).value;
      }
      for (let s = t - 1; s >= Math.max(0, t - 6) && base === undefined; s--) {
        if (totalWord.test(lines[s].text) && !isSubtotal(s) && amounts[s].length > 0) base = lastOf(s).value;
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
  return results;
}
