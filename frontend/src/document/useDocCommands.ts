// The document's commands of the ribbon and menus that gather values in a
// dialog or print: properties, page numbers and watermarks, scan treatments,
// splitting and compressing into new files, and the pages tab's buttons.
import { useCallback, useState } from "react";
import { compressPdf, convertFile, decoratePages, extractPages, mergePdfs, scanOp, setDocProps, splitPdf, type PageOp, type ScanOp } from "../app/commands";
import type { Decor, PageSize } from "../app/types";
import type { PendingEditsApi } from "../edits/editsApi";
import { currentLanguage, translate } from "../i18n";
import { announceCreated, confirmCreated } from "../messages/created";
import { notifyFailure } from "../messages/messages";
import { formatSize } from "../settings/format";
import type { PropsFields } from "./docDialogs";
import { isExport, runExport } from "./exports";
import { afterLast, rangeText } from "./organiser";
import { extractName } from "./proposedNames";
import type { PrintOptions } from "./printing";
import type { ScanScope } from "./ribbon";

// The dialogs of the view that gather values for one command.
export type ViewDialog = "props" | "numbers" | "watermark" | "split" | "extract" | "booklet" | "crop" | "compress" | "enhance" | "photos" | "dossier";
export type Printing = "dialog" | { options: PrintOptions; sizes: PageSize[] } | null;

export interface DocCommandsContext {
  docId: number;
  docName: string;
  edits: PendingEditsApi;
  setBusy: (on: boolean) => void;
  selectedPages: number[];
  scanScope: ScanScope;
  current: number;
}

export function useDocCommands({ docId, docName, edits, setBusy, selectedPages, scanScope, current }: DocCommandsContext) {
  const [dialog, setDialog] = useState<ViewDialog | null>(null);
  const closeDialog = useCallback(() => setDialog(null), []);
  const [printing, setPrinting] = useState<Printing>(null);
  const openPrint = () => {
    if (printing === null) setPrinting("dialog");
  };
  // A step of the application over the document: pending edits applied first.
  const afterEdits = async (step: () => Promise<void>, busy: boolean) => {
    setDialog(null);
    if (!(await edits.applyFirst())) return;
    if (busy) setBusy(true);
    try {
      await step();
    } catch (failure) {
      notifyFailure(failure);
    } finally {
      if (busy) setBusy(false);
    }
  };
  const applyProps = (fields: PropsFields) => afterEdits(async () => edits.reload(await setDocProps(docId, fields.title, fields.author, fields.subject, fields.keywords), translate("propsSaved"), "props"), false);
  const decorate = (decor: Decor, allPages: boolean) => afterEdits(async () => edits.reload(await decoratePages(docId, decor, allPages ? [] : selectedPages), translate("e_done"), decor.kind === "watermark" ? "watermark" : "numbers"), true);
  // Scan treatments: the engine rewrites the pages, the view reloads them.
  const runScan = (op: ScanOp) => {
    const pages = scanScope === "cur" ? [current] : [];
    return afterEdits(async () => edits.reload(await scanOp(docId, op, pages), translate("e_done"), { kind: "scan", pages: { op: "rewritten", pages } }), true);
  };
  // New files: the document itself is not changed.
  const newFiles = async (step: () => Promise<void>) => {
    setDialog(null);
    try {
      await step();
    } catch (failure) {
      notifyFailure(failure);
    }
  };
  const split = (every: number) =>
    newFiles(async () => {
      const parts = await splitPdf(docId, every, translate("part"));
      if (parts) announceCreated(parts);
    });
  // Pages into a new file under a name made from the document's.
  const extract = (pages: number[]) => newFiles(() => confirmCreated(extractPages(docId, rangeText(pages), extractName(docName, pages))));
  const compress = (level: number) =>
    newFiles(async () => {
      const done = await compressPdf(docId, level, translate("fn_compressed"));
      if (done === null) return;
      const [before, after, file] = done;
      const lang = currentLanguage();
      announceCreated(file, translate("compressed", { a: formatSize(before, lang), b: formatSize(after, lang) }));
    });
  return { dialog, setDialog, closeDialog, printing, setPrinting, openPrint, applyProps, decorate, runScan, split, extract, compress };
}

export interface PagesRibbonContext {
  docId: number;
  concerned: number[];
  runPageOp: (op: PageOp, indices: number[], to?: number) => Promise<void>;
  insertPdf: () => Promise<void>;
  openPrint: () => void;
  setDialog: (dialog: ViewDialog) => void;
  runScan: (op: ScanOp) => Promise<void>;
  extract: (pages: number[]) => Promise<void>;
  onNew?: () => void;
}

// The buttons of the pages tab (and the grid's menu); false for any other id.
export function pagesRibbonAction(id: string, c: PagesRibbonContext): boolean {
  const { docId, concerned } = c;
  if (id === "rotate") void c.runPageOp("rotate", concerned);
  else if (id === "del") void c.runPageOp("delete", concerned);
  else if (id === "blank") void c.runPageOp("blank", [], afterLast(concerned));
  else if (id === "extract") void c.extract(concerned);
  else if (id === "merge") void confirmCreated(mergePdfs(docId, translate("fn_merge")));
  else if (id === "insertPdf") void c.insertPdf();
  else if (id === "print") c.openPrint();
  else if (id === "crop") c.setDialog("crop");
  else if (id === "numbers" || id === "watermark" || id === "compress" || id === "props") c.setDialog(id);
  else if (id === "imBtn") c.setDialog("booklet");
  else if (id === "phBtn") c.setDialog("photos");
  else if (id === "dsBtn") c.setDialog("dossier");
  else if (id === "splitFiles") c.setDialog("split");
  else if (id === "newPdf") c.onNew?.();
  else if (id === "toPdf") void confirmCreated(convertFile(null, "pdf", currentLanguage()));
  else if (id === "enhance") c.setDialog("enhance");
  else if (id === "splitPages") void c.runScan("split");
  else if (id === "autoCrop") void c.runScan("autocrop");
  else if (id === "ocr") void c.runScan("ocr");
  else if (isExport(id)) void confirmCreated(runExport(id, docId, currentLanguage()));
  else return false;
  return true;
}
