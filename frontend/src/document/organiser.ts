// The page organiser's rules as plain functions: which pages an action
// concerns, how clicks and drops change the selection, and where the pages
// stand after a move or an insertion.

// 0-based indices written 1-based, runs of consecutive pages as "a-b":
// pages 0, 1, 2 and 4 give "1-3,5".
export function rangeText(indices: readonly number[]): string {
  const sorted = [...new Set(indices)].sort((a, b) => a - b);
  const parts: string[] = [];
  for (let i = 0; i < sorted.length; ) {
    let j = i;
    while (j + 1 < sorted.length && sorted[j + 1] === sorted[j] + 1) j++;
    parts.push(i === j ? String(sorted[i] + 1) : `${sorted[i] + 1}-${sorted[j] + 1}`);
    i = j + 1;
  }
  return parts.join(",");
}

// The selected pages, or the current page when none is selected.
export function pagesConcerned(selected: readonly number[], current: number): number[] {
  return selected.length > 0 ? [...selected] : [current];
}

export interface GridSelection {
  selected: number[];
  anchor: number;
}

// A click on cell `index`: Shift takes the run from the anchor, Ctrl or ⌘
// toggles the page, a plain click selects it alone; the anchor follows.
export function clickCell(state: GridSelection, index: number, keys: { shift: boolean; toggle: boolean }): GridSelection {
  let selected: number[];
  if (keys.shift) {
    const low = Math.min(state.anchor, index);
    const high = Math.max(state.anchor, index);
    selected = Array.from({ length: high - low + 1 }, (_, k) => low + k);
  } else if (keys.toggle) {
    selected = state.selected.includes(index) ? state.selected.filter((page) => page !== index) : [...state.selected, index].sort((a, b) => a - b);
  } else selected = [index];
  return { selected, anchor: index };
}

// The pages a drop moves: the selection when it holds the dragged page,
// else the dragged page alone.
export function pagesDropped(selected: readonly number[], dragged: number): number[] {
  return selected.includes(dragged) ? [...selected].sort((a, b) => a - b) : [dragged];
}

// Where moved pages stand after moving to `to`: those below `to` shift the
// destination down by one each.
export function pagesAfterMove(moved: readonly number[], to: number): number[] {
  const below = moved.filter((page) => page < to).length;
  const count = new Set(moved).size;
  return Array.from({ length: count }, (_, k) => to - below + k);
}

// One position after the last page concerned: where a blank page or
// another file's pages go.
export function afterLast(concerned: readonly number[]): number {
  return Math.max(...concerned) + 1;
}

// Delete would leave no page.
export function deletesEverything(concerned: readonly number[], pageCount: number): boolean {
  return new Set(concerned).size >= pageCount;
}

// The selection after a page operation, from the operation and its arguments.
export function selectionAfter(op: string, before: readonly number[], indices: readonly number[], to: number): number[] {
  if (op === "delete") return [];
  if (op === "move") return pagesAfterMove(indices, to);
  if (op === "blank") return [to];
  return [...before];
}

export type MoveWhere = "first" | "back" | "on" | "last";

// Where moving the selected pages without dragging sends them (the
// destination of the move operation): one place earlier or later, or to
// either end, gathered in page order. null when they are there already.
export function moveTarget(selected: readonly number[], pageCount: number, where: MoveWhere): number | null {
  const pages = [...new Set(selected)].sort((a, b) => a - b);
  if (pages.length === 0 || pages.length >= pageCount) return null;
  const low = pages[0];
  const high = pages[pages.length - 1];
  const gathered = high - low + 1 === pages.length;
  switch (where) {
    case "first":
      return gathered && low === 0 ? null : 0;
    case "last":
      return gathered && high === pageCount - 1 ? null : pageCount;
    case "back":
      return low === 0 ? null : low - 1;
    case "on":
      return high === pageCount - 1 ? null : Math.min(high + 2, pageCount);
  }
}

// Which moves of the selected pages would change anything.
export function possibleMoves(selected: readonly number[], pageCount: number): Record<MoveWhere, boolean> {
  const can = (where: MoveWhere) => moveTarget(selected, pageCount, where) !== null;
  return { first: can("first"), back: can("back"), on: can("on"), last: can("last") };
}

// The page a plain arrow, Home or End selects: the neighbour of the last
// selected page (of the current one when none is), kept within the document.
export function steppedPage(selected: readonly number[], current: number, pageCount: number, step: "prev" | "next" | "first" | "last"): number {
  if (step === "first") return 0;
  if (step === "last") return pageCount - 1;
  const from = selected.length > 0 ? selected[selected.length - 1] : current;
  return Math.max(0, Math.min(pageCount - 1, from + (step === "next" ? 1 : -1)));
}
