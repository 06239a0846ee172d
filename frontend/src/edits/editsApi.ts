// What a document view gives its pending edits and what it gets back, and
// the pieces the parts of the pending edits share.
import type { Ann, DocSummary, Existing, FormField, ObjectRef } from "../app/types";
import type { AppliedKind } from "./applied";
import type { Draft } from "./draft";
import type { PageChange } from "./pageOrigins";
import type { EditsAction, EditsState } from "./editsState";
import type { PendingEdits, TextLineEdit } from "./pending";
import type { ToolStyle } from "./toolStyle";
import type { SaveConfirmed, SignaturesAnswer } from "./useSave";

export type EditChange = (edits: PendingEdits) => PendingEdits;

export type AppliedAs = AppliedKind | { kind: AppliedKind; pages: PageChange };

export interface PendingEditsOptions {
  doc: DocSummary;
  existing: readonly Existing[];
  forms: readonly FormField[];
  // Hands a new summary of the document to the shell; it raises the view's
  // revision, so pages, thumbnails and listings are fetched again.
  onSummary: (summary: DocSummary) => void;
  onDirty?: (dirty: boolean) => void;
  // This document alone may take the draft stored under the old key of its
  // name, page count and stamp (read when the view is created).
  legacyDraft?: boolean;
  // Asks the shell to close this document (after a save-and-close).
  onClose?: () => void;
  // A long operation of the view runs: a take-up does not start, a save
  // waits for `idle`, which resolves once the operation has ended.
  busy?: () => boolean;
  idle?: () => Promise<void>;
  // After the page undo: the page count may have shrunk.
  onPagesUndone?: (pageCount: number) => void;
}

export interface PendingEditsApi {
  edits: PendingEdits;
  pending: boolean;
  dirty: boolean;
  selected: number | null;
  select: (index: number | null) => void;
  // The general step: a function of the current state and an optional history key.
  change: (f: EditChange, key?: string) => void;
  add: (...anns: Ann[]) => void;
  move: (index: number, dx: number, dy: number) => void;
  remove: (index: number) => void;
  replace: (index: number, ann: Ann) => void;
  // A style change for the selected pending annotation (the Inspector).
  styleSelected: (change: Partial<ToolStyle>) => void;
  toggleRemoved: (key: string) => void;
  setField: (key: string, value: string) => void;
  editText: (edit: TextLineEdit) => void;
  // After the application wrote the document's own file (a protection over
  // it): the draft moves to the key of the file now on disk.
  followFile: () => void;
  canUndo: boolean;
  canRedo: boolean;
  undo: () => void;
  redo: () => void;
  applyFirst: () => Promise<boolean>;
  // After a command changed the document in the application; `as` names
  // the change, with what it did to the pages where that takes more than its
  // kind (none when the document itself did not change).
  reload: (summary: DocSummary, message?: string, as?: AppliedAs) => Promise<void>;
  pageUndo: () => Promise<void>;
  // A saved annotation becomes the one pending edit, selected: `ann` is its
  // converted record, `ref` its object in the file.
  takeUp: (ref: ObjectRef, ann: Ann) => Promise<boolean>;
  // Saved ink converted for the partial eraser; no revert record.
  takeUpForErasing: (refs: ObjectRef[], anns: Ann[]) => Promise<boolean>;
  takingUp: boolean;
  save: (copy: boolean, confirmed?: SaveConfirmed) => Promise<boolean>;
  saving: boolean;
  // The redaction question of a save in place is open.
  askingRedaction: boolean;
  answerRedaction: (save: boolean) => void;
  // The question before a save in place into a signed file is open.
  askingSignatures: boolean;
  answerSignatures: (answer: SignaturesAnswer) => void;
  // a draft found from a session that ended abnormally, while it is offered
  draftOffer: Draft | null;
  restoreDraft: () => void;
  ignoreDraft: () => void;
}

// What the parts of the pending edits share: the reducer with its latest
// state, the view's options as of its last render and the selection setter.
export interface EditsCore {
  docId: number;
  dispatch: (action: EditsAction) => void;
  latest: () => EditsState;
  opts: { readonly current: PendingEditsOptions };
  select: (index: number | null) => void;
}
