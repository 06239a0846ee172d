// The context menus of a document view: the page menu at the pointer (its
// page is that of the page element under it) and the page grid's menu.
import { useCallback, useState } from "react";
import type { PageOp } from "../app/commands";
import type { Ann } from "../app/types";
import { translate } from "../i18n";
import { ContextMenu } from "./ContextMenu";
import { pageMenu, pageOfId, pagesMenu } from "./menu";
import { deletesEverything, possibleMoves } from "./organiser";
import { currentSelection } from "./PageView";

const menuWorking: ReadonlySet<string> = new Set(["copyText", "fit", "nightRead", "hl", "ul", "so", "rotatePage", "print", "snap", "props"]);

interface PageMenuAt {
  x: number;
  y: number;
  page: number;
  selection: boolean;
}

export function usePageMenus(docId: number, current: number) {
  const [menu, setMenu] = useState<PageMenuAt | null>(null);
  const [gridMenu, setGridMenu] = useState<{ x: number; y: number } | null>(null);
  const openMenu = (event: React.MouseEvent<HTMLDivElement>) => {
    event.preventDefault();
    const element = (event.target as Element).closest?.(".page");
    const page = pageOfId(element?.id) ?? current;
    const chosen = currentSelection();
    const selection = !!chosen && chosen.docId === docId && chosen.page === page && chosen.text !== "";
    setMenu({ x: event.clientX, y: event.clientY, page, selection });
  };
  const openGridMenu = (x: number, y: number) => setGridMenu({ x, y });
  const closeMenu = useCallback(() => setMenu(null), []);
  const closeGridMenu = useCallback(() => setGridMenu(null), []);
  return { menu, gridMenu, openMenu, openGridMenu, closeMenu, closeGridMenu };
}

export interface PageMenuTargets {
  docId: number;
  add: (...anns: Ann[]) => void;
  fit: () => void;
  toggleNight: () => void;
  runPageOp: (op: PageOp, indices: number[]) => Promise<void>;
  openPrint: () => void;
  openProps: () => void;
  // chooses the snapshot tool (left chosen when it already is)
  snapshot: () => void;
}

export function pageMenuAction(id: string, page: number, t: PageMenuTargets) {
  if (id === "copyText") {
    const text = currentSelection()?.text ?? "";
    navigator.clipboard?.writeText(text).catch(() => undefined);
  } else if (id === "hl" || id === "ul" || id === "so") {
    const chosen = currentSelection();
    if (chosen && chosen.docId === t.docId) t.add(chosen.markup(id));
  } else if (id === "fit") t.fit();
  else if (id === "nightRead") t.toggleNight();
  else if (id === "rotatePage") void t.runPageOp("rotate", [page]);
  else if (id === "print") t.openPrint();
  else if (id === "props") t.openProps();
  else if (id === "snap") t.snapshot();
}

export interface ViewMenusProps {
  menus: ReturnType<typeof usePageMenus>;
  pagesTab: boolean;
  editable: boolean;
  night: boolean;
  selectedPages: number[];
  pageCount: number;
  concerned: number[];
  onMenu: (id: string, page: number) => void;
  onGridMenu: (id: string) => void;
}

export function ViewMenus({ menus, pagesTab, editable, night, selectedPages, pageCount, concerned, onMenu, onGridMenu }: ViewMenusProps) {
  const { menu, gridMenu } = menus;
  return (
    <>
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          items={pageMenu({ page: menu.page, hasSelection: menu.selection, editable, night, working: menuWorking }, translate)}
          onChoose={(id) => onMenu(id, menu.page)}
          onClose={menus.closeMenu}
        />
      )}
      {gridMenu && pagesTab && (
        <ContextMenu
          x={gridMenu.x}
          y={gridMenu.y}
          items={pagesMenu({ moves: possibleMoves(selectedPages, pageCount), deletesAll: deletesEverything(concerned, pageCount) }, translate)}
          onChoose={onGridMenu}
          onClose={menus.closeGridMenu}
        />
      )}
    </>
  );
}
