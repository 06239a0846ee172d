// Records exchanged with the application, as its commands write and read them.

export interface PageSize {
  w: number;
  h: number;
}

export interface DocSummary {
  id: number;
  pages: PageSize[];
  name: string;
  undo?: boolean;
  fp?: string;
  modified: boolean;
  locked: boolean;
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

// [object number, generation]
export type ObjectRef = [number, number];

export interface TextEdit {
  page: number;
  ids: number[];
  text: string;
}

// One annotation as the page draws it, tagged by "k"; the fields by tag are
// checked where the annotation tools build them.
export interface Ann {
  k: "hl" | "pen" | "tx" | "mk" | "nt" | "st" | "lk" | "sg" | "im" | "rd" | "sh" | "me";
  page: number;
  [field: string]: unknown;
}

export interface Edits {
  add: Ann[];
  remove: ObjectRef[];
  fields: [ObjectRef, string][];
  texts: TextEdit[];
}

export interface Existing {
  oid: ObjectRef;
  page: number;
  sub: string;
  x: number;
  y: number;
  w: number;
  h: number;
  edit: string | null;
  text: string | null;
  da: string | null;
}

export interface FormField {
  oid: ObjectRef;
  page: number;
  name: string;
  kind: "check" | "text" | "choice";
  value: string;
  on: string;
  options: string[];
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Span {
  text: string;
  bold: boolean;
  italic: boolean;
  color: number;
  family: string;
  size: number;
}

export interface Block {
  ids: number[];
  text: string;
  x: number;
  y: number;
  w: number;
  h: number;
  size: number;
  font: string;
  subset: boolean;
  spans: Span[];
}

export interface Ch {
  c: string;
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface OutlineItem {
  level: number;
  title: string;
  page?: number;
}

export interface DocPropsReply {
  title: string;
  author: string;
  subject: string;
  keywords: string;
  creator: string;
  producer: string;
  created: string;
  modified: string;
  version: string;
  locked: boolean;
  name: string;
  size: number;
  pages: number;
}

export interface Decor {
  kind: "text" | "watermark";
  text: string;
  pos: "tl" | "tc" | "tr" | "bl" | "bc" | "br";
  size: number;
  color: string;
  opacity: number;
  start: number;
  skip_first: boolean;
}

export interface Address {
  kind: string;
  name: string;
  street: string;
  number: string;
  postcode: string;
  town: string;
  country: string;
}

export interface Bill {
  iban: string;
  creditor: Address;
  amount: string;
  currency: string;
  debtor: Address;
  ref_type: string;
  reference: string;
  message: string;
  bill_info: string;
  alt: string[];
}

export interface Issue {
  field: string;
  code: string;
  error: boolean;
}

export interface Found {
  page: number;
  payload: string;
  bill?: Bill;
  issues: Issue[];
  iban_in_text?: boolean;
  amount_in_text?: boolean;
}

export interface Hit {
  page: number;
  kind: string;
  rect: [number, number, number, number];
  text: string;
}

export interface SigInfo {
  field: string;
  signer: string;
  date: string;
  reason: string;
  location: string;
  integrity: string;
  later_updates: number;
  timestamp: boolean;
}

export interface Report {
  info: [string, string][];
  xmp: [string, string][];
  revisions: number[];
  covered: Hit[];
  hidden: Hit[];
  layers_off: string[];
  attachments: [string, number][];
  actions: string[];
  links: string[];
  authors: string[];
  pending_redactions: number;
  images_exif: number;
  images_gps: number;
  cameras: string[];
  thumbnails: number;
  app_data: boolean;
  form_values: number;
  doc_id: boolean;
  signatures: SigInfo[];
  scanned_pages: number;
  partial: boolean;
}

export interface DossierOptions {
  title: string;
  subtitle: string;
  author: string;
  date: string;
  toc: boolean;
  numbers: boolean;
  bookmarks: boolean;
  lang: string;
}

export interface NewPdfRequest {
  format: "a4" | "a5" | "a3" | "letter" | "legal";
  landscape: boolean;
  pages: number;
}
