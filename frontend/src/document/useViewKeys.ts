// What the keys of the active document view do: reading (pages, zoom,
// presentation, tools, find, go to) and editing (save, undo, the selected
// annotation, the organiser's pages).
import type { Dispatch, RefObject, SetStateAction } from "react";
import type { PageOp } from "../app/commands";
import type { PendingEditsApi } from "../edits/editsApi";
import { nudgeOf, type KeyAction } from "./keymap";
import { zoomIn, zoomOut } from "./layout";
import { deletesEverything, steppedPage, type MoveWhere } from "./organiser";
import type { PageColumnHandle } from "./PageColumn";
import type { Tool } from "./PageView";
import type { RibbonTab } from "./ribbon";
import { focusedAnn, useReadingKeys } from "./useReadingKeys";

const gridMoves = { movePagesFirst: "first", movePagesBack: "back", movePagesOn: "on", movePagesLast: "last" } as const;
const gridSteps = { pagePrev: "prev", pageNext: "next", pageFirst: "first", pageLast: "last" } as const;

export interface ViewKeyTargets {
  main: RefObject<PageColumnHandle | null>;
  pageCount: number;
  // the page in view
  current: number;
  scrollToPage: (index: number) => void;
  presenting: boolean;
  setPresenting: Dispatch<SetStateAction<boolean>>;
  pagesTab: boolean;
  tool: Tool;
  pickTool: (chosen: string) => void;
  setTab: (tab: RibbonTab) => void;
  searchBox: RefObject<HTMLInputElement | null>;
  fit: () => void;
  gotoBox: RefObject<HTMLInputElement | null>;
  zoom: RefObject<number>;
  setZoom: (zoom: number) => void;
  edits: PendingEditsApi;
  openPrint: () => void;
  selectedPages: number[];
  setSelectedPages: (pages: number[]) => void;
  runPageOp: (op: PageOp, indices: number[]) => Promise<void>;
  movePages: (where: MoveWhere) => void;
}

// `targets` may change at each render; the keys read the latest.
export function useViewKeys(active: boolean, targets: ViewKeyTargets) {
  useReadingKeys(
    active,
    () => ({ presenting: targets.presenting, pagesTab: targets.pagesTab, selected: targets.edits.selected !== null, pagesSelected: targets.selectedPages.length }),
    (action, event) => {
      if (!readingKey(action, targets)) editingKey(action, event, targets);
    },
  );
}

// The keys that read: false when `action` is none of them.
function readingKey(action: KeyAction, v: ViewKeyTargets): boolean {
  const el = v.main.current?.element;
  const go = (page: number) => v.scrollToPage(Math.max(0, Math.min(v.pageCount - 1, page)));
  switch (action) {
    case "present":
      v.setPresenting((on) => !on);
      break;
    case "leave":
      v.setPresenting(false);
      break;
    case "next":
      go(v.current + 1);
      break;
    case "prev":
      go(v.current - 1);
      break;
    case "first":
      go(0);
      break;
    case "last":
      go(v.pageCount - 1);
      break;
    case "pageDown":
    case "pageUp":
      el?.scrollBy({ top: (action === "pageDown" ? 0.9 : -0.9) * el.clientHeight });
      break;
    case "sel":
    case "hand":
      if (action !== v.tool) v.pickTool(action);
      break;
    case "find":
      v.setTab("read");
      setTimeout(() => v.searchBox.current?.focus(), 30);
      break;
    case "fit":
      v.fit();
      break;
    case "goto":
      v.gotoBox.current?.focus();
      v.gotoBox.current?.select();
      break;
    case "zoomIn":
      v.setZoom(zoomIn(v.zoom.current));
      break;
    case "zoomOut":
      v.setZoom(zoomOut(v.zoom.current));
      break;
    default:
      return false;
  }
  return true;
}

function editingKey(action: KeyAction, event: KeyboardEvent, v: ViewKeyTargets) {
  const { edits, selectedPages } = v;
  switch (action) {
    case "save":
    case "saveCopy":
      // An open edit box commits its text on blur before the save reads the edits.
      (document.activeElement as HTMLElement | null)?.blur?.();
      setTimeout(() => void edits.save(action === "saveCopy"), 0);
      break;
    case "undo":
      edits.undo();
      break;
    case "redo":
      edits.redo();
      break;
    case "deleteSel":
      if (edits.selected !== null) edits.remove(edits.selected);
      break;
    case "deselect":
      edits.select(null);
      break;
    case "print":
      v.openPrint();
      break;
    case "deletePages":
      if (!deletesEverything(selectedPages, v.pageCount)) void v.runPageOp("delete", selectedPages);
      break;
    case "movePagesFirst":
    case "movePagesBack":
    case "movePagesOn":
    case "movePagesLast":
      v.movePages(gridMoves[action]);
      break;
    case "pagePrev":
    case "pageNext":
    case "pageFirst":
    case "pageLast":
      v.setSelectedPages([steppedPage(selectedPages, v.current, v.pageCount, gridSteps[action])]);
      break;
    case "nudge": {
      const index = focusedAnn(event.target);
      if (index === null) break;
      const [dx, dy] = nudgeOf(event);
      edits.move(index, dx, dy);
      break;
    }
    default:
      // the annotation keys arrive with their features
      break;
  }
}
