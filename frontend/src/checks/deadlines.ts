// Due dates of a letter, invoice or contract: dates announced by a deadline
// word and payment terms counted from the date they refer to, each titled
// with its whole clause; and the iCalendar text (RFC 5545) that carries the
// chosen ones to a calendar.
import { datesIn, deadlineWord, documentDate, isBirthDate, isDocumentDate } from "./dates";
import type { TextLine } from "./pageText";

export interface Deadline {
  date: string;
  label: string;
  page: number;
  context: string;
  relative?: number;
  // the ISO date a relative term counts from
  from?: string;
}

export interface CalendarEvent {
  date: string;
  title: string;
  description: string;
}

const relativeTerm =
  /(?:payable|zahlbar|pagabile|payment|paiement|zahlung|pagamento|due|net|netto|délai|frist|termine)[^\n]{0,30}?\b(\d{1,3})\s*(?:jours|jour|j\.|tage|tagen|giorni|days|day)\b|\bnet(?:to)?\s+(\d{1,3})\b/iu;

const collapse = (text: string) => text.replace(/\s+/g, " ").trim();

export function addDays(iso: string, days: number): string {
  const [y, m, d] = iso.split("-").map(Number);
  return new Date(Date.UTC(y, m - 1, d + days)).toISOString().slice(0, 10);
}

type Line = Pick<TextLine, "text" | "page"> & Partial<Pick<TextLine, "y" | "h">>;

// A numbered clause, a lettered item or a bullet opens a clause of its own.
const clauseMark = /^\s*(?:\d{1,2}(?:\.\d{1,2})*[.)]|[a-z]\)|[-–•])\s/u;
// Words whose point is no sentence end ("Nr. 5", "z.B. ", "St. Gallen").
const abbreviation = /(?:^|[\s(])(?:\p{L}|nr|no|art|abs|al|ch|st|ca|cf|vgl|bzw|resp|inkl|exkl|incl|excl|env|etc|max|min|tel|tél|fig|ss|[a-z]\.[a-z])$/iu;

// Whether line j goes on the sentence of line j - 1: the same page and
// paragraph, no clause mark, and either it starts in lower case or the line
// before breaks off (a comma, a hyphen, a long line without an end).
function continues(lines: readonly Line[], j: number): boolean {
  if (j <= 0) return false;
  const prev = lines[j - 1];
  const line = lines[j];
  if (prev.page !== line.page || clauseMark.test(line.text)) return false;
  if (prev.y !== undefined && prev.h !== undefined && line.y !== undefined && line.h !== undefined && line.y - (prev.y + prev.h) > 0.8 * Math.max(prev.h, line.h)) return false;
  const tail = prev.text.trimEnd();
  if (/[.;:!?]$/.test(tail) || /\s{3,}/.test(tail)) return false;
  return /^\s*\p{Ll}/u.test(line.text) || /[,\-–(]$/.test(tail) || (tail.length >= 50 && /\p{Ll}$/u.test(tail));
}

interface Span {
  text: string;
  // where line i starts in `text`
  offset: number;
}

// Line i with the lines before and after it that carry on its sentences.
function sentenceWindow(lines: readonly Line[], i: number): Span {
  let first = i;
  while (first > i - 3 && continues(lines, first)) first--;
  let last = i;
  while (last < i + 2 && last + 1 < lines.length && continues(lines, last + 1)) last++;
  const texts = lines.slice(first, last + 1).map((line) => line.text);
  return { text: texts.join(" "), offset: texts.slice(0, i - first).reduce((n, t) => n + t.length + 1, 0) };
}

const maxLabel = 160;

// Where clauses end in `text`: sentence ends, semicolons, colons and column
// gaps; points inside a date or after an abbreviation end nothing.
function clauseEnds(text: string): { at: number; after: number }[] {
  const dates = datesIn(text);
  const ends: { at: number; after: number }[] = [];
  for (const m of text.matchAll(/[.;:!?](?=\s)|\s{3,}/g)) {
    const at = m.index;
    if (dates.some((d) => at > d.index && at < d.end)) continue;
    if (m[0] === "." && abbreviation.test(text.slice(Math.max(0, at - 6), at))) continue;
    ends.push({ at, after: at + m[0].length });
  }
  return ends;
}

// The clause around [from, to) of `text`: from the last clause end before
// `from` to the first sentence end, semicolon or column gap after `to`. A
// clause longer than 160 characters ends at `to` and starts at a word within
// that length.
function clauseOf(text: string, from: number, to: number): string {
  const ends = clauseEnds(text);
  let start = 0;
  for (const e of ends) if (e.after <= from) start = e.after;
  const end = ends.find((e) => e.at >= to && text[e.at] !== ":")?.at ?? text.length;
  let clause = text.slice(start, end);
  if (collapse(clause).length > maxLabel) {
    clause = text.slice(start, to);
    if (collapse(clause).length > maxLabel) {
      const cut = text.slice(Math.max(start, to - maxLabel), to);
      clause = cut.slice(cut.search(/\s/) + 1);
    }
  }
  return collapse(clause).replace(/[.;]$/, "");
}

interface Found extends Deadline {
  // line and position, for text order
  at: [number, number];
}

// The date a relative term counts from: the nearest date of its own clause
// (neither a birth date nor a due date), else the nearest date of a letter or
// invoice in the lines of its paragraph above it, else the document's date.
function referenceDate(lines: readonly Line[], i: number, term: { index: number; end: number }, fallback: string | null): string | null {
  const window = sentenceWindow(lines, i);
  const from = window.offset + term.index;
  const to = window.offset + term.end;
  const ends = clauseEnds(window.text);
  let best: { date: string; distance: number } | null = null;
  for (const found of datesIn(window.text)) {
    const inTerm = found.index >= from && found.end <= to;
    const before = window.text.slice(Math.max(0, found.index - 70), found.index);
    if (inTerm || isBirthDate(before) || deadlineWord.test(before)) continue;
    const [low, high] = found.end <= from ? [found.end, from] : [to, found.index];
    if (ends.some((e) => e.at >= low && e.at < high && window.text[e.at] !== ":")) continue;
    const distance = found.end <= from ? from - found.end : found.index - to + 0.5;
    if (!best || distance < best.distance) best = { date: found.date, distance };
  }
  if (best) return best.date;
  for (let j = i; j >= Math.max(0, i - 4) && lines[j].page === lines[i].page; j--) {
    const dates = datesIn(lines[j].text).filter((d) => (j < i || d.end <= term.index) && isDocumentDate(lines[j].text, d));
    if (dates.length > 0) return dates[dates.length - 1].date;
    if (j < i && clauseMark.test(lines[j].text)) break;
  }
  return fallback;
}

export function findDeadlines(lines: readonly Line[]): Deadline[] {
  const docDate = documentDate(lines);
  const found: Found[] = [];
  lines.forEach((line, i) => {
    const context = collapse(line.text).slice(0, 200);
    const window = sentenceWindow(lines, i);
    const ends = clauseEnds(window.text).filter((e) => window.text[e.at] !== ":");
    for (const date of datesIn(line.text)) {
      // The words before the date within its clause, which may begin on a line above.
      const at = window.offset + date.index;
      const from = Math.max(at - 70, ...ends.filter((e) => e.after <= at).map((e) => e.after));
      const announced = deadlineWord.exec(window.text.slice(from, at));
      if (!announced) continue;
      const label = clauseOf(window.text, from + announced.index, window.offset + date.end);
      found.push({ date: date.date, label, page: line.page, context, at: [i, date.index] });
    }
    const term = relativeTerm.exec(line.text);
    if (!term) return;
    const n = Number(term[1] ?? term[2]);
    if (n < 1 || n > 365) return;
    const reference = referenceDate(lines, i, { index: term.index, end: term.index + term[0].length }, docDate);
    if (reference === null) return;
    const label = clauseOf(window.text, window.offset + term.index, window.offset + term.index + term[0].length);
    found.push({ date: addDays(reference, n), label, page: line.page, context, relative: n, from: reference, at: [i, term.index] });
  });
  // One entry per date, the first in text order; the clauses of the others
  // go into its description.
  found.sort((a, b) => a.at[0] - b.at[0] || a.at[1] - b.at[1]);
  const byDate = new Map<string, Deadline>();
  for (const { at, ...entry } of found) {
    void at;
    const first = byDate.get(entry.date);
    if (!first) byDate.set(entry.date, entry);
    else if (first.label.toLowerCase() !== entry.label.toLowerCase() && !first.context.includes(entry.label)) first.context += `\n${entry.label}`;
  }
  return [...byDate.values()].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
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

const domain = "pdf-kavro.local";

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

// `lang` is the language of the texts the events carry, which the product
// identifier names.
export function buildIcs(events: readonly CalendarEvent[], reminderDays = 3, now = new Date(), lang = "en"): string {
  const stamp = stampOf(now);
  const lines = ["BEGIN:VCALENDAR", "VERSION:2.0", `PRODID:-//PDF Kavro//PDF Kavro//${lang.toUpperCase()}`, "CALSCALE:GREGORIAN"];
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
