// The crash-recovery copy of a document's pending edits in local storage. It
// is written a little after each change and removed when the view closes, so
// one is found only after the program ended abnormally. What is read back is
// checked whole: a damaged, foreign or oversized draft is simply not offered.
// It also names the changes applied to the working copy since the last save,
// which end with the session: the offer says they cannot be brought back.
import type { Ann, Existing, FormField } from "../app/types";
import type { Key, Params } from "../i18n";
import { isAppliedKind, lostKinds, lostLabels, reordersPages, type AppliedKind, type LostKind } from "./applied";
import { isPlainValue, isValidAnn, maxText } from "./annValid";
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

// A saved annotation that the pending edits stand in for (taken up to be
// moved, restyled, erased or deleted): the file still holds it after a crash,
// so a restore must remove it. Known by where it lies, which the file keeps
// whatever numbers its objects get when rewritten.
export type ReplacedAnn = Pick<Existing, "page" | "sub" | "x" | "y" | "w" | "h">;

export interface Draft {
  // what can be restored on the document as it is now
  e: PendingEdits;
  replaces: ReplacedAnn[];
  // the applied changes the crash lost, each kind once
  lost: LostKind[];
  // annotations and line edits made on pages the document no longer has
  gone: number;
}

// The stored text, or null when nothing may be stored (nothing pending,
// replaced or applied, or too long). Picked images are left out.
export function draftText(edits: PendingEdits, replaces: readonly ReplacedAnn[], applied: readonly AppliedKind[], now: number): string | null {
  const kept = { ...edits, anns: edits.anns.filter((ann) => ann.k !== "im") };
  const lost = lostKinds(applied);
  if (!isPending(kept) && replaces.length === 0 && lost.length === 0) return null;
  const text = JSON.stringify({ at: now, e: kept, ...(replaces.length > 0 ? { replaces } : {}), ...(lost.length > 0 ? { applied: lost } : {}) });
  return text.length > maxDraftLength ? null : text;
}

// Whether the draft holds anything a restore brings back.
export function restorable(draft: Draft): boolean {
  return isPending(draft.e) || draft.replaces.length > 0;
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
  const { e, replaces = [], applied = [] } = stored as { e?: unknown; replaces?: unknown; applied?: unknown };
  if (!Array.isArray(replaces) || replaces.length > maxReplaced || !replaces.every((entry) => isReplaced(entry, anyPageCount))) return null;
  if (!Array.isArray(applied) || applied.length > maxApplied || !applied.every(isString)) return null;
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
    // kinds a later version names are not this one's to tell
    lost: lostKinds(applied.filter(isAppliedKind)),
    gone: anns.length - placed.length + texts.length - lines.length,
  };
  return restorable(draft) || draft.lost.length > 0 || draft.gone > 0 ? draft : null;
}

// The saved annotation lying where a replaced one lay, among those not chosen yet.
const samePlace = (a: ReplacedAnn, b: ReplacedAnn) =>
  a.page === b.page && a.sub === b.sub && [a.x - b.x, a.y - b.y, a.w - b.w, a.h - b.h].every((d) => Math.abs(d) <= placeTolerance);

// What a restore brings back: removals and form values only for annotations
// and fields the document still has, and the removal of every saved
// annotation that the draft's edits stand in for, so none comes back twice.
export function restoredEdits(draft: Draft, existing: readonly Existing[], forms: readonly FormField[]): PendingEdits {
  const { e } = draft;
  const existingKeys = new Set(existing.map((ann) => refKey(ann.oid)));
  const fieldKeys = new Set(forms.map((field) => refKey(field.oid)));
  const vals: Record<string, string> = {};
  for (const [key, value] of Object.entries(e.vals)) if (fieldKeys.has(key)) vals[key] = value;
  const removed = e.removed.filter((key) => existingKeys.has(key));
  for (const replaced of draft.replaces) {
    const match = existing.find((ann) => !removed.includes(refKey(ann.oid)) && samePlace(ann, replaced));
    if (match) removed.push(refKey(match.oid));
  }
  return { ...noEdits, anns: e.anns, removed, vals, texts: e.texts };
}

// What the offer of a draft says: what a restore brings back, what was lost
// with the session, and what was made on pages no longer there.
export function draftNotice(draft: Draft, t: (key: Key, params?: Params) => string): string[] {
  const { e } = draft;
  const counts: [Key, number][] = [
    ["dr_anns", e.anns.length],
    ["dr_removed", e.removed.length + draft.replaces.length],
    ["dr_vals", Object.keys(e.vals).length],
    ["dr_texts", e.texts.length],
  ];
  const what = counts.filter(([, n]) => n > 0).map(([key, n]) => t(key, { n }));
  const lines = [what.length > 0 ? t("draftFound", { what: what.join(", ") }) : t("draftNone")];
  if (draft.lost.length > 0) lines.push(t("draftLost", { what: draft.lost.map((kind) => t(lostLabels[kind])).join(", ") }));
  if (draft.gone > 0) lines.push(t("draftGone", { n: draft.gone }));
  if (reordersPages(draft.lost) && (e.anns.length > 0 || e.texts.length > 0)) lines.push(t("draftPages"));
  return lines;
}
