// Filling a form with the user's stored details: labels matched against
// synonyms in French, German, Italian and English, the value each target
// asks for, and the proposals for text fields or for printed blanks.
import type { Ann, Ch, FormField } from "../app/types";
import { wire } from "../annotate/records";
import { readStored, writeStored } from "../settings/storage";
import { pageTextWithOwners } from "./pageText";

export const profileFields = ["firstName", "lastName", "birth", "avs", "street", "number", "postcode", "town", "country", "phone", "email", "iban", "employer"] as const;
export type ProfileField = (typeof profileFields)[number];
export type Profile = Partial<Record<ProfileField, string>>;
export type ProfileTarget = ProfileField | "fullName" | "postTown" | "streetFull" | "placeDate" | "today";

export const maxProfileValue = 200;

export function parseProfile(stored: string | null): Profile {
  const profile: Profile = {};
  try {
    const value: unknown = JSON.parse(stored ?? "null");
    if (typeof value !== "object" || value === null) return profile;
    for (const field of profileFields) {
      const text = (value as Record<string, unknown>)[field];
      if (typeof text === "string" && text.length <= maxProfileValue) profile[field] = text;
    }
  } catch {
    // unreadable storage: an empty profile
  }
  return profile;
}

export const readProfile = () => parseProfile(readStored("profile"));
export const writeProfile = (profile: Profile) => writeStored("profile", JSON.stringify(profile));

const synonyms: readonly [ProfileTarget, readonly string[]][] = [
  ["postTown", ["npa localite", "npa lieu", "npa et localite", "npa ville", "code postal et ville", "code postal ville", "cp ville", "plz ort", "plz und ort", "plz wohnort", "cap localita", "cap e localita", "cap luogo", "zip city", "postcode town", "postal code city"]],
  ["fullName", ["nom et prenom", "nom prenom", "prenom et nom", "prenom nom", "nom complet", "name vorname", "vorname name", "vorname und name", "name und vorname", "vor und nachname", "nome e cognome", "cognome e nome", "cognome nome", "full name", "name surname", "first and last name"]],
  ["placeDate", ["lieu et date", "lieu date", "ort und datum", "ort datum", "luogo e data", "luogo data", "place and date", "place date"]],
  [
    "streetFull",
    ["rue et numero", "rue et n°", "rue n°", "rue no", "adresse", "adresse rue", "domicile", "strasse und nr", "strasse nr", "strasse und hausnummer", "strasse hausnummer", "adresse strasse", "wohnadresse", "via e numero", "via n°", "indirizzo", "street and number", "address", "street address", "home address"],
  ],
  ["birth", ["date de naissance", "ne le", "nee le", "ne e le", "naissance", "geburtsdatum", "geboren am", "geboren", "data di nascita", "nato il", "nata il", "nato a il", "date of birth", "birth date", "birthdate", "dob"]],
  ["avs", ["n° avs", "no avs", "numero avs", "avs", "avs ahv", "numero d assure", "n° d assure", "nss", "ahv", "ahv nr", "ahv nummer", "sozialversicherungsnummer", "versichertennummer", "n° avs ahv", "numero avs ai", "social security number", "ssn", "avs number"]],
  ["firstName", ["prenom", "prenoms", "vorname", "vornamen", "nome", "first name", "firstname", "given name", "given names", "forename"]],
  ["lastName", ["nom", "nom de famille", "name", "nachname", "familienname", "cognome", "last name", "lastname", "surname", "family name"]],
  ["number", ["n°", "no", "nr", "numero", "hausnummer", "haus nr", "numero civico", "street number", "house number"]],
  ["street", ["rue", "strasse", "via", "street", "chemin", "avenue"]],
  ["postcode", ["npa", "code postal", "cp", "plz", "postleitzahl", "cap", "zip", "zip code", "postcode", "postal code"]],
  ["town", ["localite", "lieu", "ville", "commune", "lieu de domicile", "ort", "wohnort", "gemeinde", "wohngemeinde", "localita", "luogo", "comune", "citta", "city", "town", "place of residence"]],
  ["country", ["pays", "land", "staat", "paese", "stato", "country"]],
  ["phone", ["telephone", "tel", "tel prive", "natel", "mobile", "portable", "telefon", "telefonnummer", "tel nr", "handy", "telefono", "cellulare", "natel nr", "phone", "phone number", "mobile phone"]],
  ["email", ["e mail", "email", "courriel", "adresse e mail", "adresse electronique", "mail", "e mail adresse", "posta elettronica", "indirizzo e mail", "email address"]],
  ["iban", ["iban", "n° iban", "compte iban", "iban nr", "kontonummer iban", "numero di conto iban", "iban number"]],
  ["employer", ["employeur", "arbeitgeber", "datore di lavoro", "employer"]],
  ["today", ["date", "datum", "data", "le"]],
];

export function normalizeLabel(text: string): string {
  return text
    .replace(/([a-z])([A-Z])/g, "$1 $2")
    .normalize("NFD")
    .replace(/\p{M}/gu, "")
    .toLowerCase()
    .replace(/ß/g, "ss")
    .replace(/[^a-z0-9°]+/g, " ")
    .replace(/ +/g, " ")
    .trim();
}

export const maxLabelLength = 80;

export function matchProfileLabel(label: string, exactOnly: boolean): ProfileTarget | null {
  const n = normalizeLabel(label);
  if (n === "" || n.length > maxLabelLength) return null;
  let best: ProfileTarget | null = null;
  let bestLength = 0;
  for (const [target, list] of synonyms) {
    for (const s of list) {
      const matches = n === s || (!exactOnly && s.length >= 4 && ` ${n} `.includes(` ${s} `));
      if (matches && s.length > bestLength) {
        best = target;
        bestLength = s.length;
      }
    }
  }
  return best;
}

const join = (...parts: (string | undefined)[]) =>
  parts
    .filter((part): part is string => !!part && part.trim() !== "")
    .join(" ")
    .trim();

export function todayText(now = new Date()): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(now.getDate())}.${two(now.getMonth() + 1)}.${now.getFullYear()}`;
}

export function profileValue(target: ProfileTarget, profile: Profile, separateNumber: boolean, now = new Date()): string {
  switch (target) {
    case "fullName":
      return join(profile.firstName, profile.lastName);
    case "postTown":
      return join(profile.postcode, profile.town);
    case "streetFull":
    case "street":
      return separateNumber ? (profile.street ?? "") : join(profile.street, profile.number);
    case "placeDate":
      return [profile.town?.trim() ?? "", todayText(now)].filter((part) => part !== "").join(", ");
    case "today":
      return todayText(now);
    default:
      return profile[target] ?? "";
  }
}

export function labelNearField(field: FormField, glyphs: readonly Ch[]): string {
  const cy = field.y + field.h / 2;
  const left = glyphs.filter((g) => Math.abs(g.y + g.h / 2 - cy) < 0.6 * Math.max(field.h, g.h) && g.x + g.w <= field.x + 2 && g.x > field.x - 220);
  const above = glyphs.filter((g) => g.y + g.h <= field.y + 2 && g.y + g.h > field.y - Math.max(16, field.h) && g.x >= field.x - 4 && g.x < field.x + field.w);
  const chosen = [...(left.length > 0 ? left : above)].sort((a, b) => a.x - b.x);
  if (chosen.length === 0) return "";
  let label = chosen[chosen.length - 1].c;
  for (let i = chosen.length - 2; i >= 0; i--) {
    const t = chosen[i];
    const next = chosen[i + 1];
    const gap = next.x - (t.x + t.w);
    if (gap > 2.5 * Math.max(t.h, 6)) break;
    label = t.c + (gap > 0.25 * t.h && t.c !== " " && next.c !== " " ? " " : "") + label;
  }
  return label.replace(/[:*_.…\s]+$/u, "").trim();
}

export interface Proposal {
  key: string;
  page: number;
  label: string;
  want: ProfileTarget;
  value: string;
  field?: FormField;
  ann?: Ann;
}

// The value a proposal's form field has now (typed values first); "" for a printed blank.
export function valueNow(proposal: Proposal, values: Readonly<Record<string, string>>): string {
  return proposal.field ? (values[proposal.key] ?? proposal.field.value) : "";
}

// What applying the proposals makes: values of form fields by key, and texts on printed blanks.
export function proposalEdits(proposals: readonly Proposal[]): { values: Record<string, string>; anns: Ann[] } {
  const values: Record<string, string> = {};
  const anns: Ann[] = [];
  for (const p of proposals) {
    if (p.field) values[p.key] = p.value;
    if (p.ann) anns.push(p.ann);
  }
  return { values, anns };
}

function lastNameSegment(name: string): string {
  const parts = name.split(/[.[\]]/).filter((part) => part !== "" && !/^\d+$/.test(part));
  return parts[parts.length - 1] ?? name;
}

export function matchFormFields(fields: readonly FormField[], glyphsByPage: ReadonlyMap<number, readonly Ch[]>, profile: Profile, now = new Date()): Proposal[] {
  const matched = fields
    .filter((field) => field.kind === "text")
    .map((field) => {
      const printed = labelNearField(field, glyphsByPage.get(field.page) ?? []);
      const segment = lastNameSegment(field.name);
      const want = matchProfileLabel(printed, printed.length < 4) ?? matchProfileLabel(segment, segment.length < 4);
      return { field, want, label: printed !== "" ? printed : segment };
    });
  const separateNumber = matched.some((m) => m.want === "number");
  const proposals: Proposal[] = [];
  for (const { field, want, label } of matched) {
    if (!want) continue;
    const value = profileValue(want, profile, separateNumber, now);
    if (value !== "") proposals.push({ key: `${field.oid[0]}.${field.oid[1]}`, page: field.page, label, want, value, field });
  }
  return proposals;
}

export const maxBlanksPerPage = 200;

// A label and its blank: the label starts a line, follows a wide gap, or
// follows the blank before it after any space ("Nom: ____ Prénom: ____", as a
// line written in one string reads when its spaces come as one).
const blank = /(^|\n|\s{3,}|(?<=_{3}|\.{4}|…{2})\s+)([\p{L}°'’ ./-]{2,40}?)\s*(:|_{3,}|\.{4,}|…{2,})/gu;

export function findFlatBlanks(page: number, glyphs: readonly Ch[], profile: Profile, now = new Date()): Proposal[] {
  const { text, owner } = pageTextWithOwners(glyphs);
  const separateNumber = /(^|\n)\s*(n°|no|nr|hausnummer)\s*[:_.]/imu.test(text);
  const proposals: Proposal[] = [];
  for (const match of text.matchAll(blank)) {
    const label = match[2].trim();
    const want = matchProfileLabel(label, label.length < 4);
    if (!want) continue;
    const marker = match[3];
    const end = match.index + match[0].length;
    const lineEnd = text.indexOf("\n", end);
    const rest = text.slice(end, lineEnd < 0 ? text.length : lineEnd);
    if (marker === ":" && /[^_.…\s]/u.test(rest) && !/^[_.…\s]{3,}/u.test(rest)) continue;
    const anchorIndex = owner[marker === ":" ? end - 1 : end - marker.length];
    const anchor = anchorIndex !== undefined && anchorIndex >= 0 ? glyphs[anchorIndex] : undefined;
    if (!anchor) continue;
    const value = profileValue(want, profile, separateNumber, now);
    if (value === "") continue;
    const scaled = 0.85 * anchor.h || 10;
    const size = Math.round(Math.max(7, Math.min(12, scaled)) * 2) / 2;
    const x = marker === ":" ? anchor.x + anchor.w + 4 : anchor.x + 1;
    proposals.push({
      key: `flat:${page}:${anchorIndex}`,
      page,
      label,
      want,
      value,
      ann: wire({ k: "tx", page, x, y: anchor.y + 0.82 * anchor.h, text: value, size }),
    });
    if (proposals.length >= maxBlanksPerPage) break;
  }
  return proposals;
}
