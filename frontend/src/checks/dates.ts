// Dates as letters, invoices and contracts write them, and the date of the
// document itself: the date of the letter or invoice ("Zurich, 14 December
// 2026", "Date: 15.01.2025"), never a date of birth or a deadline it
// announces.
import type { TextLine } from "./pageText";

export const monthNames: readonly (readonly string[])[] = [
  ["janvier", "janv", "january", "jan", "januar", "jänner", "gennaio", "enero", "janeiro"],
  ["février", "fevrier", "févr", "fevr", "february", "feb", "februar", "febbraio", "febrero", "fevereiro"],
  ["mars", "march", "mar", "märz", "marz", "marzo", "março"],
  ["avril", "avr", "april", "apr", "aprile", "abril"],
  ["mai", "may", "maggio", "mayo", "maio"],
  ["juin", "june", "jun", "juni", "giugno", "junio", "junho"],
  ["juillet", "juil", "july", "jul", "juli", "luglio", "julio", "julho"],
  ["août", "aout", "august", "aug", "agosto"],
  ["septembre", "sept", "september", "sep", "settembre", "septiembre", "setembro"],
  ["octobre", "oct", "october", "oktober", "ottobre", "octubre", "outubro"],
  ["novembre", "nov", "november", "noviembre", "novembro"],
  ["décembre", "decembre", "déc", "dec", "december", "dezember", "dicembre", "diciembre", "dezembro"],
];

const monthOf = new Map(monthNames.flatMap((names, i) => names.map((name) => [name, i + 1] as const)));
// Longest first, equal lengths in table order (the sort is stable).
const monthAlternation = monthNames
  .flat()
  .sort((a, b) => b.length - a.length)
  .join("|");

export const datePattern = new RegExp(
  String.raw`\b(\d{1,2})[./](\d{1,2})[./]((?:19|20)?\d{2})\b|\b(\d{1,2})(?:er|\.)?\s+(${monthAlternation})\.?\s+((?:19|20)\d{2})\b|\b((?:19|20)\d{2})-(\d{2})-(\d{2})\b`,
  "giu",
);

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

// The ISO date of a match of the date pattern, or null when it is no date.
export function readDate(match: RegExpMatchArray): string | null {
  let day: number;
  let month: number;
  let year: number;
  if (match[1] !== undefined) {
    day = Number(match[1]);
    month = Number(match[2]);
    year = Number(match[3]) + (match[3].length === 2 ? 2000 : 0);
  } else if (match[4] !== undefined) {
    day = Number(match[4]);
    month = monthOf.get(match[5].toLowerCase()) ?? 0;
    year = Number(match[6]);
  } else {
    year = Number(match[7]);
    month = Number(match[8]);
    day = Number(match[9]);
  }
  if (month < 1 || month > 12 || day < 1 || day > 31) return null;
  if (new Date(Date.UTC(year, month - 1, day)).getUTCDate() !== day) return null;
  return `${pad(year, 4)}-${pad(month)}-${pad(day)}`;
}

// 2026-12-14 as 14.12.2026.
export const swissDate = (iso: string) => iso.split("-").reverse().join(".");

export interface DateFound {
  date: string;
  index: number;
  end: number;
}

// The dates of a text, in text order.
export function datesIn(text: string): DateFound[] {
  const out: DateFound[] = [];
  for (const match of text.matchAll(datePattern)) {
    const date = readDate(match);
    if (date) out.push({ date, index: match.index, end: match.index + match[0].length });
  }
  return out;
}

// Words that announce a due date; they also match inside longer words.
export const deadlineWord = new RegExp(
  [
    String.raw`payable\s+(?:jusqu'au|jusqu’au|avant\s+le|d'ici\s+au|au\s+plus\s+tard\s+le)`,
    "échéance",
    "echeance",
    "délai",
    "delai",
    String.raw`date\s+limite`,
    String.raw`au\s+plus\s+tard`,
    "jusqu'au",
    "jusqu’au",
    String.raw`avant\s+le`,
    String.raw`valable\s+jusqu`,
    "expire",
    "résiliation",
    "préavis",
    String.raw`à\s+retourner`,
    String.raw`à\s+renvoyer`,
    "rendez-vous",
    "audience",
    "convocation",
    String.raw`zahlbar\s+bis`,
    "fällig",
    "fälligkeit",
    "frist",
    "spätestens",
    String.raw`bis\s+zum`,
    String.raw`bis\s+am`,
    String.raw`gültig\s+bis`,
    "einsendeschluss",
    "kündigung",
    "termin",
    String.raw`einzureichen\s+bis`,
    String.raw`entro\s+il`,
    String.raw`entro\s+e\s+non\s+oltre`,
    "scadenza",
    "termine",
    String.raw`al\s+più\s+tardi`,
    String.raw`valido\s+fino\s+al`,
    String.raw`pagabile\s+entro`,
    String.raw`due\s+(?:date|by|on)`,
    String.raw`pay\s+by`,
    String.raw`payable\s+by`,
    "deadline",
    String.raw`no\s+later\s+than`,
    String.raw`valid\s+until`,
    "expires?",
    "appointment",
  ].join("|"),
  "iu",
);

// Words that say the date after them is someone's birth.
const birthWord = /(?:\bn[ée]e?\b|naissance|\bgeb(?:oren|urtsdatum|\.)|geburtstag|\bnat[oa]\b|nascita|\bborn\b|birth|\bd\.?o\.?b\b|nacimiento|nacid[oa]|nascimento|nascid[oa])/iu;

export function isBirthDate(before: string): boolean {
  return birthWord.test(before.slice(-40));
}

// A label that gives the document's own date right before it ("Date:",
// "Datum", "Invoice date", "Date de facture"), not a due date or a delivery date.
const dateLabel =
  /(?<![\p{L}\p{N}])(?<!(?:due|expiry|delivery|closing|start|end)\s)(?:date(?:\s+de\s+(?:la\s+)?(?:facture|lettre))?|datum|rechnungsdatum|briefdatum|invoice\s+date|letter\s+date|data(?:\s+(?:della\s+)?fattura)?|fecha(?:\s+de\s+(?:la\s+)?factura)?|data\s+da\s+fatura)\s*[:.]?\s*$/iu;
// "Facture du", "Rechnung vom", "Invoice of": a document and its date.
const documentOf =
  /(?<![\p{L}\p{N}])(?:facture|lettre|courrier|offre|devis|rechnung|brief|offerte|angebot|fattura|lettera|offerta|invoice|letter|quote|quotation|factura|carta|fatura)(?:\s+(?:n[°oº]?\.?\s*)?\p{N}[\p{L}\p{N}./-]*)?\s+(?:du|vom|del|of|dated|de|da)\s*$/iu;
// The head of a date line: a place and a comma, then at most an article and a weekday.
const placeHead = /^\s*\p{Lu}[\p{L}'’.-]*(?:[ -][\p{L}'’.-]+){0,3}\s*$/u;
const dateLineWords =
  /^\s*(?:(?:le|den|am|il|el|o|the|on)\s+)?(?:(?:lundi|mardi|mercredi|jeudi|vendredi|samedi|dimanche|montag|dienstag|mittwoch|donnerstag|freitag|samstag|sonntag|lunedì|martedì|mercoledì|giovedì|venerdì|sabato|domenica|monday|tuesday|wednesday|thursday|friday|saturday|sunday|lunes|martes|miércoles|jueves|viernes|sábado|domingo|segunda-feira|terça-feira|quarta-feira|quinta-feira|sexta-feira)\.?,?\s+)?(?:(?:le|den|am)\s+)?$/u;

// The text runs of a line that stand three or more spaces apart (columns),
// trimmed, with where each starts; found in one pass.
export function linePieces(text: string): { text: string; index: number }[] {
  const pieces: { text: string; index: number }[] = [];
  const take = (from: number, to: number) => {
    const lead = text.slice(from, to).search(/\S/);
    if (lead >= 0) pieces.push({ text: text.slice(from + lead, to).trimEnd(), index: from + lead });
  };
  let from = 0;
  for (const gap of text.matchAll(/\s{3,}/g)) {
    take(from, gap.index);
    from = gap.index + gap[0].length;
  }
  take(from, text.length);
  return pieces;
}

// The words that make a date the document's stand within this many
// characters before it, so a long line costs no more per date.
const headReach = 120;

// Whether the date at [index, end) of `piece` is the date of a letter or
// invoice: a date line ("Zurich, 14 December 2026", "Lausanne, le
// 15.03.2023"), a labelled date ("Date: 15.01.2025") or the date of a named
// document ("Facture du 15.01.2025").
export function isDocumentDate(piece: string, found: DateFound): boolean {
  const before = piece.slice(Math.max(0, found.index - headReach), found.index);
  if (dateLabel.test(before) || documentOf.test(before)) return true;
  // A date line: the place starts the piece and the date ends it.
  if (found.index > headReach || !/^\s*(?:\.\s*)?$/.test(piece.slice(found.end))) return false;
  const comma = before.lastIndexOf(",");
  return comma >= 0 && placeHead.test(before.slice(0, comma)) && dateLineWords.test(before.slice(comma + 1).toLowerCase());
}

// The date of the document: the first date of a letter or invoice in line
// order; failing one, the first date that is neither a birth date nor
// announced as a deadline; null without any.
export function documentDate(lines: readonly Pick<TextLine, "text">[]): string | null {
  let fallback: string | null = null;
  for (const line of lines) {
    for (const piece of linePieces(line.text)) {
      for (const found of datesIn(piece.text)) {
        if (isDocumentDate(piece.text, found)) return found.date;
        const before = piece.text.slice(Math.max(0, found.index - 70), found.index);
        if (fallback === null && !isBirthDate(before) && !deadlineWord.test(before)) fallback = found.date;
      }
    }
  }
  return fallback;
}
