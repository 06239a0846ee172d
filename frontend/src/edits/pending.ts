// The unsaved edits of one document, kept in the page until they are applied
// to the application's working copy or saved: annotations drawn, saved
// annotations marked for removal, form values and text-line edits. Every
// change makes a new value, so states compare by identity.
import type { Ann, Edits, Existing, FormField, ObjectRef } from "../app/types";

// A text line as the page edits it: the glyph ids of the line (the first one
// names it), the new and the unedited text, and the line's box and size.
export interface TextLineEdit {
  page: number;
  ids: number[];
  text: string;
  orig: string;
  x: number;
  y: number;
  w: number;
  h: number;
  size: number;
}

export interface PendingEdits {
  anns: Ann[];
  // keys "number.generation" of saved annotations to remove
  removed: string[];
  // form values by the field's key
  vals: Record<string, string>;
  texts: TextLineEdit[];
}

export const noEdits: PendingEdits = Object.freeze({ anns: [], removed: [], vals: {}, texts: [] }) as PendingEdits;

export function isPending(edits: PendingEdits): boolean {
  return edits.anns.length > 0 || edits.removed.length > 0 || Object.keys(edits.vals).length > 0 || edits.texts.length > 0;
}

// A pending redaction zone is permanent once saved, so it blocks applying.
export function hasRedaction(edits: PendingEdits): boolean {
  return edits.anns.some((ann) => ann.k === "rd");
}

export function refKey(ref: ObjectRef): string {
  return `${ref[0]}.${ref[1]}`;
}

// A listed annotation or form field without its object number: what stays
// the same when the application rewrites the file and numbers its objects anew.
function listedContent({ oid: _oid, ...rest }: { oid: ObjectRef }): string {
  return JSON.stringify(rest, Object.keys(rest).sort());
}

// Finds an object of the listing `before` again in the listing `after` of
// the rewritten file: among entries alike in every listed value, the one of
// the same rank; null when it is no longer there. Each listing is read once.
function relocator<T extends { oid: ObjectRef }>(before: readonly T[], after: readonly T[]): (ref: ObjectRef) => ObjectRef | null {
  const placed = new Map<string, { content: string; rank: number }>();
  const ranks = new Map<string, number>();
  for (const entry of before) {
    const content = listedContent(entry);
    const rank = ranks.get(content) ?? 0;
    ranks.set(content, rank + 1);
    const key = refKey(entry.oid);
    if (!placed.has(key)) placed.set(key, { content, rank });
  }
  const twins = new Map<string, ObjectRef[]>();
  for (const entry of after) {
    const content = listedContent(entry);
    const alike = twins.get(content);
    if (alike) alike.push(entry.oid);
    else twins.set(content, [entry.oid]);
  }
  return (ref) => {
    const place = placed.get(refKey(ref));
    return (place && twins.get(place.content)?.[place.rank]) ?? null;
  };
}

// The objects `refs` named in the listing `before`, found again in the
// listing `after` of the rewritten file; null when one is no longer there.
export function relocatedRefs<T extends { oid: ObjectRef }>(refs: readonly ObjectRef[], before: readonly T[], after: readonly T[]): ObjectRef[] | null {
  const relocate = relocator(before, after);
  const found: ObjectRef[] = [];
  for (const ref of refs) {
    const twin = relocate(ref);
    if (!twin) return null;
    found.push(twin);
  }
  return found;
}

export interface Listings {
  existing: readonly Existing[];
  forms: readonly FormField[];
}

// Keys of `before` found again in `after`; those that are not are dropped.
function relocatedKeys<T extends { oid: ObjectRef }>(keys: readonly string[], before: readonly T[], after: readonly T[]): Map<string, string> {
  const found = new Map<string, string>();
  if (keys.length === 0) return found;
  const relocate = relocator(before, after);
  for (const key of keys) {
    const twin = relocate(refOfKey(key));
    if (twin) found.set(key, refKey(twin));
  }
  return found;
}

// The pending edits carried onto the same pages rewritten by the application
// (their protection taken off or put back), where saved annotations and form
// fields carry new numbers: removals and values follow their annotation or
// field; one that is no longer there is dropped. Drawings and text-line
// edits name pages and glyphs, which stay.
export function carriedEdits(edits: PendingEdits, before: Listings, after: Listings): PendingEdits {
  const removed = relocatedKeys(edits.removed, before.existing, after.existing);
  const fields = relocatedKeys(Object.keys(edits.vals), before.forms, after.forms);
  const vals: Record<string, string> = {};
  for (const [key, value] of Object.entries(edits.vals)) {
    const moved = fields.get(key);
    if (moved !== undefined) vals[moved] = value;
  }
  return { ...edits, removed: edits.removed.flatMap((key) => removed.get(key) ?? []), vals };
}

function refOfKey(key: string): ObjectRef {
  const [number, generation] = key.split(".");
  return [Number(number), Number(generation)];
}

type Point = [number, number];
const movedPoints = (points: Point[], dx: number, dy: number): Point[] => points.map(([x, y]) => [x + dx, y + dy]);

// The annotation moved by (dx, dy) page points; a line keeps its vector.
export function translateAnn(ann: Ann, dx: number, dy: number): Ann {
  switch (ann.k) {
    case "pen":
      return { ...ann, pts: movedPoints(ann.pts as Point[], dx, dy) };
    case "me":
      return { ...ann, pts: movedPoints(ann.pts as Point[], dx, dy), lx: (ann.lx as number) + dx, ly: (ann.ly as number) + dy };
    case "mk":
      return { ...ann, rects: (ann.rects as number[][]).map(([x, y, w, h]) => [x + dx, y + dy, w, h]) };
    default:
      return { ...ann, x: (ann.x as number) + dx, y: (ann.y as number) + dy };
  }
}

// The changes the page makes, each a function of the current state for the
// history (undefined `key`: a step of its own; see history.ts for folding).
export const appendAnns =
  (...anns: Ann[]) =>
  (edits: PendingEdits): PendingEdits =>
    anns.length === 0 ? edits : { ...edits, anns: [...edits.anns, ...anns] };

export const replaceAnn =
  (index: number, ann: Ann) =>
  (edits: PendingEdits): PendingEdits =>
    index in edits.anns ? { ...edits, anns: edits.anns.map((old, at) => (at === index ? ann : old)) } : edits;

export const removeAnn =
  (index: number) =>
  (edits: PendingEdits): PendingEdits =>
    index in edits.anns ? { ...edits, anns: edits.anns.filter((_, at) => at !== index) } : edits;

export const moveAnn =
  (index: number, dx: number, dy: number) =>
  (edits: PendingEdits): PendingEdits =>
    index in edits.anns && (dx !== 0 || dy !== 0) ? replaceAnn(index, translateAnn(edits.anns[index], dx, dy))(edits) : edits;

export const toggleRemoved =
  (key: string) =>
  (edits: PendingEdits): PendingEdits => ({
    ...edits,
    removed: edits.removed.includes(key) ? edits.removed.filter((other) => other !== key) : [...edits.removed, key],
  });

export const setFieldValue =
  (key: string, value: string) =>
  (edits: PendingEdits): PendingEdits =>
    edits.vals[key] === value ? edits : { ...edits, vals: { ...edits.vals, [key]: value } };

// A line edited again replaces its earlier edit; edited back to its own text,
// it is no edit at all.
export const editTextLine =
  (edit: TextLineEdit) =>
  (edits: PendingEdits): PendingEdits => {
    const kept = edits.texts.filter((other) => !(other.page === edit.page && other.ids[0] === edit.ids[0]));
    const texts = edit.text === edit.orig ? kept : [...kept, edit];
    return kept.length === edits.texts.length && texts === kept ? edits : { ...edits, texts };
  };

// Form values and annotations added at once (the profile fill).
export const mergeValues =
  (vals: Record<string, string>, anns: Ann[]) =>
  (edits: PendingEdits): PendingEdits => ({ ...edits, vals: { ...edits.vals, ...vals }, anns: [...edits.anns, ...anns] });

// The arguments `apply_edits` and `save_pdf` share, besides the document id.
// Removals follow the order of the saved annotations as listed.
export function editPayload(edits: PendingEdits, existing: readonly Existing[]): Edits {
  const removed = new Set(edits.removed);
  const remove = existing.filter((ann) => removed.has(refKey(ann.oid))).map((ann) => ann.oid);
  return {
    add: edits.anns,
    remove,
    fields: Object.entries(edits.vals).map(([key, value]) => [refOfKey(key), value]),
    texts: edits.texts.map(({ page, ids, text }) => ({ page, ids, text })),
  };
}

// What changed while a save in place ran: the state after it, less what was
// sent (the same objects), so that later edits stay pending.
export function changedSince(now: PendingEdits, sent: PendingEdits): PendingEdits {
  if (now === sent) return noEdits;
  const sentAnns = new Set(sent.anns);
  const sentTexts = new Set(sent.texts);
  const vals: Record<string, string> = {};
  for (const [key, value] of Object.entries(now.vals)) if (sent.vals[key] !== value) vals[key] = value;
  return {
    anns: now.anns.filter((ann) => !sentAnns.has(ann)),
    removed: now.removed.filter((key) => !sent.removed.includes(key)),
    vals,
    texts: now.texts.filter((text) => !sentTexts.has(text)),
  };
}
