import { describe, expect, test } from "vitest";
import { placeAt, scrollForPlace, type Place } from "./layout";

// A column of pages as the main view lays it out: rows of `columns` pages,
// each row as tall as its tallest page, `gap` between rows, `pad` above.
interface Layout {
  zoom: number;
  columns: number;
  gap: number;
  pad: number;
}

const sizes = Array.from({ length: 2415 }, (_, i) => (i % 7 === 3 ? { w: 792, h: 612 } : { w: 612, h: 792 }));

function geometry(layout: Layout) {
  const tops: number[] = [];
  let y = layout.pad;
  for (let row = 0; row * layout.columns < sizes.length; row++) {
    const members = sizes.slice(row * layout.columns, (row + 1) * layout.columns);
    for (let k = 0; k < members.length; k++) tops.push(y);
    y += Math.max(...members.map((size) => size.h * layout.zoom)) + layout.gap;
  }
  return { topOf: (i: number) => tops[i], heightOf: (i: number) => sizes[i].h * layout.zoom };
}

// Reading at `place` in `from`, then changing to `to`: the place found there.
function afterChange(place: Place, from: Layout, to: Layout, previous: Place | null = null): Place {
  const before = geometry(from);
  const seen = placeAt(sizes.length, before.topOf, before.heightOf, scrollForPlace(place, before.topOf, before.heightOf), previous)!;
  const after = geometry(to);
  return placeAt(sizes.length, after.topOf, after.heightOf, scrollForPlace(seen, after.topOf, after.heightOf), seen)!;
}

const fitted: Layout = { zoom: 1.4, columns: 1, gap: 16, pad: 22 };

describe("the reader's place across changes of zoom, layout and mode", () => {
  test.each<[string, Layout]>([
    ["zoom in", { ...fitted, zoom: 1.68 }],
    ["zoom out", { ...fitted, zoom: 1.17 }],
    ["50 %", { ...fitted, zoom: 0.5 }],
    ["200 %", { ...fitted, zoom: 2 }],
    ["400 %", { ...fitted, zoom: 4 }],
    ["10 %, pages in tiles", { zoom: 0.1, columns: 11, gap: 12, pad: 22 }],
    ["two pages", { ...fitted, zoom: 0.7, columns: 2 }],
    ["presentation", { zoom: 0.95, columns: 1, gap: 24, pad: 0 }],
  ])("%s keeps the page and the point of it at the view's top, and going back returns there", (_, to) => {
    for (const place of [
      { page: 999, offset: 0 },
      { page: 999, offset: 0.37 },
      { page: 1000, offset: 0.9 },
      { page: 3, offset: 0.5 },
      { page: 2414, offset: 0.1 },
    ]) {
      const there = afterChange(place, fitted, to);
      expect(there.page).toBe(place.page);
      expect(there.offset).toBeCloseTo(place.offset, 6);
      const back = afterChange(there, to, fitted, there);
      expect(back.page).toBe(place.page);
      expect(back.offset).toBeCloseTo(place.offset, 6);
    }
  });

  test("a place in the margin above the first page stays there", () => {
    const { topOf, heightOf } = geometry(fitted);
    const place = placeAt(sizes.length, topOf, heightOf, 0, null)!;
    expect(place.page).toBe(0);
    expect(place.offset).toBeLessThan(0);
  });

  test("without a previous place, the row's last page is taken; with one, that page is kept", () => {
    const two = geometry({ ...fitted, columns: 2 });
    const top = two.topOf(998);
    expect(placeAt(sizes.length, two.topOf, two.heightOf, top, null)?.page).toBe(999);
    expect(placeAt(sizes.length, two.topOf, two.heightOf, top, { page: 998, offset: 0 })?.page).toBe(998);
    expect(placeAt(0, two.topOf, two.heightOf, 0, null)).toBeNull();
  });
});
