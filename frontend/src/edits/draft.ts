// The crash-recovery copy of a document's pending edits in local storage. It
// is written a little after each change and removed when the view closes, so
// one is found only after the program ended abnormally. What is read back is
// checked whole: a damaged, foreign or oversized draft is simply not offered.
import type { Existing, FormField } from "../app/types";
import { isPlainValue, isValidAnn, maxText } from "./annValid";
import { isPending, noEdits, refKey, type PendingEdits, type TextLineEdit } from "./pending";

export const maxDraftLength = 2_000_000;
export const draftDelayMs = 800;
const maxRemovedKey = 40;

export interface Draft {
  at: number;
  e: PendingEdits;
}

// The stored text, or null when nothing may be stored (nothing pending, or
// too long). Picked images are left out.
export function draftText(edits: PendingEdits, now: number): string | null {
  const kept = { ...edits, anns: edits.anns.filter((ann) => ann.k !== "im") };
  if (!isPending(kept)) return null;
  const text = JSON.stringify({ at: now, e: kept });
  return text.length > maxDraftLength ? null : text;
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

// The draft's edits when the stored text holds a valid, non-empty draft for a
// document of `pageCount` pages; else null.
export function parseDraft(text: string | null, pageCount: number): PendingEdits | null {
  if (text === null || text.length > maxDraftLength) return null;
  let stored: unknown;
  try {
    stored = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof stored !== "object" || stored === null) return null;
  const e = (stored as { e?: unknown }).e;
  if (typeof e !== "object" || e === null || Array.isArray(e)) return null;
  const { anns, removed, vals, texts } = e as Record<string, unknown>;
  if (!Array.isArray(anns) || !anns.every((ann) => isValidAnn(ann, pageCount))) return null;
  if (!Array.isArray(removed) || !removed.every((key) => isString(key) && key.length < maxRemovedKey)) return null;
  if (typeof vals !== "object" || vals === null || Array.isArray(vals)) return null;
  if (!Object.values(vals).every((value) => isString(value) && value.length <= maxText)) return null;
  if (!Array.isArray(texts) || !texts.every((edit) => isTextEdit(edit, pageCount))) return null;
  const edits: PendingEdits = { anns, removed, vals: { ...(vals as Record<string, string>) }, texts };
  return isPending(edits) ? edits : null;
}

// What a restore brings back: removals and form values only for annotations
// and fields the document still has.
export function restoredEdits(draft: PendingEdits, existing: readonly Existing[], forms: readonly FormField[]): PendingEdits {
  const existingKeys = new Set(existing.map((ann) => refKey(ann.oid)));
  const fieldKeys = new Set(forms.map((field) => refKey(field.oid)));
  const vals: Record<string, string> = {};
  for (const [key, value] of Object.entries(draft.vals)) if (fieldKeys.has(key)) vals[key] = value;
  return { ...noEdits, anns: draft.anns, removed: draft.removed.filter((key) => existingKeys.has(key)), vals, texts: draft.texts };
}
