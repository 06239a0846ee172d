// The contents as a tree shown as a list: an entry with deeper entries right
// after it has children, and the children of a collapsed entry are hidden.
import type { OutlineItem } from "../app/types";

export interface OutlineRow {
  index: number;
  item: OutlineItem;
  hasChildren: boolean;
}

export function outlineRows(items: readonly OutlineItem[], collapsed: ReadonlySet<number>): OutlineRow[] {
  const rows: OutlineRow[] = [];
  // Entries deeper than this level are hidden (below a collapsed entry).
  let hideBelow = Infinity;
  items.forEach((item, index) => {
    if (item.level > hideBelow) return;
    hideBelow = Infinity;
    const hasChildren = index + 1 < items.length && items[index + 1].level > item.level;
    rows.push({ index, item, hasChildren });
    if (hasChildren && collapsed.has(index)) hideBelow = item.level;
  });
  return rows;
}
