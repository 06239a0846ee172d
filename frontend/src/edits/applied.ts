// What the application's working copy holds beyond the document's own file:
// the changes applied since the last save, newest last, and those undone that
// can be redone. It follows the application's undo and redo of those changes,
// so the view knows what the next page undo takes back, and the draft what a
// crash of the window would lose with the working copy: each change keeps
// what it wrote of the pending edits and what it did to the pages, so that
// the draft can bring back what was drawn, on the file's pages.
import type { DocSummary } from "../app/types";
import type { Key } from "../i18n";
import type { ReplacedAnn, Written } from "./draft";
import type { PageStep } from "./pageOrigins";

export const appliedKinds = [
  "edits",
  "takeup",
  "rotate",
  "delete",
  "move",
  "blank",
  "crop",
  "insert",
  "numbers",
  "watermark",
  "scan",
  "props",
  "qrbill",
  "clean",
  "unprotect",
] as const;

export type AppliedKind = (typeof appliedKinds)[number];

export interface AppliedChange {
  kind: AppliedKind;
  // how the pages after it come from those before it; none: they stayed
  pages?: PageStep;
  // the pending edits it wrote, on the pages before it
  wrote?: Written;
  // the saved annotations the pending edits stood in for when it came
  replaced?: readonly ReplacedAnn[];
}

export interface AppliedSteps {
  done: readonly AppliedChange[];
  undone: readonly AppliedChange[];
}

export const noApplied: AppliedSteps = { done: [], undone: [] };

// How a reply of the application changed the working copy: a new change, the
// page undo (`redo`: its state is kept for a redo), the redo, or none.
export type AppliedStep = AppliedChange | { undo: true; redo: boolean } | { redo: true } | null;

export function nextApplied(steps: AppliedSteps, step: AppliedStep, summary: Pick<DocSummary, "modified" | "redo">): AppliedSteps {
  let { done, undone } = steps;
  if (step !== null && "kind" in step) {
    done = [...done, step];
    undone = [];
  } else if (step !== null && "undo" in step) {
    const last = done.at(-1);
    done = done.slice(0, -1);
    undone = step.redo && last !== undefined ? [...undone, last] : [];
  } else if (step !== null) {
    const last = undone.at(-1);
    undone = undone.slice(0, -1);
    if (last !== undefined) done = [...done, last];
  }
  // The document's own file again, or nothing left to redo.
  if (!summary.modified) done = [];
  if (!summary.redo) undone = [];
  return done === steps.done && undone === steps.undone ? steps : { done, undone };
}

// Changes that leave every page, annotation and field where it was, so that
// pending edits are carried across them and their undo and redo.
export function keepsPages(kind: AppliedKind | undefined): boolean {
  return kind === "unprotect";
}

// Changes that turn, crop, move, add, remove or rewrite pages: what was
// drawn after them lay on pages the file does not have as they were.
const pageChanges: readonly AppliedKind[] = ["rotate", "crop", "delete", "move", "blank", "insert", "qrbill", "scan"];

export function changesPages(kinds: readonly AppliedKind[]): boolean {
  return kinds.some((kind) => pageChanges.includes(kind));
}

// How the draft bar names an applied change that a crash lost; a take-up is
// no change of its own (the draft removes the annotation again).
export type LostKind = Exclude<AppliedKind, "takeup">;

export const lostLabels: Record<LostKind, Key> = {
  edits: "lost_edits",
  rotate: "lost_rotate",
  delete: "lost_delete",
  move: "lost_move",
  blank: "lost_blank",
  crop: "lost_crop",
  insert: "lost_insert",
  numbers: "lost_numbers",
  watermark: "lost_watermark",
  scan: "lost_scan",
  props: "lost_props",
  qrbill: "lost_qrbill",
  clean: "lost_clean",
  unprotect: "lost_unprotect",
};

// The kinds a crash lost, each once, in the order they were first applied.
export function lostKinds(kinds: readonly AppliedKind[]): LostKind[] {
  const seen: LostKind[] = [];
  for (const kind of kinds) if (kind !== "takeup" && !seen.includes(kind)) seen.push(kind);
  return seen;
}

export function isAppliedKind(value: unknown): value is AppliedKind {
  return typeof value === "string" && (appliedKinds as readonly string[]).includes(value);
}
