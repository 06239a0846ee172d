// Personal data in a page text: AVS numbers, IBANs and payment cards (each
// only with a valid check digit), e-mail addresses, phone numbers, dates of
// birth, postal addresses and other dates; and the redaction zones of the
// findings the user keeps.
import type { Ann, Ch } from "../app/types";
import { wire } from "../annotate/records";
import { charRunRects, zoneRects } from "../document/text";
import { glyphRange, pageTextWithOwners, type Rect } from "./pageText";

export type PiiKind = "avs" | "iban" | "card" | "email" | "phone" | "birth" | "address" | "date";

export interface PiiFinding {
  kind: PiiKind;
  start: number;
  end: number;
  value: string;
}

export interface PagedFinding extends PiiFinding {
  page: number;
  rects: Rect[];
  // its redaction zones: one per line, kept within the line
  zones: Rect[];
}

// The order in which the dialog lists the kinds.
export const piiKindOrder: readonly PiiKind[] = ["avs", "iban", "card", "birth", "email", "phone", "address", "date"];

export const digitsOnly = (s: string) => s.replace(/[^0-9]/g, "");

const datePattern =
  String.raw`(?:\d{1,2}[./-]\d{1,2}[./-](?:19|20)\d{2}|\d{1,2}\.?\s(?:janv(?:ier)?|f[ée]vr?(?:ier)?|mars|avr(?:il)?|mai|juin|juil(?:let)?|ao[uû]t|sept?(?:embre)?|oct(?:obre)?|nov(?:embre)?|d[ée]c(?:embre)?|januar|februar|m[äa]rz|april|juni|juli|august|oktober|dezember|gennaio|febbraio|marzo|aprile|maggio|giugno|luglio|agosto|settembre|ottobre|novembre|dicembre|january|february|march|may|june|july|october|december)\.?\s(?:19|20)\d{2}|(?:19|20)\d{2}-\d{2}-\d{2})`;

// EAN-13: the first twelve digits weighted 1, 3, 1, 3… from the left.
export function ean13Valid(digits: string): boolean {
  if (!/^\d{13}$/.test(digits)) return false;
  let sum = 0;
  for (let i = 0; i < 12; i++) sum += Number(digits[i]) * (i % 2 === 0 ? 1 : 3);
  return (10 - (sum % 10)) % 10 === Number(digits[12]);
}

// ISO 7064 mod 97-10 over the value with its first four characters moved to the end.
export function ibanValid(value: string): boolean {
  const compact = value.replace(/\s/g, "").toUpperCase();
  if (!/^[A-Z]{2}\d{2}[A-Z0-9]{11,30}$/.test(compact)) return false;
  let r = 0;
  for (const ch of compact.slice(4) + compact.slice(0, 4)) {
    const code = ch.charCodeAt(0);
    r = code <= 57 ? (r * 10 + (code - 48)) % 97 : (r * 100 + (code - 55)) % 97;
  }
  return r === 1;
}

export function luhnValid(digits: string): boolean {
  let sum = 0;
  for (let i = 0; i < digits.length; i++) {
    let d = Number(digits[digits.length - 1 - i]);
    if (i % 2 === 1) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return sum % 10 === 0;
}

function validIbanPrefix(value: string): string | null {
  for (let end = value.length; end > 0; end = value.slice(0, end).search(/\s\S*$/)) {
    const head = value.slice(0, end);
    if (ibanValid(head)) return head;
  }
  return null;
}

type Range = [number, number];

interface KindRule {
  kind: PiiKind;
  pattern: RegExp;
  valid?: (value: string) => boolean;
  // the findings the match at [start, end) of the text stands for, seen with
  // what surrounds it; the match itself when absent
  around?: (text: string, start: number, end: number, runs: RunMemo) => Range[];
}

// A phone number has at most 15 digits: groups of digits joined by single
// spaces that hold more are either numbers written side by side, each one
// whole, or one longer number (a payment reference, an account or customer
// number), whatever part of it looks like a phone number.
const maxPhoneDigits = 15;
const isDigit = (c: string | undefined) => c !== undefined && c >= "0" && c <= "9";
const isGroupSpace = (c: string | undefined) => c === " " || c === "\u00a0";
const phonePattern = /(?:(?<![\w+])(?:\+|00)\d{2,3}[\s.\-/]?(?:\(0\)\s?)?\d{1,3}(?:[\s.\-/]?\d{2,4}){2,4}|\b0\d{2}[\s.\-/]?\d{3}[\s.\-/]?\d{2}[\s.\-/]?\d{2}\b)/g;
const wholePhone = new RegExp(`^(?:${phonePattern.source})$`);
const phoneDigits = (value: string) => {
  const n = digitsOnly(value).length;
  return n >= 9 && n <= maxPhoneDigits;
};
// The most space-separated groups one number of the pattern spans ("+41 (0) 79 123 45 67").
const maxPhoneGroups = 8;

// The last run of digit groups looked at, with the phone numbers it holds:
// every match inside a run gets the same answer, found once.
interface RunMemo {
  from: number;
  to: number;
  phones: Range[];
}

// The numbers a run of more than 15 digits holds side by side: its groups
// cut so that each part is a whole number of the pattern; none when they
// cannot be.
function sideBySide(text: string, from: number, to: number): Range[] {
  const cuts = [from - 1];
  for (let i = from; i < to; i++) if (isGroupSpace(text[i])) cuts.push(i);
  cuts.push(to);
  const previous = new Array<number>(cuts.length).fill(-1);
  previous[0] = 0;
  for (let j = 1; j < cuts.length; j++) {
    for (let i = Math.max(0, j - maxPhoneGroups); i < j && previous[j] < 0; i++) {
      if (previous[i] < 0) continue;
      const part = text.slice(cuts[i] + 1, cuts[j]);
      if (wholePhone.test(part) && phoneDigits(part)) previous[j] = i;
    }
  }
  if (previous[cuts.length - 1] < 0) return [];
  const phones: Range[] = [];
  for (let j = cuts.length - 1; j > 0; j = previous[j]) phones.unshift([cuts[previous[j]] + 1, cuts[j]]);
  return phones;
}

// The digit groups around a phone match; a "+" starts a number of its own.
function phonesAround(text: string, start: number, end: number, runs: RunMemo): Range[] {
  if (start >= runs.from && end <= runs.to) return runs.phones;
  let from = start;
  while (from > 0 && (isDigit(text[from - 1]) || (isGroupSpace(text[from - 1]) && isDigit(text[from - 2]) && isDigit(text[from])))) from--;
  let to = end;
  while (to < text.length && (isDigit(text[to]) || (isGroupSpace(text[to]) && isDigit(text[to + 1])))) to++;
  if (digitsOnly(text.slice(from, to)).length <= maxPhoneDigits) return [[start, end]];
  Object.assign(runs, { from, to, phones: sideBySide(text, from, to) });
  return runs.phones;
}

const rules: readonly KindRule[] = [
  { kind: "avs", pattern: /\b756[.\s]?\d{4}[.\s]?\d{4}[.\s]?\d{2}\b/g, valid: (v) => ean13Valid(digitsOnly(v)) },
  { kind: "iban", pattern: /\b[A-Z]{2}\d{2}(?:\s?[A-Z0-9]){11,30}\b/g, valid: ibanValid },
  {
    kind: "card",
    pattern: /\b[2-6]\d{3}(?:[\s-]?\d{4}){2}[\s-]?\d{1,7}\b/g,
    valid: (v) => {
      const digits = digitsOnly(v);
      return digits.length >= 13 && digits.length <= 19 && luhnValid(digits);
    },
  },
  { kind: "email", pattern: /\b[\p{L}0-9._%+-]+@[\p{L}0-9.-]+\.[\p{L}]{2,}\b/gu },
  { kind: "phone", pattern: phonePattern, valid: phoneDigits, around: phonesAround },
  {
    kind: "birth",
    pattern: new RegExp(
      String.raw`(?:n[ée]e?\s+le|n[ée]e?\s|naissance|date\s+de\s+naiss\.?|geb(?:oren|urtsdatum|\.)|geburtstag|nat[oa]\s+il|nat[oa]\s|data\s+di\s+nascita|nascita|born(?:\s+on)?|birth|d\.?o\.?b\.?)[\s:,.-]{0,12}(?:(?:am|le|il|on|du)\s)?(` +
        datePattern +
        ")",
      "giu",
    ),
  },
  {
    kind: "address",
    pattern:
      /(?:\b(?:rue|chemin|ch\.|avenue|av\.|route|rte|place|pl\.|boulevard|bd|quai|impasse|all[ée]e|sentier|via|viale|piazza|corso|vicolo|strada)\s([\p{L}'’ .-]{2,40}?)[ \u00a0]\d{1,4}[a-z]?\b|\b[\p{L}-]{2,30}(?:strasse|str\.|gasse|weg|platz|allee|ring|rain|halde|matte|acker)[ \u00a0]\d{1,4}[a-z]?\b)/giu,
    valid: streetLike,
  },
  { kind: "date", pattern: new RegExp(datePattern, "giu") },
];

// The postcode and town after a street: on the same line or the next one,
// and ending with that line; a second word is part of the town unless it is a
// label in capitals ("IBAN"), a canton's code excepted ("Rapperswil SG").
const locality = /^[ \u00a0,]{0,3}\n?[ \u00a0,]{0,3}(?:CH-)?[1-9]\d{3}[ \u00a0]\p{Lu}[\p{L}'’-]+(?:[ \u00a0](\p{Lu}[\p{L}'’-]+))?/u;
const cantons = new Set("AG AI AR BE BL BS FR GE GL GR JU LU NE NW OW SG SH SO SZ TG TI UR VD VS ZG ZH".split(" "));

function localityAfter(text: string): number {
  const town = locality.exec(text);
  if (!town || town[0].trim() === "") return 0;
  const second = town[1];
  if (second && second === second.toUpperCase() && !cantons.has(second)) return town[0].length - second.length - 1;
  return town[0].length;
}

// Words a street's name may hold in lower case.
const particles = new Set("de du des la le les di da dal dei del della delle degli dello e et sur sous au aux à von vom zum zur am im an der die das dem den en".split(" "));

// A street and its number, not a sentence that happens to hold a street word
// and a number ("the place of jurisdiction is the courts of Zurich. 11"):
// the name is a few words, each a particle or capitalised.
function streetLike(value: string): boolean {
  const named = /^\p{L}+\.?\s+(.*?)[ \u00a0]\d/u.exec(value);
  if (!named) return /^\p{Lu}/u.test(value);
  const words = named[1].split(/[ \u00a0]+/).filter((w) => w !== "");
  return words.length <= 5 && words.every((w) => particles.has(w) || /^(?:[ld]['’])?\p{Lu}/u.test(w));
}

export const maxFindingsPerText = 2000;

export function findPersonalData(text: string): PiiFinding[] {
  const found: PiiFinding[] = [];
  const overlaps = (start: number, end: number) => found.some((f) => start < f.end && end > f.start);
  const runs: RunMemo = { from: 0, to: -1, phones: [] };
  for (const rule of rules) {
    for (const match of text.matchAll(rule.pattern)) {
      if (found.length >= maxFindingsPerText) break;
      const whole = match[0];
      let raw = rule.kind === "birth" ? match[1] : whole;
      // An IBAN may run on into the next line's first word: the longest run
      // of its groups that holds a valid number is the IBAN.
      if (rule.kind === "iban") raw = validIbanPrefix(raw) ?? raw;
      if (!raw) continue;
      const start = rule.kind === "birth" ? match.index + whole.lastIndexOf(raw) : match.index;
      const ranges: Range[] = rule.around ? rule.around(text, start, start + raw.length, runs) : [[start, start + raw.length]];
      for (const [from, to] of ranges) {
        let end = to;
        if (found.length >= maxFindingsPerText || (rule.valid && !rule.valid(text.slice(from, to)))) continue;
        if (rule.kind === "address") end += localityAfter(text.slice(end, end + 80));
        if (overlaps(from, end)) continue;
        found.push({ kind: rule.kind, start: from, end, value: text.slice(from, end).trim() });
      }
    }
  }
  return found.sort((a, b) => a.start - b.start);
}

// The findings of one page, each with the boxes of its glyphs; findings
// that only cover inserted characters are dropped.
export function pageFindings(page: number, chars: readonly Ch[]): PagedFinding[] {
  const { text, owner } = pageTextWithOwners(chars);
  const out: PagedFinding[] = [];
  const runZones = zoneRects(chars);
  for (const finding of findPersonalData(text)) {
    const range = glyphRange(owner, finding.start, finding.end);
    const rects = range ? charRunRects(chars, range[0], range[1]) : [];
    if (range && rects.length > 0) out.push({ ...finding, page, rects, zones: runZones(range[0], range[1]) });
  }
  return out;
}

// The redaction zones of every kept finding.
export function piiZones(findings: readonly PagedFinding[], mode: string): Ann[] {
  return findings.flatMap((f) => f.zones.map(([x, y, w, h]) => wire({ k: "rd", page: f.page, x, y, w, h, mode })));
}
