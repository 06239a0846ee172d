// The organiser's page operations: pending edits applied first, then the
// application's step; the reply reloads the view and offers its undo.
import { useRef } from "react";
import { insertPages, pageOp, type PageOp } from "../app/commands";
import type { PageSize } from "../app/types";
import type { PendingEditsApi } from "../edits/editsApi";
import type { PageChange } from "../edits/pageOrigins";
import { translate, type Key } from "../i18n";
import { notifyFailure } from "../messages/messages";
import { afterLast, moveTarget, selectionAfter, type MoveWhere } from "./organiser";

export interface PageOpsContext {
  docId: number;
  pages: readonly PageSize[];
  edits: PendingEditsApi;
  selectedPages: number[];
  setSelectedPages: (change: number[] | ((before: number[]) => number[])) => void;
  setCurrent: (change: (page: number) => number) => void;
  // the pages an operation concerns: those chosen, else the current one
  concerned: number[];
}

export function usePageOps({ docId, pages, edits, selectedPages, setSelectedPages, setCurrent, concerned }: PageOpsContext) {
  // One at a time: a key held down must not move pages chosen before the last move landed.
  const pageOpRunning = useRef(false);
  const runPageOp = async (op: PageOp, indices: number[], to = 0, margins: number[] = []) => {
    if (pageOpRunning.current) return;
    pageOpRunning.current = true;
    try {
      if (!(await edits.applyFirst())) return;
      const reply = await pageOp(docId, op, indices, to, margins);
      void edits.reload(reply, translate(`op_${op}` as Key), { kind: op, pages: pageChange(op, indices, to, margins) });
      setSelectedPages((before) => selectionAfter(op, before, indices, to));
      setCurrent((page) => Math.min(page, reply.pages.length - 1));
    } catch (failure) {
      notifyFailure(failure);
    } finally {
      pageOpRunning.current = false;
    }
  };
  // The selected pages moved without dragging: by the keys or the grid's menu.
  const movePages = (where: MoveWhere) => {
    const to = moveTarget(selectedPages, pages.length, where);
    if (to !== null) void runPageOp("move", [...selectedPages].sort((a, b) => a - b), to);
  };
  const insertPdf = async () => {
    if (!(await edits.applyFirst())) return;
    const at = afterLast(concerned);
    try {
      const reply = await insertPages(docId, at);
      if (reply === null) return;
      const n = reply.pages.length - pages.length;
      void edits.reload(reply, translate("op_insert", { n }), { kind: "insert", pages: { op: "insert", at } });
      setSelectedPages(Array.from({ length: Math.max(0, n) }, (_, k) => at + k));
    } catch (failure) {
      notifyFailure(failure);
    }
  };
  return { runPageOp, movePages, insertPdf };
}

// What a page operation does to the pages, from its arguments.
function pageChange(op: PageOp, pages: number[], to: number, margins: number[]): PageChange {
  switch (op) {
    case "move":
      return { op, pages, to };
    case "blank":
      return { op, to };
    case "crop":
      return { op, pages, margins };
    default:
      return { op, pages };
  }
}
