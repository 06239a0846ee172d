// The crash-recovery copy of a document's unsaved work in local storage. It
// is written a little after each change and removed when the view closes, so
// one is found only after the program ended abnormally. What is read back is
// checked whole: a damaged, foreign or oversized draft is simply not offered.
// It holds every annotation, text edit, removal and form value made since the
// last save, those already applied to the working copy too, each taken back
// onto the page of the document's own file where it was made (the page
// changes end with the session, what was drawn on the pages does not);
// removals and values are named by what lies on the page and by field names,
// which the file keeps, not by object numbers, which the application gives
// anew with every change. It also names the changes of the working copy that
// a restore cannot bring back.
import type { Ann, Existing, FormField, PageSize } from "../app/types";
import { annBounds } from "../annotate/geometry";
import type { Key, Params } from "../i18n";
import { changesPages, isAppliedKind, lostKinds, lostLabels, type AppliedChange, type AppliedKind, type LostKind } from "./applied";
import { isPlainValue, isValidAnn, maxText } from "./annValid";
import { annInFrame, fileOrigins, frameBox, onItsPage, originsAfter, type PageOrigin, type PageOrigins } from "./pageOrigins";
import { isPending, noEdits, refKey, type PendingEdits, type TextLineEdit } from "./pending";

export const maxDraftLength = 2_000_000;
// Sent on the window when the user leaves without saving: every view removes
// its draft at once and writes none again.
export const draftsDiscardEvent = "drafts-discard";
export const draftDelayMs = 800;
const maxRemovedKey = 40;
const maxSubtype = 40;
// as many as the removals one edit may carry
const maxReplaced = 5000;
// page points: the file gives back the boxes it was listed with
const placeTolerance = 0.01;
// A page index the engine can name: edits made on pages added during the
// session are well formed, only no longer placeable.
const anyPageCount = 65_536;
const maxApplied = 1000;
// as many as a form may list
const maxFields = 20_000;
const maxFieldKind = 20;

// A saved annotation that the pending edits stand in for (taken up to be
// moved, restyled, erased or deleted), or that they remove: the file still
// holds it after a crash, so a restore must remove it. Known by where it lies,
// which the file keeps whatever numbers its objects get when rewritten; with
// the record this program stored in it when it wrote it, if the listing gave
// one (not stored in the draft).
export type ReplacedAnn = Pick<Existing, "page" | "sub" | "x" | "y" | "w" | "h"> & { edit?: string | null };

// A form value, the field named by its name, kind and export value and its
// rank among the fields listed alike.
export interface FieldAt {
  name: string;
  kind: string;
  on: string;
  rank: number;
  value: string;
}

// Pending edits as the working copy takes them: removals by place, values by
// field, drawings and text edits on their pages.
export interface Written {
  anns: Ann[];
  texts: TextLineEdit[];
  removed: ReplacedAnn[];
  fields: FieldAt[];
}

const placeOf = ({ page, sub, x, y, w, h, edit }: Existing): ReplacedAnn => ({ page, sub, x, y, w, h, ...(edit ? { edit } : {}) });
const fieldKind = (field: Pick<FieldAt, "name" | "kind" | "on">) => JSON.stringify([field.name, field.kind, field.on]);

// The edits named through the listings of the document they were made on.
export function writtenEdits(edits: PendingEdits, existing: readonly Existing[], forms: readonly FormField[]): Written {
  const removed = new Set(edits.removed);
  const ranks = new Map<string, number>();
  const fields: FieldAt[] = [];
  for (const field of forms) {
    const alike = fieldKind(field);
    const rank = ranks.get(alike) ?? 0;
    ranks.set(alike, rank + 1);
    const value = edits.vals[refKey(field.oid)];
    if (value !== undefined) fields.push({ name: field.name, kind: field.kind, on: field.on, rank, value });
  }
  return { anns: edits.anns, texts: edits.texts, removed: existing.filter((ann) => removed.has(refKey(ann.oid))).map(placeOf), fields };
}

// What a draft keeps, on the pages of the document's own file.
export interface DraftContent {
  anns: Ann[];
  texts: TextLineEdit[];
  replaces: ReplacedAnn[];
  fields: FieldAt[];
  // made on pages the session added
  gone: number;
  // made on pages a scan treatment laid out anew: restored where they were
  // drawn, kept on the page
  loose: number;
}

// The stored record of an annotation this program wrote is the one it was
// sent, with every field written out (empty ones too) and numbers as 32-bit
// floats.
function sameRecord(sent: unknown, stored: unknown): boolean {
  const empty = (v: unknown) => v === undefined || v === null || v === "" || v === 0 || v === false || (Array.isArray(v) && v.length === 0);
  if (typeof sent === "number" && typeof stored === "number") return Math.fround(sent) === Math.fround(stored);
  if (Array.isArray(sent) && Array.isArray(stored)) return sent.length === stored.length && sent.every((item, i) => sameRecord(item, stored[i]));
  if (sent && stored && typeof sent === "object" && typeof stored === "object" && !Array.isArray(sent) && !Array.isArray(stored)) {
    const a = sent as Record<string, unknown>;
    const b = stored as Record<string, unknown>;
    return [...new Set([...Object.keys(a), ...Object.keys(b)])].every((key) => key === "page" || (empty(a[key]) && empty(b[key])) || sameRecord(a[key], b[key]));
  }
  return sent === stored;
}

// The subtypes the application writes for each kind of annotation.
const subtypes: Record<string, readonly string[]> = {
  nt: ["Text"],
  tx: ["FreeText"],
  pen: ["Ink"],
  sg: ["Ink", "Stamp"],
  st: ["Stamp"],
  lk: ["Link"],
  mk: ["Highlight", "Underline", "StrikeOut"],
};

function overlap([x0, y0, w0, h0]: readonly number[], [x1, y1, w1, h1]: readonly number[]): number {
  const w = Math.min(x0 + w0, x1 + w1) - Math.max(x0, x1);
  const h = Math.min(y0 + h0, y1 + h1) - Math.max(y0, y1);
  if (w <= 0 || h <= 0) return 0;
  return (w * h) / (w0 * h0 + w1 * h1 - w * h);
}

interface Drawn {
  ann: Ann;
  // as it was sent to the application
  sent: Ann;
}

// Where an annotation this session applied lies in the list, found by the
// record stored with it, else (its page turned or cropped since, the record
// no longer handed back) by its place; -1 for one of the file's own.
function ownDrawing(drawn: readonly Drawn[], place: ReplacedAnn, origin: PageOrigin): number {
  if (place.edit) {
    let stored: unknown;
    try {
      stored = JSON.parse(place.edit);
    } catch {
      stored = null;
    }
    const found = drawn.findIndex((item) => item.ann.page === origin.page && sameRecord(item.sent, stored));
    if (found >= 0) return found;
  }
  if (!origin.frame) return -1;
  const box = frameBox(origin.frame, [place.x, place.y, place.w, place.h]);
  let best = -1;
  let bestOverlap = 0.5;
  drawn.forEach((item, i) => {
    const kinds = subtypes[item.ann.k];
    if (item.ann.page !== origin.page || (kinds && !kinds.includes(place.sub))) return;
    const share = overlap(annBounds(item.ann), box);
    if (share >= bestOverlap) [best, bestOverlap] = [i, share];
  });
  return best;
}

// The draft's content: the changes applied since the last save, oldest
// first, and the pending edits, each taken back through the page changes
// made after it. `pageCount`: the pages of the document now.
export function draftContent(changes: readonly AppliedChange[], pending: Written, pageCount: number): DraftContent {
  const first = changes.find((change) => change.pages)?.pages;
  let origins: PageOrigins = fileOrigins(first ? first.before : pageCount);
  const drawn: Drawn[] = [];
  const texts: TextLineEdit[] = [];
  const replaces: ReplacedAnn[] = [];
  const fields = new Map<string, FieldAt>();
  let gone = 0;
  let loose = 0;
  const remove = (place: ReplacedAnn) => {
    const origin = origins[place.page];
    // on a page the session added: nothing of the file's
    if (!origin) return;
    const own = ownDrawing(drawn, place, origin);
    if (own >= 0) drawn.splice(own, 1);
    else if (origin.frame) replaces.push({ page: origin.page, sub: place.sub, ...boxOf(frameBox(origin.frame, [place.x, place.y, place.w, place.h])) });
    else loose++;
  };
  const take = (written: Written) => {
    written.removed.forEach(remove);
    for (const ann of written.anns) {
      const origin = origins[ann.page];
      if (!origin) gone++;
      else if (origin.frame) drawn.push({ ann: annInFrame(ann, origin.frame, origin.page), sent: ann });
      else {
        loose++;
        drawn.push({ ann: { ...ann, page: origin.page }, sent: ann });
      }
    }
    for (const text of written.texts) {
      const origin = origins[text.page];
      if (!origin?.frame || !origin.text) gone++;
      else texts.push({ ...text, page: origin.page, ...boxOf(frameBox(origin.frame, [text.x, text.y, text.w, text.h])) });
    }
    for (const field of written.fields) fields.set(`${fieldKind(field)}#${field.rank}`, field);
  };
  for (const change of changes) {
    change.replaced?.forEach(remove);
    if (change.wrote) {
      take(change.wrote);
      // A line edited anew has glyphs of its own: later edits name those.
      const edited = new Set(change.wrote.texts.map((text) => text.page));
      origins = origins.map((origin, page) => (origin && edited.has(page) ? { ...origin, text: false } : origin));
    }
    if (change.pages) origins = originsAfter(origins, change.pages);
  }
  take(pending);
  return { anns: drawn.map((item) => item.ann), texts, replaces, fields: [...fields.values()], gone, loose };
}

const boxOf = ([x, y, w, h]: readonly number[]) => ({ x, y, w, h });

export interface Draft {
  // what can be restored on the document as it is now
  e: PendingEdits;
  replaces: ReplacedAnn[];
  fields: FieldAt[];
  // the applied changes the crash lost, each kind once
  lost: LostKind[];
  // annotations and line edits made on pages the document no longer has
  gone: number;
  // annotations made on pages a scan treatment laid out anew
  loose: number;
}

// The stored text, or null when nothing may be stored (nothing to bring
// back or to tell, or too long). Picked images are left out.
export function draftText(content: DraftContent, applied: readonly AppliedKind[], now: number): string | null {
  const anns = content.anns.filter((ann) => ann.k !== "im");
  // Applied edits are in the draft itself.
  const lost = lostKinds(applied.filter((kind) => kind !== "edits"));
  const { texts, replaces, fields, gone, loose } = content;
  if (anns.length + texts.length + replaces.length + fields.length + lost.length + gone === 0) return null;
  const text = JSON.stringify({
    at: now,
    e: { ...noEdits, anns, texts },
    ...(replaces.length > 0 ? { replaces } : {}),
    ...(fields.length > 0 ? { fields } : {}),
    ...(lost.length > 0 ? { applied: lost } : {}),
    ...(gone > 0 ? { gone } : {}),
    ...(loose > 0 ? { loose } : {}),
  });
  return text.length > maxDraftLength ? null : text;
}

// Whether the draft holds anything a restore brings back.
export function restorable(draft: Draft): boolean {
  return isPending(draft.e) || draft.replaces.length > 0 || draft.fields.length > 0;
}

const isString = (value: unknown): value is string => typeof value === "string";

function isTextEdit(value: unknown, pageCount: number): value is TextLineEdit {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const edit = value as Record<string, unknown>;
  return (
    Number.isInteger(edit.page) &&
    (edit.page as number) >= 0 &&
    (edit.page as number) < pageCount &&
    Array.isArray(edit.ids) &&
    edit.ids.every(Number.isInteger) &&
    isString(edit.text) &&
    isString(edit.orig) &&
    isPlainValue(edit, 4, 1)
  );
}

function isFieldAt(value: unknown): value is FieldAt {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const { name, kind, on, rank, value: text } = value as Record<string, unknown>;
  return (
    isString(name) &&
    name.length <= maxText &&
    isString(kind) &&
    kind.length <= maxFieldKind &&
    isString(on) &&
    on.length <= maxText &&
    Number.isInteger(rank) &&
    (rank as number) >= 0 &&
    isString(text) &&
    text.length <= maxText
  );
}

function isReplaced(value: unknown, pageCount: number): value is ReplacedAnn {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const entry = value as Record<string, unknown>;
  const finite = (n: unknown) => typeof n === "number" && Number.isFinite(n);
  return (
    Number.isInteger(entry.page) &&
    (entry.page as number) >= 0 &&
    (entry.page as number) < pageCount &&
    isString(entry.sub) &&
    entry.sub.length <= maxSubtype &&
    [entry.x, entry.y, entry.w, entry.h].every(finite)
  );
}

// The draft when the stored text holds a valid, non-empty draft; what it made
// on pages beyond `pageCount` (pages the session had added) is counted, not
// restored. Else null.
export function parseDraft(text: string | null, pageCount: number): Draft | null {
  if (text === null || text.length > maxDraftLength) return null;
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof stored !== "object" || stored === null) return null;
  const { e, replaces = [], applied = [], fields = [], gone = 0, loose = 0 } = stored as Record<string, unknown>;
  if (!Array.isArray(replaces) || replaces.length > maxReplaced || !replaces.every((entry) => isReplaced(entry, anyPageCount))) return null;
  if (!Array.isArray(applied) || applied.length > maxApplied || !applied.every(isString)) return null;
  if (!Array.isArray(fields) || fields.length > maxFields || !fields.every(isFieldAt)) return null;
  if (![gone, loose].every((n) => Number.isInteger(n) && (n as number) >= 0 && (n as number) <= anyPageCount * maxReplaced)) return null;
  if (typeof e !== "object" || e === null || Array.isArray(e)) return null;
  const { anns, removed, vals, texts } = e as Record<string, unknown>;
  if (!Array.isArray(anns) || !anns.every((ann) => isValidAnn(ann, anyPageCount))) return null;
  if (!Array.isArray(removed) || !removed.every((key) => isString(key) && key.length < maxRemovedKey)) return null;
  if (typeof vals !== "object" || vals === null || Array.isArray(vals)) return null;
  if (!Object.values(vals).every((value) => isString(value) && value.length <= maxText)) return null;
  if (!Array.isArray(texts) || !texts.every((edit) => isTextEdit(edit, anyPageCount))) return null;
  const onPage = (item: { page: number }) => item.page < pageCount;
  const placed = (anns as Ann[]).filter(onPage);
  const lines = (texts as TextLineEdit[]).filter(onPage);
  const edits: PendingEdits = { anns: placed, removed, vals: { ...(vals as Record<string, string>) }, texts: lines };
  const draft: Draft = {
    e: edits,
    replaces: (replaces as ReplacedAnn[]).filter(onPage),
    fields: fields as FieldAt[],
    // kinds a later version names are not this one's to tell
    lost: lostKinds(applied.filter(isAppliedKind)),
    gone: (gone as number) + anns.length - placed.length + texts.length - lines.length,
    loose: loose as number,
  };
  return restorable(draft) || draft.lost.length > 0 || draft.gone > 0 ? draft : null;
}

// The saved annotation lying where a replaced one lay, among those not chosen yet.
const samePlace = (a: ReplacedAnn, b: ReplacedAnn) =>
  a.page === b.page && a.sub === b.sub && [a.x - b.x, a.y - b.y, a.w - b.w, a.h - b.h].every((d) => Math.abs(d) <= placeTolerance);

// What a restore brings back: removals and form values only for annotations
// and fields the document still has, the removal of every saved annotation
// that the draft's edits stand in for, so none comes back twice, and every
// annotation on its page (`pages`: the document's page sizes).
export function restoredEdits(draft: Draft, existing: readonly Existing[], forms: readonly FormField[], pages: readonly PageSize[]): PendingEdits {
  const { e } = draft;
  const existingKeys = new Set(existing.map((ann) => refKey(ann.oid)));
  const fieldKeys = new Set(forms.map((field) => refKey(field.oid)));
  const vals: Record<string, string> = {};
  for (const [key, value] of Object.entries(e.vals)) if (fieldKeys.has(key)) vals[key] = value;
  const alike = new Map<string, FormField[]>();
  for (const field of forms) {
    const kind = fieldKind(field);
    alike.set(kind, [...(alike.get(kind) ?? []), field]);
  }
  for (const field of draft.fields) {
    const found = alike.get(fieldKind(field))?.[field.rank];
    if (found) vals[refKey(found.oid)] = field.value;
  }
  const removed = e.removed.filter((key) => existingKeys.has(key));
  for (const replaced of draft.replaces) {
    const match = existing.find((ann) => !removed.includes(refKey(ann.oid)) && samePlace(ann, replaced));
    if (match) removed.push(refKey(match.oid));
  }
  const anns = e.anns.map((ann) => (pages[ann.page] ? onItsPage(ann, pages[ann.page]) : ann));
  return { ...noEdits, anns, removed, vals, texts: e.texts };
}

// What the offer of a draft says: what a restore brings back, what was lost
// with the session, and what was made on pages no longer there.
export function draftNotice(draft: Draft, t: (key: Key, params?: Params) => string): string[] {
  const { e } = draft;
  const counts: [Key, number][] = [
    ["dr_anns", e.anns.length],
    ["dr_removed", e.removed.length + draft.replaces.length],
    ["dr_vals", Object.keys(e.vals).length + draft.fields.length],
    ["dr_texts", e.texts.length],
  ];
  const what = counts.filter(([, n]) => n > 0).map(([key, n]) => t(key, { n }));
  const lines = [what.length > 0 ? t("draftFound", { what: what.join(", ") }) : t("draftNone")];
  if (draft.lost.length > 0) lines.push(t("draftLost", { what: draft.lost.map((kind) => t(lostLabels[kind])).join(", ") }));
  if (draft.gone > 0) lines.push(t("draftGone", { n: draft.gone }));
  if (changesPages(draft.lost) && (e.anns.length > 0 || e.texts.length > 0 || draft.replaces.length > 0)) lines.push(t("draftPages"));
  if (draft.loose > 0) lines.push(t("draftLoose", { n: draft.loose }));
  return lines;
}
