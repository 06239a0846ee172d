// Records exchanged with the application, as its commands write and read them.
// The wire records come from the generated wire.gen.ts; the records below are
// composed by the commands themselves.
import type { Ann, DocProps, FieldValue, ObjectRef, TextEdit } from "./wire.gen";

export type {
  Address,
  Ann,
  AnnTag,
  Bill,
  Block,
  Ch,
  Decor,
  DocProps,
  DossierOptions,
  Existing,
  FieldValue,
  FormField,
  Found,
  Hit,
  Issue,
  ObjectRef,
  OutlineItem,
  Report,
  SigInfo,
  Span,
  TextEdit,
} from "./wire.gen";

// A file a command wrote where the user chose, or the first of `files` in
// one folder; `out` names it to open_pdf and show_in_folder.
export interface Created {
  name: string;
  folder: string;
  files: number;
  out?: number;
}

export interface PageSize {
  w: number;
  h: number;
}

export interface DocSummary {
  id: number;
  pages: PageSize[];
  name: string;
  undo?: boolean;
  redo?: boolean;
  fp?: string;
  // the canonical path of the file, in the summary of an opening
  path?: string;
  modified: boolean;
  locked: boolean;
  // The document's own file holds signatures that saving into it breaks.
  signatures?: boolean;
}

export interface ErrorPayload {
  code: string;
  message: string;
  doc?: number;
  name?: string;
}

export interface LaunchResult {
  docs: DocSummary[];
  errors: ErrorPayload[];
}

export interface RecentEntry {
  idx: number;
  name: string;
  dir: string;
}

export interface FolderMatch {
  idx: number;
  name: string;
  total: number;
  first: number;
}

export interface PageHitCount {
  page: number;
  count: number;
}

export interface ListedFile {
  id: number;
  name: string;
}

export interface PhotoChoice {
  id: number;
  straighten: boolean;
  rotate: number;
}

export interface Edits {
  add: Ann[];
  remove: ObjectRef[];
  fields: FieldValue[];
  texts: TextEdit[];
}

// The document's properties with its file name, size in bytes and page count.
export interface DocPropsReply extends DocProps {
  name: string;
  size: number;
  pages: number;
  // the own file's fingerprint as last opened or saved, as in DocSummary
  fp?: string;
}

export interface NewPdfRequest {
  format: "a4" | "a5" | "a3" | "letter" | "legal";
  landscape: boolean;
  pages: number;
}
