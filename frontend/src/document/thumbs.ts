// Thumbnail slots of the side panel: fixed offsets, and which slots meet the
// visible range widened by a margin.

export const thumbWidth = 120;
const numberRow = 18;
const slotGap = 12;

export interface Slots {
  offsets: Float64Array; // top of each slot
  heights: Float64Array; // image height of each slot
  total: number;
}

export function thumbSlots(pages: ReadonlyArray<{ w: number; h: number }>): Slots {
  const offsets = new Float64Array(pages.length);
  const heights = new Float64Array(pages.length);
  let top = 0;
  pages.forEach((page, i) => {
    const h = page.w > 0 ? (thumbWidth * page.h) / page.w : thumbWidth;
    offsets[i] = top;
    heights[i] = h;
    top += h + numberRow + slotGap;
  });
  return { offsets, heights, total: top };
}

function slotEnd(slots: Slots, i: number): number {
  return slots.offsets[i] + slots.heights[i] + numberRow + slotGap;
}

// Inclusive range of slots meeting [top - margin, top + height + margin]; empty as [0, -1].
export function visibleSlots(slots: Slots, top: number, height: number, margin = 300): [number, number] {
  const n = slots.offsets.length;
  if (n === 0) return [0, -1];
  const from = top - margin;
  const to = top + height + margin;
  // first slot ending after `from`
  let lo = 0;
  let hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (slotEnd(slots, mid) > from) hi = mid;
    else lo = mid + 1;
  }
  const first = lo;
  // last slot starting before `to`
  lo = 0;
  hi = n - 1;
  if (slots.offsets[0] >= to) return [0, -1];
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (slots.offsets[mid] < to) lo = mid;
    else hi = mid - 1;
  }
  return first <= lo ? [first, lo] : [0, -1];
}

// Where the panel scrolls when the current page's slot is not wholly in view; null to stay.
export function thumbScrollFor(slots: Slots, page: number, top: number, height: number): number | null {
  if (page < 0 || page >= slots.offsets.length) return null;
  const start = slots.offsets[page];
  const end = start + slots.heights[page] + numberRow;
  if (start >= top && end <= top + height) return null;
  return Math.max(0, start - 40);
}
