// Geometry of the main view: zoom rules, columns, the window of mounted pages,
// the current page from the scroll position, and the go-to-page box.

export const minZoom = 0.1;
export const maxZoom = 4;
export const startZoom = 1.3;
// Inner margins of the main view: 24 px on each side, 22 at the top.
export const sideMargins = 48;
export const pageGap = 16;
export const tileGap = 12;

export interface Size {
  w: number;
  h: number;
}

export const defaultFirstPage: Size = { w: 600, h: 800 };

export function clampZoom(zoom: number): number {
  if (!Number.isFinite(zoom)) return startZoom;
  return Math.min(maxZoom, Math.max(minZoom, zoom));
}

const round2 = (value: number) => Math.round(value * 100) / 100;

export function zoomIn(zoom: number): number {
  return clampZoom(round2(zoom * 1.2));
}

export function zoomOut(zoom: number): number {
  return clampZoom(round2(zoom / 1.2));
}

// Fit to width for c columns; null when the view has no width yet.
export function fitWidth(viewWidth: number, firstPage: Size, twoPages: boolean): number | null {
  if (viewWidth <= 0) return null;
  const c = twoPages ? 2 : 1;
  return clampZoom((viewWidth - sideMargins - 14 * (c - 1)) / (c * firstPage.w));
}

export function wholePage(viewWidth: number, viewHeight: number, page: Size): number {
  return clampZoom(Math.min((viewWidth - sideMargins) / page.w, (viewHeight - 44) / page.h));
}

// Wheel zoom with Ctrl held: lines count more than pixels.
export function wheelZoom(zoom: number, deltaY: number, inLines: boolean): number {
  const k = inLines ? 0.05 : 0.0025;
  return clampZoom(zoom * Math.exp(-deltaY * k));
}

// The scroll offset that keeps the point under the pointer in place.
export function anchoredScroll(startScroll: number, pointer: number, z: number, z0: number): number {
  return ((startScroll + pointer) * z) / z0 - pointer;
}

export interface Flow {
  tiles: boolean;
  columns: number;
}

export function flow(viewWidth: number, firstPage: Size, zoom: number, twoPages: boolean, presenting: boolean): Flow {
  if (twoPages) return { tiles: false, columns: 2 };
  if (!presenting && firstPage.w * zoom * 2.6 < viewWidth) {
    return { tiles: true, columns: Math.max(1, Math.floor((viewWidth - sideMargins) / (firstPage.w * zoom + tileGap))) };
  }
  return { tiles: false, columns: 1 };
}

export function rowsInView(viewHeight: number, firstPage: Size, zoom: number, columns: number): number {
  return Math.min(120, Math.ceil(viewHeight / Math.max(20, firstPage.h * zoom + 12)) * columns + columns);
}

// Inclusive range of pages that get a full page view; the others are placeholders.
export function liveWindow(current: number, n: number, pageCount: number): [number, number] {
  const first = Math.max(0, current - Math.max(4, n));
  const last = Math.min(pageCount - 1, current + Math.max(8, 2 * n));
  return [first, last];
}

export function isLive(index: number, range: [number, number]): boolean {
  return index >= range[0] && index <= range[1];
}

// The last page whose top lies at most a third of the view below the view's top.
// topOf gives a page's offset in the scroll content; offsets do not decrease
// with the index (pages sharing a row share a top, and the last one wins).
// Only about log2(count) pages are measured.
export function currentPageAt(count: number, topOf: (index: number) => number, scrollTop: number, viewHeight: number): number {
  const limit = scrollTop + viewHeight / 3;
  let lo = 0;
  let hi = count - 1;
  if (hi < 0) return 0;
  if (topOf(0) > limit) return 0;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (topOf(mid) <= limit) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// Enter in the go-to-page box: the 0-based page to go to, or null to show the
// current page number again.
export function gotoTarget(text: string, pageCount: number): number | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const value = Math.floor(Number(trimmed));
  if (!Number.isFinite(value) || value < 1 || value > pageCount) return null;
  return value - 1;
}

// Step through search entries cyclically.
export function stepHit(index: number, step: number, count: number): number {
  if (count <= 0) return 0;
  return (((index + step) % count) + count) % count;
}

// The reader's place: a page and how far down it the view's top stands, as a
// share of the page's height (negative in the margin above the first page).
export interface Place {
  page: number;
  offset: number;
}

// The place at `scrollTop`: the last page whose top is at or above it. A page
// sharing its row with the previous place's page keeps that page, so that
// going to two pages and back returns to the same one.
export function placeAt(count: number, topOf: (index: number) => number, heightOf: (index: number) => number, scrollTop: number, previous: Place | null): Place | null {
  if (count <= 0) return null;
  let page = currentPageAt(count, topOf, scrollTop, 0);
  if (previous && previous.page < count && previous.page !== page && topOf(previous.page) === topOf(page)) page = previous.page;
  const height = heightOf(page);
  return { page, offset: height > 0 ? (scrollTop - topOf(page)) / height : 0 };
}

// The scroll offset that puts the place at the view's top again after a
// change of zoom, layout or mode.
export function scrollForPlace(place: Place, topOf: (index: number) => number, heightOf: (index: number) => number): number {
  return topOf(place.page) + place.offset * heightOf(place.page);
}
