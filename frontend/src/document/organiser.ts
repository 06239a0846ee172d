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
