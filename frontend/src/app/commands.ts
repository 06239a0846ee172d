// One typed call per application command, named after the command. Arguments
// go out as one JSON object with the keys the command reads; a failure
// rejects with the command's error record (or the shell's plain text). The
// names, argument objects, fixed choices and replies are typed by the
// generated wire.gen.ts, from the application's command table.
import { invoke, invokeBytes } from "../ipc";
import type { Ann, Bill, Decor, DossierOptions, Edits, NewPdfRequest, ObjectRef, PhotoChoice, TextEdit } from "./types";
import type { BillPlace, CommandArgMap, ConvertKind, ImposeMode, Language, PageOp, PhotoMode, ReferenceKind, ScanOp } from "./wire.gen";

export type { Ann, ObjectRef, TextEdit };

// The names as the application's command table spells them.
export { commandNames } from "./wire.gen";
export type { BillPlace, CommandName, ConvertKind, ImposeMode, Language, PageOp, PhotoMode, ReferenceKind, ScanOp } from "./wire.gen";

// The recent list changes with every document the window opens and every
// entry forgotten: whoever shows the list hears of it and reads it again.
const recentListeners = new Set<() => void>();
export function onRecentChange(listener: () => void): () => void {
  recentListeners.add(listener);
  return () => recentListeners.delete(listener);
}
export function recentChanged() {
  for (const listener of recentListeners) listener();
}
const changingRecent = <T>(call: Promise<T>) => call.finally(recentChanged);

export const applyEdits = (docId: number, edits: Edits) => invoke("apply_edits", { docId, ...edits });
export const closePdf = (docId: number) => invoke("close_pdf", { docId });
// Sizes before and after, and the file written.
export const compressPdf = (docId: number, level: number, name: string) =>
  invoke("compress_pdf", { docId, level, name });
export const convertFile = (docId: number | null, kind: ConvertKind, lang: Language) =>
  invoke("convert_file", { docId, kind, lang });
export const decoratePages = (docId: number, decor: Decor, indices: number[]) =>
  invoke("decorate_pages", { docId, decor, indices });
export const diagnostics = () => invoke("diagnostics");
export const docProps = (docId: number) => invoke("doc_props", { docId });
export const dossierAdd = (docId: number | null) => invoke("dossier_add", { docId });
export const dossierBuild = (items: [number, string][], opts: DossierOptions) =>
  invoke("dossier_build", { items, opts });
export const dossierClear = () => invoke("dossier_clear");
export const exportImages = (docId: number) => invoke("export_images", { docId });
export const exportText = (docId: number) => invoke("export_text", { docId });
// `name`: the file name the save dialog proposes, without its extension.
export const extractPages = (docId: number, range: string, name: string) =>
  invoke("extract_pages", { docId, range, name });
export const forgetRecent = (idx: number) => changingRecent(invoke("forget_recent", { idx }));
export const imageBytes = (id: number) => invokeBytes("image_bytes", { id });
export const imposePdf = (docId: number, mode: ImposeMode, big: boolean, name: string) =>
  invoke("impose_pdf", { docId, mode, big, name });
export const insertPages = (docId: number, at: number) => invoke("insert_pages", { docId, at });
export const lastCrash = () => invoke("last_crash");
export const listAnnots = (docId: number) => invoke("list_annots", { docId });
export const listForms = (docId: number) => invoke("list_forms", { docId });
export const mergePdfs = (docId: number, name: string) => invoke("merge_pdfs", { docId, name });
export const newPdf = (request: NewPdfRequest) => changingRecent(invoke("new_pdf", request));

// `name`: the protected file a retry is for; `out`: a file a command created,
// by its position in that command's reply.
export type OpenArgs = CommandArgMap["open_pdf"];
export const openPdf = (args: OpenArgs) => changingRecent(invoke("open_pdf", args));
export const openSite = (url: string) => invoke("open_site", { url });
export const outline = (docId: number) => invoke("outline", { docId });
export const pageChars = (docId: number, page: number) => invoke("page_chars", { docId, page });
export const pageOp = (docId: number, op: PageOp, indices: number[], to: number, margins: number[]) =>
  invoke("page_op", { docId, op, indices, to, margins });
export const photosAdd = () => invoke("photos_add");
export const photosBuild = (items: PhotoChoice[], mode: PhotoMode, ocr: boolean) =>
  invoke("photos_build", { items, mode, ocr });
export const photosClear = () => invoke("photos_clear");
export const photosPreview = (id: number, straighten: boolean, rotate: number, mode: PhotoMode) =>
  invokeBytes("photos_preview", { id, straighten, rotate, mode });
export const pickImage = () => invoke("pick_image");
export const printView = () => invoke("print_view");
export const privacyReport = (docId: number) => invoke("privacy_report", { docId });
export const protectPdf = (docId: number, user: string, owner: string) =>
  invoke("protect_pdf", { docId, user, owner });
export const qrbillAdd = (docId: number, bill: Bill, lang: Language, place: BillPlace, page: number) =>
  invoke("qrbill_add", { docId, bill, lang, place, page });
export const qrbillCheck = (bill: Bill) => invoke("qrbill_check", { bill });
export const qrbillRead = (docId: number, pages: number[]) => invoke("qrbill_read", { docId, pages });
export const qrbillReference = (kind: ReferenceKind, input: string) =>
  invoke("qrbill_reference", { kind, input });
export const recentFiles = () => invoke("recent_files");
export const renderPage = (docId: number, index: number, widthPx: number, req: number) =>
  invokeBytes("render_page", { docId, index, widthPx, req });
export const renderPrint = (docId: number, index: number, widthPx: number) =>
  invokeBytes("render_print", { docId, index, widthPx });
export const sanitizePdf = (docId: number, what: string[]) => invoke("sanitize_pdf", { docId, what });
export const saveIcs = (name: string, content: string) => invoke("save_ics", { name, content });
// 0: a dialog was cancelled, 1: a copy was written, 2: saved over the file.
// `name`: the file name the save dialog proposes for a copy, without its extension.
export const savePdf = (docId: number, edits: Edits, copy: boolean, name?: string) =>
  invoke("save_pdf", { docId, ...edits, copy, ...(name === undefined ? {} : { name }) });
export const savePreviousVersion = (docId: number, end: number, name: string) =>
  invoke("save_previous_version", { docId, end, name });
export const scanOp = (docId: number, op: ScanOp, indices: number[]) =>
  invoke("scan_op", { docId, op, indices });
// `req` is the search's ticket: a newer one of the same search overtakes it,
// which then fails with "cancelled"; progress events carry it back.
export const searchFolder = (query: string, req?: number) => invoke("search_folder", { query, req });
export const searchText = (docId: number, query: string, req?: number) =>
  invoke("search_text", { docId, query, req });
export const setDocProps = (docId: number, title: string, author: string, subject: string, keywords: string) =>
  invoke("set_doc_props", { docId, title, author, subject, keywords });
// 0 when the folder dialog was cancelled.
export const splitPdf = (docId: number, every: number, label: string) =>
  invoke("split_pdf", { docId, every, label });
export const showInFolder = (out: number) => invoke("show_in_folder", { out });
export const storeInstall = () => invoke("store_install");
export const systemFonts = () => invoke("system_fonts");
export const takeLaunchFiles = () => invoke("take_launch_files");
export const textBlocks = (docId: number, page: number) => invoke("text_blocks", { docId, page });
// `redo` false: the step undone is the front end's own and is not redone.
export const undoPages = (docId: number, redo = true) => invoke("undo_pages", { docId, redo });
export const redoPages = (docId: number) => invoke("redo_pages", { docId });
export const unprotectPdf = (docId: number) => invoke("unprotect_pdf", { docId });
