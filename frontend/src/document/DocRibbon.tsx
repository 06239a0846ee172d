// The ribbon of a document view: what it is told about the document and the
// view, and what its buttons do beyond the pages tab and the tools that bring
// their own.
import type { ReactNode } from "react";
import { AudioLines, Camera, Columns2, FolderOpen, GitCompare, Hand, Maximize, Moon, MousePointer2, Printer, SplitSquareHorizontal, StretchHorizontal } from "lucide-react";
import type { DocSummary } from "../app/types";
import type { PendingEditsApi } from "../edits/editsApi";
import { Ribbon } from "./Ribbon";
import { annotationTools, type MeasureScale, type RibbonTab } from "./ribbon";
import type { ViewChoices } from "./useViewChoices";

const ribbonIcons: Record<string, ReactNode> = {
  sel: <MousePointer2 size={16} />,
  hand: <Hand size={16} />,
  open: <FolderOpen size={16} />,
  print: <Printer size={16} />,
  split: <SplitSquareHorizontal size={16} />,
  cmpBtn: <GitCompare size={16} />,
  ttsBtn: <AudioLines size={16} />,
  twoPages: <Columns2 size={16} />,
  fit: <StretchHorizontal size={16} />,
  nightRead: <Moon size={16} />,
  fullscreen: <Maximize size={16} />,
  snap: <Camera size={16} />,
};

export interface DocRibbonProps {
  doc: DocSummary;
  active: boolean;
  editable: boolean;
  choices: ViewChoices;
  edits: PendingEditsApi;
  scale: MeasureScale;
  // a long operation of the view or of one of its tools runs
  busy: boolean;
  printing: boolean;
  deletesAll: boolean;
  pressed: Record<string, boolean>;
  onTab: (tab: RibbonTab) => void;
  onAct: (id: string) => void;
  search: ReactNode;
}

export function DocRibbon({ doc, active, editable, choices, edits, scale, busy, printing, deletesAll, pressed, onTab, onAct, search }: DocRibbonProps) {
  const { tab, tool } = choices;
  return (
    <Ribbon
      tab={tab}
      onTab={onTab}
      editable={editable}
      active={active}
      context={{
        tool,
        locked: doc.locked,
        modified: doc.modified,
        pageCount: doc.pages.length,
        selected: edits.selected !== null,
        scale,
        busy,
        editable,
        printing,
        selectedPages: choices.selectedPages.length,
        deletesAll,
      }}
      docActions={{ undo: edits.canUndo, redo: edits.canRedo, saveFile: edits.dirty && editable && !edits.saving, saveCopy: !edits.saving, dirty: edits.dirty }}
      tool={tool}
      pressed={pressed}
      icons={ribbonIcons}
      onAct={onAct}
      scanScope={choices.scanScope}
      onScanScope={choices.setScanScope}
      search={search}
    />
  );
}

export interface RibbonTargets {
  // the pages tab's and the tools' own actions, asked in turn (false: not theirs)
  own: ((id: string) => boolean)[];
  pickTool: (id: string) => void;
  onOpen?: () => void;
  toggleSplit: () => void;
  toggleTwoPages: () => void;
  fit: () => void;
  toggleNight: () => void;
  present: () => void;
  edits: PendingEditsApi;
}

export function ribbonAction(id: string, t: RibbonTargets) {
  const { edits } = t;
  if (t.own.some((act) => act(id))) return;
  if (id === "sel" || id === "hand" || annotationTools.has(id)) t.pickTool(id);
  else if (id === "open") t.onOpen?.();
  else if (id === "split") t.toggleSplit();
  else if (id === "twoPages") t.toggleTwoPages();
  else if (id === "fit") t.fit();
  else if (id === "nightRead") t.toggleNight();
  else if (id === "fullscreen") t.present();
  else if (id === "undo") edits.undo();
  else if (id === "redo") edits.redo();
  else if (id === "saveFile") void edits.save(false);
  else if (id === "saveCopy") void edits.save(true);
  else if (id === "delSel" && edits.selected !== null) edits.remove(edits.selected);
}
