// Due dates of a letter, invoice or contract: dates announced by a deadline
// word and payment terms counted from the document's date; and the
// iCalendar text (RFC 5545) that carries the chosen ones to a calendar.
import type { TextLine } from "./pageText";

export interface Deadline {
  date: string;
  label: string;
  page: number;
  context: string;
  relative?: number;
}

export interface CalendarEvent {
  date: string;
  title: string;
  description: string;
}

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

const datePattern = new RegExp(String.raw`\b(\d{1,2})[./](\d{1,2})[./]((?:19|20)?\d{2})\b|\b(\d{1,2})(?:er|\.)?\s+(${monthAlternation})\.?\s+((?:19|20)\d{2})\b|\b((?:19|20)\d{2})-(\d{2})-(\d{2})\b`, "giu");

const deadlineWord = new RegExp(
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

const relativeTerm =
  /(?:payable|zahlbar|pagabile|payment|paiement|zahlung|pagamento|due|net|netto|délai|frist|termine)[^\n]{0,30}?\b(\d{1,3})\s*(?:jours|jour|j\.|tage|tagen|giorni|days|day)\b|\bnet(?:to)?\s+(\d{1,3})\b/iu;

const documentDateWord = /\b(?:date(?:\s+de\s+(?:la\s+)?facture)?|datum|rechnungsdatum|data(?:\s+fattura)?|invoice\s+date|le|du|vom|del)\b/iu;

const collapse = (text: string) => text.replace(/\s+/g, " ").trim();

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

export function addDays(iso: string, days: number): string {
  const [y, m, d] = iso.split("-").map(Number);
  return new Date(Date.UTC(y, m - 1, d + days)).toISOString().slice(0, 10);
}

export function findDeadlines(lines: readonly Pick<TextLine, "text" | "page">[]): Deadline[] {
  let documentDate: string | null = null;
  const found: Deadline[] = [];
  for (const line of lines) {
    const context = collapse(line.text).slice(0, 200);
    for (const match of line.text.matchAll(datePattern)) {
      const date = readDate(match);
      if (!date) continue;
      const before = line.text.slice(Math.max(0, match.index - 70), match.index);
      const announced = deadlineWord.exec(before);
      if (documentDate === null && !(announced && !documentDateWord.test(before))) documentDate = date;
      if (!announced) continue;
      const k = Math.max(0, match.index - 70) + announced.index;
      const head = line.text.slice(0, k);
      const cut = Math.max(...[". ", "; ", ": ", "   "].map((sep) => {
        const at = head.lastIndexOf(sep);
        return at < 0 ? 0 : at + sep.length;
      }));
      const end = match.index + match[0].length;
      found.push({ date, label: collapse(line.text.slice(Math.max(cut, end - 90), end)), page: line.page, context });
    }
  }
  if (documentDate !== null) {
    for (const line of lines) {
      const term = relativeTerm.exec(line.text);
      if (!term) continue;
      const n = Number(term[1] ?? term[2]);
      if (n >= 1 && n <= 365) found.push({ date: addDays(documentDate, n), label: collapse(term[0]), page: line.page, context: collapse(line.text).slice(0, 200), relative: n });
    }
  }
  const unique = found.filter((d, i) => !found.slice(0, i).some((e) => e.date === d.date && e.label.toLowerCase() === d.label.toLowerCase()));
  return unique.sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

export function icsEscape(text: string): string {
  return text.replace(/\\/g, "\\\\").replace(/;/g, "\\;").replace(/,/g, "\\,").replace(/\r\n|\n/g, "\\n");
}

// Lines of at most 75 octets; continuation lines start with one space and
// no character is cut.
export function icsFold(line: string): string {
  const encoder = new TextEncoder();
  const pieces: string[] = [];
  let piece = "";
  let bytes = 0;
  for (const ch of line) {
    const size = encoder.encode(ch).length;
    const room = pieces.length === 0 ? 75 : 74;
    if (bytes + size > room) {
      pieces.push(piece);
      piece = "";
      bytes = 0;
    }
    piece += ch;
    bytes += size;
  }
  pieces.push(piece);
  return pieces.join("\r\n ");
}

const domain = "echeances.pdf-kavro.local";

function stampOf(now: Date): string {
  return now
    .toISOString()
    .replace(/\.\d{3}Z$/, "Z")
    .replace(/[-:]/g, "");
}

function randomTag(): string {
  let tag = "";
  for (let i = 0; i < 8; i++) tag += Math.floor(Math.random() * 36).toString(36);
  return tag;
}

export function buildIcs(events: readonly CalendarEvent[], reminderDays = 3, now = new Date()): string {
  const stamp = stampOf(now);
  const lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//PDF Kavro//Echeances//FR", "CALSCALE:GREGORIAN"];
  events.forEach((event, i) => {
    const d = event.date.replace(/-/g, "");
    lines.push(
      "BEGIN:VEVENT",
      `UID:${d}-${i}-${randomTag()}@${domain}`,
      `DTSTAMP:${stamp}`,
      `DTSTART;VALUE=DATE:${d}`,
      `DTEND;VALUE=DATE:${addDays(event.date, 1).replace(/-/g, "")}`,
      icsFold(`SUMMARY:${icsEscape(event.title)}`),
      icsFold(`DESCRIPTION:${icsEscape(event.description)}`),
      "TRANSP:TRANSPARENT",
    );
    if (reminderDays > 0) {
      lines.push("BEGIN:VALARM", "ACTION:DISPLAY", icsFold(`DESCRIPTION:${icsEscape(event.title)}`), reminderDays > 1 ? `TRIGGER:-P${reminderDays - 1}DT15H` : "TRIGGER:-PT15H", "END:VALARM");
    }
    lines.push("END:VEVENT");
  });
  lines.push("END:VCALENDAR");
  return lines.join("\r\n") + "\r\n";
}
