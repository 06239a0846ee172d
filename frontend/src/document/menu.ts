// Rules of the pop-up menus: the entries of the page menu, where a menu at a
// point may stand, and how the keyboard focus moves through the entries.
import type { Key } from "../i18n";
import type { MoveWhere } from "./organiser";

export interface MenuEntry {
  id: string;
  label: string;
  ticked?: boolean;
  disabled?: boolean;
}
export type MenuItem = MenuEntry | "-";

// The page of a page element's id (…p12 gives 12), else null.
export function pageOfId(id: string | null | undefined): number | null {
  const match = /p(\d+)$/.exec(id ?? "");
  return match ? Number(match[1]) : null;
}

export interface PageMenuState {
  page: number;
  hasSelection: boolean;
  editable: boolean;
  night: boolean;
  // The entries whose features work today; the others are disabled.
  working: ReadonlySet<string>;
}

// Labels are already translated by `t`.
export function pageMenu(state: PageMenuState, t: (key: Key, params?: Record<string, number>) => string): MenuItem[] {
  const entry = (id: string, label: string, extra: Partial<MenuEntry> = {}): MenuEntry => ({
    id,
    label,
    ...extra,
    disabled: extra.disabled || !state.working.has(id),
  });
  const items: MenuItem[] = [];
  if (state.hasSelection) {
    items.push(entry("copyText", t("copyText")));
    if (state.editable) items.push(entry("hl", t("hl")), entry("ul", t("ul")), entry("so", t("so")));
    items.push("-");
  }
  items.push(
    entry("rotatePage", t("rotatePage", { n: state.page + 1 }), { disabled: !state.editable }),
    entry("fit", t("fit")),
    entry("nightRead", t("nightRead"), { ticked: state.night }),
    "-",
    entry("print", `${t("print")}…`),
    entry("snap", t("snap")),
    entry("props", `${t("props")}…`),
  );
  return items;
}

export interface PagesMenuState {
  // whether each move of the selected pages would change anything
  moves: Record<MoveWhere, boolean>;
  // a delete would leave no page
  deletesAll: boolean;
}

// The page grid's menu: the moves of the selected pages, then the pages tab's
// own actions on them (the ids of its ribbon buttons).
export function pagesMenu(state: PagesMenuState, t: (key: Key) => string): MenuItem[] {
  const move = (id: MoveWhere, key: Key): MenuEntry => ({ id: `move:${id}`, label: t(key), disabled: !state.moves[id] });
  return [
    move("first", "mvFirst"),
    move("back", "mvBack"),
    move("on", "mvOn"),
    move("last", "mvLast"),
    "-",
    { id: "rotate", label: t("rotate") },
    { id: "del", label: t("del"), disabled: state.deletesAll },
    { id: "extract", label: t("extract") },
    { id: "crop", label: t("crop") },
    "-",
    { id: "blank", label: t("blank") },
    { id: "insertPdf", label: t("insertPdf") },
  ];
}

// Keeps a menu of size (w, h) opened at (x, y) at least 4 px inside the window.
export function placeMenu(x: number, y: number, w: number, h: number, windowW: number, windowH: number): { left: number; top: number } {
  const clamp = (value: number, size: number, limit: number) => Math.max(4, Math.min(value, limit - size - 4));
  return { left: clamp(x, w, windowW), top: clamp(y, h, windowH) };
}

// The next enabled entry from `from` in direction `step`, wrapping around;
// -1 when none is enabled. `from` -1 starts before the first entry.
export function nextEnabled(items: readonly MenuItem[], from: number, step: 1 | -1): number {
  const n = items.length;
  if (n === 0) return -1;
  let index = from < 0 ? (step === 1 ? -1 : n) : from;
  for (let tries = 0; tries < n; tries++) {
    index = (index + step + n) % n;
    const item = items[index];
    if (item !== "-" && !item.disabled) return index;
  }
  return -1;
}
