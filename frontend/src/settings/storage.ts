// The front end's settings in the web view's local storage. Storage may be
// unavailable: a failed read counts as absent and a failed write is ignored.
// Every stored value is checked when read; a damaged or foreign value falls
// back to its default and never stops the page.

export function readStored(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string) {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // full or unavailable storage: the setting is simply not kept
  }
}

export function removeStored(key: string) {
  try {
    globalThis.localStorage?.removeItem(key);
  } catch {
    // as above
  }
}

function parseJson(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export type ThemeChoice = "auto" | "jour" | "nuit" | "sepia";

export function parseTheme(text: string | null): ThemeChoice {
  return text === "jour" || text === "nuit" || text === "sepia" ? text : "auto";
}

// "on" or "off"; anything else is unset (the question is asked again).
export function parseUpdateCheck(text: string | null): "on" | "off" | null {
  return text === "on" || text === "off" ? text : null;
}

export function parseFlag(text: string | null): boolean {
  return text === "1";
}

export interface CustomStamp {
  text: string;
  tone: string;
}

export const maxStamps = 20;

export function parseStamps(text: string | null): CustomStamp[] {
  const value = parseJson(text);
  if (!Array.isArray(value)) return [];
  const stamps: CustomStamp[] = [];
  for (const entry of value) {
    if (!isRecord(entry)) continue;
    const { text: stampText, tone } = entry;
    if (typeof stampText !== "string" || stampText.length > 24) continue;
    if (typeof tone !== "string" || tone.length > 16) continue;
    stamps.push({ text: stampText, tone });
    if (stamps.length === maxStamps) break;
  }
  return stamps;
}

// The list after a new stamp: the newest last, at most 20.
export function addStamp(stamps: CustomStamp[], stamp: CustomStamp): CustomStamp[] {
  return [...stamps, stamp].slice(-maxStamps);
}

export const profileFields = [
  "firstName", "lastName", "birth", "avs", "street", "number", "postcode", "town", "country", "phone", "email",
  "iban", "employer",
] as const;

export type Profile = Partial<Record<(typeof profileFields)[number], string>>;

export function parseProfile(text: string | null): Profile {
  const value = parseJson(text);
  const profile: Profile = {};
  if (!isRecord(value)) return profile;
  for (const field of profileFields) {
    const entry = value[field];
    if (typeof entry === "string" && entry.length <= 200) profile[field] = entry;
  }
  return profile;
}

export interface RememberedCreditor {
  iban: string;
  creditor: {
    kind: string;
    name: string;
    street: string;
    number: string;
    postcode: string;
    town: string;
    country: string;
  };
}

export function parseQrCreditor(text: string | null): RememberedCreditor | null {
  const value = parseJson(text);
  if (!isRecord(value) || typeof value.iban !== "string" || !isRecord(value.creditor)) return null;
  const source = value.creditor;
  const field = (name: string) => {
    const entry = source[name];
    return typeof entry === "string" ? entry.slice(0, 80) : "";
  };
  return {
    iban: value.iban.slice(0, 40),
    creditor: {
      kind: "S",
      name: field("name"),
      street: field("street"),
      number: field("number"),
      postcode: field("postcode"),
      town: field("town"),
      country: field("country") || "CH",
    },
  };
}

export const maxLastPages = 200;

// The remembered page of each document, entries in age order (oldest first).
export function parseLastPages(text: string | null): Record<string, number> {
  const value = parseJson(text);
  const pages: Record<string, number> = {};
  if (!isRecord(value)) return pages;
  for (const [hash, page] of Object.entries(value)) {
    if (Number.isInteger(page)) pages[hash] = page as number;
  }
  return pages;
}

// The page to resume at: a stored page inside the document, else the first.
export function resumePage(pages: Record<string, number>, hash: string, pageCount: number): number {
  const page = Object.prototype.hasOwnProperty.call(pages, hash) ? pages[hash] : undefined;
  return page !== undefined && page > 0 && page < pageCount ? page : 0;
}

// The entry moves to the end (newest); page 0 removes it; the oldest beyond
// 200 are dropped.
export function rememberPage(pages: Record<string, number>, hash: string, page: number): Record<string, number> {
  const entries = Object.entries(pages).filter(([key]) => key !== hash);
  if (page !== 0) entries.push([hash, page]);
  return Object.fromEntries(entries.slice(-maxLastPages));
}
