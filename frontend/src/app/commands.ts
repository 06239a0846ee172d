// One typed call per application command, named after the command. Arguments
// go out as one JSON object with the keys the command reads; a failure
// rejects with the command's error record (or the shell's plain text).
import { invoke, invokeBytes } from "../ipc";
import type {
  Ann,
  Bill,
  Block,
  Ch,
  Created,
  Decor,
  DocPropsReply,
  DocSummary,
  DossierOptions,
  Edits,
  Existing,
  FolderMatch,
  FormField,
  Found,
  Issue,
  LaunchResult,
  ListedFile,
  NewPdfRequest,
  ObjectRef,
  OutlineItem,
  PageHitCount,
  PhotoChoice,
  RecentEntry,
  Report,
  TextEdit,
} from "./types";

export type { Ann, ObjectRef, TextEdit };

// The names as the application's command table spells them.
export { commandNames } from "./wire.gen";
export type { CommandName } from "./wire.gen";

export const applyEdits = (docId: number, edits: Edits) => invoke<DocSummary>("apply_edits", { docId, ...edits });
export const closePdf = (docId: number) => invoke<null>("close_pdf", { docId });
// Sizes before and after, and the file written.
export const compressPdf = (docId: number, level: number, name: string) =>
  invoke<[number, number, Created] | null>("compress_pdf", { docId, level, name });
export const convertFile = (docId: number | null, kind: string, lang: string) =>
  invoke<Created | false>("convert_file", { docId, kind, lang });
export const decoratePages = (docId: number, decor: Decor, indices: number[]) =>
  invoke<DocSummary>("decorate_pages", { docId, decor, indices });
export const diagnostics = () => invoke<string>("diagnostics");
export const docProps = (docId: number) => invoke<DocPropsReply>("doc_props", { docId });
export const dossierAdd = (docId: number | null) => invoke<ListedFile[]>("dossier_add", { docId });
export const dossierBuild = (items: [number, string][], opts: DossierOptions) =>
  invoke<Created | false>("dossier_build", { items, opts });
export const dossierClear = () => invoke<null>("dossier_clear");
export const exportImages = (docId: number) => invoke<Created | false>("export_images", { docId });
export const exportText = (docId: number) => invoke<Created | false>("export_text", { docId });
// `name`: the file name the save dialog proposes, without its extension.
export const extractPages = (docId: number, range: string, name: string) =>
  invoke<Created | false>("extract_pages", { docId, range, name });
export const forgetRecent = (idx: number) => invoke<null>("forget_recent", { idx });
export const imageBytes = (id: number) => invokeBytes("image_bytes", { id });
export const imposePdf = (docId: number, mode: string, big: boolean, name: string) =>
  invoke<Created | false>("impose_pdf", { docId, mode, big, name });
export const insertPages = (docId: number, at: number) => invoke<DocSummary | null>("insert_pages", { docId, at });
export const lastCrash = () => invoke<string | null>("last_crash");
export const listAnnots = (docId: number) => invoke<Existing[]>("list_annots", { docId });
export const listForms = (docId: number) => invoke<FormField[]>("list_forms", { docId });
export const mergePdfs = (docId: number, name: string) => invoke<Created | false>("merge_pdfs", { docId, name });
export const newPdf = (request: NewPdfRequest) => invoke<DocSummary | null>("new_pdf", request);

export interface OpenArgs {
  password: string | null;
  retry: boolean;
  // the protected file a retry is for
  name?: string;
  found?: number | null;
  recent?: number | null;
  // a file a command created (its position in the reply)
  out?: number | null;
}
export const openPdf = (args: OpenArgs) => invoke<DocSummary | null>("open_pdf", args);
export const openSite = (url: string) => invoke<null>("open_site", { url });
export const outline = (docId: number) => invoke<OutlineItem[]>("outline", { docId });
export const pageChars = (docId: number, page: number) => invoke<Ch[]>("page_chars", { docId, page });
export const pageOp = (docId: number, op: string, indices: number[], to: number, margins: number[]) =>
  invoke<DocSummary>("page_op", { docId, op, indices, to, margins });
export const photosAdd = () => invoke<ListedFile[]>("photos_add");
export const photosBuild = (items: PhotoChoice[], mode: string, ocr: boolean) =>
  invoke<Created | false>("photos_build", { items, mode, ocr });
export const photosClear = () => invoke<null>("photos_clear");
export const photosPreview = (id: number, straighten: boolean, rotate: number, mode: string) =>
  invokeBytes("photos_preview", { id, straighten, rotate, mode });
export const pickImage = () => invoke<number | null>("pick_image");
export const printView = () => invoke<null>("print_view");
export const privacyReport = (docId: number) => invoke<Report>("privacy_report", { docId });
export const protectPdf = (docId: number, user: string, owner: string) =>
  invoke<DocSummary | null>("protect_pdf", { docId, user, owner });
export const qrbillAdd = (docId: number, bill: Bill, lang: string, place: string, page: number) =>
  invoke<DocSummary>("qrbill_add", { docId, bill, lang, place, page });
export const qrbillCheck = (bill: Bill) => invoke<Issue[]>("qrbill_check", { bill });
export const qrbillRead = (docId: number, pages: number[]) => invoke<Found[]>("qrbill_read", { docId, pages });
export const qrbillReference = (kind: string, input: string) =>
  invoke<string | null>("qrbill_reference", { kind, input });
export const recentFiles = () => invoke<RecentEntry[]>("recent_files");
export const renderPage = (docId: number, index: number, widthPx: number, req: number) =>
  invokeBytes("render_page", { docId, index, widthPx, req });
export const renderPrint = (docId: number, index: number, widthPx: number) =>
  invokeBytes("render_print", { docId, index, widthPx });
export const sanitizePdf = (docId: number, what: string[]) => invoke<DocSummary>("sanitize_pdf", { docId, what });
export const saveIcs = (name: string, content: string) => invoke<boolean>("save_ics", { name, content });
// 0: a dialog was cancelled, 1: a copy was written, 2: saved over the file.
export const savePdf = (docId: number, edits: Edits, copy: boolean) =>
  invoke<0 | 1 | 2>("save_pdf", { docId, ...edits, copy });
export const savePreviousVersion = (docId: number, end: number, name: string) =>
  invoke<Created | false>("save_previous_version", { docId, end, name });
export const scanOp = (docId: number, op: string, indices: number[]) =>
  invoke<DocSummary>("scan_op", { docId, op, indices });
// `req` is the search's ticket: a newer one of the same search overtakes it,
// which then fails with "cancelled"; progress events carry it back.
export const searchFolder = (query: string, req?: number) => invoke<FolderMatch[]>("search_folder", { query, req });
export const searchText = (docId: number, query: string, req?: number) =>
  invoke<PageHitCount[]>("search_text", { docId, query, req });
export const setDocProps = (docId: number, title: string, author: string, subject: string, keywords: string) =>
  invoke<DocSummary>("set_doc_props", { docId, title, author, subject, keywords });
// 0 when the folder dialog was cancelled.
export const splitPdf = (docId: number, every: number, label: string) =>
  invoke<Created | 0>("split_pdf", { docId, every, label });
export const showInFolder = (out: number) => invoke<null>("show_in_folder", { out });
export const storeInstall = () => invoke<boolean>("store_install");
export const systemFonts = () => invoke<string[]>("system_fonts");
export const takeLaunchFiles = () => invoke<LaunchResult>("take_launch_files");
export const textBlocks = (docId: number, page: number) => invoke<Block[]>("text_blocks", { docId, page });
export const undoPages = (docId: number) => invoke<DocSummary>("undo_pages", { docId });
export const unprotectPdf = (docId: number) => invoke<DocSummary>("unprotect_pdf", { docId });
