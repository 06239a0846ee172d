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

interface ClauseEnd {
  at: number;
  after: number;
}

// The first index of `sorted` (ascending by key) whose key is `value` or more.
function firstAtLeast<T>(sorted: readonly T[], value: number, key: (item: T) => number): number {
  let low = 0;
  let high = sorted.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (key(sorted[mid]) < value) low = mid + 1;
    else high = mid;
  }
  return low;
}

// Where clauses end in `text`: sentence ends, semicolons, colons and column
// gaps; points inside a date or after an abbreviation end nothing. In text
// order, read in one pass beside the dates.
function clauseEnds(text: string): ClauseEnd[] {
  const dates = datesIn(text);
  const ends: ClauseEnd[] = [];
  let d = 0;
  for (const m of text.matchAll(/[.;:!?](?=\s)|\s{3,}/g)) {
    const at = m.index;
    while (d < dates.length && dates[d].end <= at) d++;
    if (d < dates.length && at > dates[d].index) continue;
    if (m[0] === "." && abbreviation.test(text.slice(Math.max(0, at - 6), at))) continue;
    ends.push({ at, after: at + m[0].length });
  }
  return ends;
}

// A text's clause ends: all of them, and those that end a clause on the
// right of a date (a colon announces what follows rather than ending it).
interface Clauses {
  text: string;
  ends: ClauseEnd[];
  closing: ClauseEnd[];
}

function clausesOf(text: string): Clauses {
  const ends = clauseEnds(text);
  return { text, ends, closing: ends.filter((e) => text[e.at] !== ":") };
}

// Where the clause holding `at` starts: after the last end of `ends` that
// lies wholly before it, else at 0.
function clauseStart(ends: readonly ClauseEnd[], at: number): number {
  // `after` rises with `at`: ends never overlap.
  const i = firstAtLeast(ends, at + 1, (e) => e.after);
  return i > 0 ? ends[i - 1].after : 0;
}

// Whether the collapsed text from `from` to `to` is longer than a label may
// be. Inside a clause no run of white space is longer than two (three end
// the clause), so a stretch that long is too long without collapsing it.
function tooLong(text: string, from: number, to: number): boolean {
  return to - from > 3 * maxLabel + 3 || collapse(text.slice(from, to)).length > maxLabel;
}

// The clause around [from, to) of the text: from the last clause end before
// `from` to the first sentence end, semicolon or column gap after `to`. A
// clause longer than 160 characters ends at `to` and starts at a word within
// that length.
function clauseOf({ text, ends, closing }: Clauses, from: number, to: number): string {
  const start = clauseStart(ends, from);
  const next = firstAtLeast(closing, to, (e) => e.at);
  const end = next < closing.length ? closing[next].at : text.length;
  let clause: string;
  if (!tooLong(text, start, end)) clause = text.slice(start, end);
  else if (!tooLong(text, start, to)) clause = text.slice(start, to);
  else {
    const cut = text.slice(Math.max(start, to - maxLabel), to);
    clause = cut.slice(cut.search(/\s/) + 1);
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
function referenceDate(lines: readonly Line[], i: number, window: Span, clauses: Clauses, term: { index: number; end: number }, fallback: string | null): string | null {
  const from = window.offset + term.index;
  const to = window.offset + term.end;
  // Whether a clause ends between two positions of the window.
  const endsBetween = (low: number, high: number) => {
    const k = firstAtLeast(clauses.closing, low, (e) => e.at);
    return k < clauses.closing.length && clauses.closing[k].at < high;
  };
  let best: { date: string; distance: number } | null = null;
  for (const found of datesIn(window.text)) {
    const inTerm = found.index >= from && found.end <= to;
    const before = window.text.slice(Math.max(0, found.index - 70), found.index);
    if (inTerm || isBirthDate(before) || deadlineWord.test(before)) continue;
    if (found.end <= from ? endsBetween(found.end, from) : endsBetween(to, found.index)) continue;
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

// Clauses of other deadlines on the same date join the first one's
// description up to this length.
const maxContext = 2000;

export function findDeadlines(lines: readonly Line[]): Deadline[] {
  const docDate = documentDate(lines);
  const found: Found[] = [];
  lines.forEach((line, i) => {
    const context = collapse(line.text).slice(0, 200);
    const window = sentenceWindow(lines, i);
    const clauses = clausesOf(window.text);
    for (const date of datesIn(line.text)) {
      // The words before the date within its clause, which may begin on a
      // line above; never before the window's start.
      const at = window.offset + date.index;
      const from = Math.max(0, at - 70, clauseStart(clauses.closing, at));
      const announced = deadlineWord.exec(window.text.slice(from, at));
      if (!announced) continue;
      const label = clauseOf(clauses, from + announced.index, window.offset + date.end);
      found.push({ date: date.date, label, page: line.page, context, at: [i, date.index] });
    }
    const term = relativeTerm.exec(line.text);
    if (!term) return;
    const n = Number(term[1] ?? term[2]);
    if (n < 1 || n > 365) return;
    const span = { index: term.index, end: term.index + term[0].length };
    const reference = referenceDate(lines, i, window, clauses, span, docDate);
    if (reference === null) return;
    const label = clauseOf(clauses, window.offset + span.index, window.offset + span.end);
    found.push({ date: addDays(reference, n), label, page: line.page, context, relative: n, from: reference, at: [i, term.index] });
  });
  // One entry per date, the first in text order; the clauses of the others
  // go into its description.
  found.sort((a, b) => a.at[0] - b.at[0] || a.at[1] - b.at[1]);
  const byDate = new Map<string, { entry: Deadline; labels: Set<string> }>();
  for (const { at, ...entry } of found) {
    void at;
    const label = entry.label.toLowerCase();
    const first = byDate.get(entry.date);
    if (!first) byDate.set(entry.date, { entry, labels: new Set([label]) });
    else if (!first.labels.has(label) && first.entry.context.length < maxContext && !first.entry.context.includes(entry.label)) {
      first.labels.add(label);
      first.entry.context += `\n${entry.label}`;
    }
  }
  return [...byDate.values()].map(({ entry }) => entry).sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

// A text value as a calendar reads it: every kind of line break (a lone CR
// or NEL too, which readers take for the end of the property) becomes the
// escaped "\n", and the other control characters, which the value may not
// hold, go; a tab stays.
const lineBreaks = /\r\n|[\n\v\f\r\u0085\u2028\u2029]/g;
// eslint-disable-next-line no-control-regex -- these are the characters to drop
const controls = /[\u0000-\u0008\u000e-\u001f\u007f-\u009f]/g;

export function icsEscape(text: string): string {
  return text.replace(/[\\;,]/g, (c) => `\\${c}`).replace(lineBreaks, "\\n").replace(controls, "");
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
