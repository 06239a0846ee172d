import { describe, expect, it } from "vitest";
import { afterLast, clickCell, deletesEverything, moveTarget, pagesAfterMove, possibleMoves, pagesConcerned, pagesDropped, rangeText, selectionAfter, steppedPage } from "./organiser";
import { decimalValue, cropMargins, firstNumber, numberFontSize, numbersDecor, offersScope, propsChanged, sheetCount, splitParts, watermarkDecor, withDate } from "./docDialogs";
import { parsePrintRange, printLimit, printPages, printWidthPx } from "./printing";

describe("page organiser", () => {
  it.each([
    [[0, 1, 2, 4], "1-3,5"],
    [[9, 0, 2, 1], "1-3,10"],
    [[3], "4"],
    [[1, 1, 2], "2-3"],
    [[], ""],
  ])("range text of %j is %s", (indices, text) => {
    expect(rangeText(indices)).toBe(text);
  });

  it.each([
    ["shift from 7 back to 3 selects 3..7 ascending", { selected: [7], anchor: 7 }, 3, { shift: true, toggle: false }, [3, 4, 5, 6, 7]],
    ["ctrl adds, kept sorted", { selected: [5], anchor: 5 }, 2, { shift: false, toggle: true }, [2, 5]],
    ["ctrl on the only selected page empties", { selected: [4], anchor: 4 }, 4, { shift: false, toggle: true }, []],
    ["a plain click selects alone", { selected: [1, 2, 3], anchor: 1 }, 6, { shift: false, toggle: false }, [6]],
  ])("%s", (_, state, index, keys, selected) => {
    expect(clickCell(state, index, keys)).toEqual({ selected, anchor: index });
  });

  it("acts on the current page when nothing is selected, and refuses to delete every page", () => {
    expect(pagesConcerned([], 3)).toEqual([3]);
    expect(pagesConcerned([1, 4], 3)).toEqual([1, 4]);
    expect(deletesEverything([0], 1)).toBe(true);
    expect(deletesEverything([0, 1, 2], 3)).toBe(true);
    expect(deletesEverything([0, 2], 3)).toBe(false);
  });

  it("drops the selection when it holds the dragged page, else that page alone", () => {
    expect(pagesDropped([4, 1], 1)).toEqual([1, 4]);
    expect(pagesDropped([1, 4], 6)).toEqual([6]);
  });

  it.each([
    ["pages 1 and 2 moved to 5 stand at 3 and 4", "move", [2], [1, 2], 5, [3, 4]],
    ["a page moved to the front", "move", [], [3], 0, [0]],
    ["a move to the end cell of 6 pages", "move", [], [0], 6, [5]],
    ["delete empties", "delete", [1, 2], [1, 2], 0, []],
    ["blank selects the new page", "blank", [2, 6], [], 7, [7]],
    ["rotate keeps the selection", "rotate", [2, 6], [2, 6], 0, [2, 6]],
  ])("%s", (_, op, before, indices, to, after) => {
    expect(selectionAfter(op, before, indices, to)).toEqual(after);
  });

  it.each([
    // selected, pages, where, destination, where they stand after
    [[2], 5, "back", 1, [1]],
    [[2], 5, "on", 4, [3]],
    [[0], 5, "back", null, null],
    [[4], 5, "on", null, null],
    [[3], 5, "on", 5, [4]],
    [[1, 2], 5, "first", 0, [0, 1]],
    [[0, 1], 5, "first", null, null],
    [[0, 2], 5, "first", 0, [0, 1]],
    [[1, 2], 5, "last", 5, [3, 4]],
    [[3, 4], 5, "last", null, null],
    [[4, 1], 8, "back", 0, [0, 1]],
    [[1, 4], 8, "on", 6, [4, 5]],
    [[0, 1, 2], 3, "on", null, null],
    [[], 3, "on", null, null],
  ] as const)("moving %j of %i pages %s goes to %s", (selected, count, where, to, after) => {
    expect(moveTarget(selected, count, where)).toBe(to);
    expect(possibleMoves(selected, count)[where]).toBe(to !== null);
    if (to !== null) expect(pagesAfterMove([...selected].sort((a, b) => a - b), to)).toEqual(after);
  });

  it.each([
    [[], 3, 9, "next", 4],
    [[2, 6], 0, 9, "next", 7],
    [[0], 0, 9, "prev", 0],
    [[8], 0, 9, "next", 8],
    [[4], 0, 9, "first", 0],
    [[4], 0, 9, "last", 8],
  ] as const)("from %j (current %i, %i pages) %s selects %i", (selected, current, count, step, page) => {
    expect(steppedPage(selected, current, count, step)).toBe(page);
  });

  it("puts a blank page after the last page concerned", () => {
    expect(afterLast([2, 6])).toBe(7);
    expect(afterLast([0])).toBe(1);
  });
});

describe("printing", () => {
  it.each([
    ["1-3, 5", 10, [0, 1, 2, 4]],
    ["2-4,3", 10, [1, 2, 3]],
    ["2,2", 10, [1]],
    [" 3 - 4 ,", 4, [2, 3]],
    [" 5 ", 4, null],
    ["3-1", 10, null],
    ["0", 10, null],
    ["", 10, null],
    ["1-2-3", 10, null],
    ["a", 10, null],
  ])("range %j of %i pages", (text, count, pages) => {
    expect(parsePrintRange(text, count)).toEqual(pages);
  });

  it("chooses all, the current page, or the range", () => {
    expect(printPages("all", "junk", 3, 1)).toEqual([0, 1, 2]);
    expect(printPages("cur", "junk", 3, 1)).toEqual([1]);
    expect(printPages("range", "2-3", 3, 0)).toEqual([1, 2]);
  });

  it.each([
    [595.28, 150, 1240],
    [595.28, 300, 2480],
    [200, 150, 417],
    [20, 150, 100],
    [5000, 300, 4096],
  ])("a page %f pt wide at %i dpi asks for %i px", (width, dpi, px) => {
    expect(printWidthPx(width, dpi)).toBe(px);
  });

  it("allows 100 pages in high quality and 500 otherwise", () => {
    expect(printLimit(true)).toBe(100);
    expect(printLimit(false)).toBe(500);
  });
});

describe("document dialogs", () => {
  it.each([
    ["0", 10],
    ["abc", 10],
    ["", 10],
    ["100", 72],
    ["2,5", 4],
    ["12,5", 12.5],
  ])("font size %j is sent as %f", (text, size) => {
    expect(numberFontSize(text)).toBe(size);
  });

  it("reads the first number with 0 or nothing as 1 and caps it", () => {
    expect([firstNumber("0"), firstNumber(""), firstNumber("42"), firstNumber("9999999")]).toEqual([1, 1, 42, 1_000_000]);
  });

  it("fills in the date and leaves {n} and {total} to the engine", () => {
    const decor = numbersDecor({ text: "{n}/{total} – {date}", pos: "br", size: "0", start: "0", skipFirst: true, today: "14/12/2026" });
    expect(decor).toEqual({ kind: "text", text: "{n}/{total} – 14/12/2026", pos: "br", size: 10, color: "#000000", opacity: 0, start: 1, skip_first: true });
    expect(withDate("{date} {date}", "d")).toBe("d d");
  });

  it("sends a watermark with its opacity as a fraction, no position and no size", () => {
    expect(watermarkDecor({ text: "DRAFT", color: "#808080", opacityPercent: 25, today: "" })).toEqual({
      kind: "watermark",
      text: "DRAFT",
      pos: "",
      size: 0,
      color: "#808080",
      opacity: 0.25,
      start: 1,
      skip_first: false,
    });
  });

  it("offers the scope only for some, not all, pages", () => {
    expect([offersScope(3, 10), offersScope(10, 10), offersScope(0, 10)]).toEqual([true, false, false]);
  });

  it.each([
    ["3", 10, 4],
    ["10", 10, null],
    ["0", 10, null],
    ["", 10, null],
    ["1", 1000, null],
    ["1", 500, 500],
  ])("splitting every %j of %i pages gives %j files", (every, pages, parts) => {
    expect(splitParts(every, pages)).toBe(parts);
  });

  it("turns crop millimetres into points, left, bottom, right, top", () => {
    expect(cropMargins({ top: "10,5", bottom: "", left: "x", right: "-3" })).toEqual([0, 0, 0, 29.7675]);
    expect(cropMargins({ top: "a", bottom: "b", left: "c", right: "d" })).toEqual([0, 0, 0, 0]);
    expect(decimalValue("1,5")).toBe(1.5);
  });

  it("counts the sheets of each imposition", () => {
    expect([sheetCount("booklet", 10), sheetCount("4up", 10), sheetCount("2up", 10)]).toEqual([3, 3, 5]);
  });

  it("sees a property change only when a field differs", () => {
    const start = { title: "T", author: "A", subject: "", keywords: "" };
    expect(propsChanged({ ...start }, start)).toBe(false);
    expect(propsChanged({ ...start, keywords: "k" }, start)).toBe(true);
  });
});
