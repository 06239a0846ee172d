import { describe, expect, test } from "vitest";
import { shortcutFor, shortcutText, type KeyPress } from "./keys";
import { defaultPaper, pageCountInput, validPageCount } from "./newPdf";
import { activeAfterClose, cycleTab, windowTitle, withDirty, withDocument, type OpenDoc } from "./tabs";

const doc = (id: number, name = `d${id}.pdf`): OpenDoc => ({ id, name, pages: [{ w: 595, h: 842 }], modified: false, locked: false });
const three = [doc(1), doc(2), doc(3)];

describe("tabs", () => {
  test("an id is never added twice", () => {
    expect(withDocument(three, doc(2, "other")).map((d) => d.name)).toEqual(["d1.pdf", "d2.pdf", "d3.pdf"]);
    expect(withDocument(three, doc(9)).map((d) => d.id)).toEqual([1, 2, 3, 9]);
  });

  test.each([
    ["the last tab", [doc(1)], 1, 1, null],
    ["the active middle tab: the one taking its place", three, 2, 2, 3],
    ["the active last tab: the new last", three, 3, 3, 2],
    ["the active first tab", three, 1, 1, 2],
    ["another tab: the active stays", three, 1, 3, 3],
    ["with home shown and nothing active", three, 2, null, null],
  ])("closing %s", (_, docs, closing, active, expected) => {
    expect(activeAfterClose(docs, closing, active)).toBe(expected);
  });

  test.each([
    ["one document: nothing", [doc(1)], 1, false, 1],
    ["next", three, 1, false, 2],
    ["wraps from the last to the first", three, 3, false, 1],
    ["previous from the first to the last", three, 1, true, 3],
    ["nothing active starts at the first", three, null, false, 1],
  ])("%s", (_, docs, active, backwards, expected) => {
    expect(cycleTab(docs, active, backwards)).toBe(expected);
  });

  test("window title and dirty list", () => {
    expect(windowTitle("a.pdf")).toBe("a.pdf — PDF Kavro");
    expect(windowTitle(null)).toBe("PDF Kavro");
    expect(withDirty([1], 2, true)).toEqual([1, 2]);
    expect(withDirty([1, 2], 2, true)).toEqual([1, 2]);
    expect(withDirty([1, 2], 1, false)).toEqual([2]);
    const same = [1];
    expect(withDirty(same, 5, false)).toBe(same);
  });
});

describe("shortcuts", () => {
  const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
    key,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  });
  const calm = { dialogOpen: false, documentCount: 3, hasActive: true };
  const dialog = { ...calm, dialogOpen: true };

  test.each([
    ["F1", press("F1"), calm, { kind: "help" }],
    ["F1 with a dialog open", press("F1"), dialog, { kind: "help" }],
    ["Ctrl+O", press("o", { ctrlKey: true }), calm, { kind: "open" }],
    ["⌘+O (capital)", press("O", { metaKey: true, shiftKey: true }), calm, { kind: "open" }],
    ["Ctrl+Alt+O", press("o", { ctrlKey: true, altKey: true }), calm, null],
    ["Ctrl+N", press("n", { ctrlKey: true }), calm, { kind: "new" }],
    ["Ctrl+W", press("w", { ctrlKey: true }), calm, { kind: "close" }],
    ["Ctrl+W with a dialog open", press("w", { ctrlKey: true }), dialog, null],
    ["Ctrl+Tab", press("Tab", { ctrlKey: true }), calm, { kind: "cycle", backwards: false }],
    ["Ctrl+Shift+Tab", press("Tab", { ctrlKey: true, shiftKey: true }), calm, { kind: "cycle", backwards: true }],
    // X11 sends Shift+Tab as ISO_Left_Tab, which the web view names by its code alone
    ["Ctrl+Shift+Tab as ISO_Left_Tab", press("Unidentified", { code: "Tab", ctrlKey: true, shiftKey: true }), calm, { kind: "cycle", backwards: true }],
    ["Ctrl+PageUp", press("PageUp", { ctrlKey: true }), calm, { kind: "cycle", backwards: true }],
    ["Ctrl+PageDown", press("PageDown", { ctrlKey: true }), calm, { kind: "cycle", backwards: false }],
    ["Ctrl+Tab with one document", press("Tab", { ctrlKey: true }), { ...calm, documentCount: 1 }, null],
    ["Ctrl+P with a document", press("p", { ctrlKey: true }), calm, null],
    ["Ctrl+P with no document", press("p", { ctrlKey: true }), { ...calm, hasActive: false }, { kind: "block-print" }],
    ["Ctrl+P with a dialog", press("p", { ctrlKey: true }), dialog, { kind: "block-print" }],
    ["a plain letter", press("o"), calm, null],
  ] as const)("%s", (_, event, state, expected) => {
    expect(shortcutFor(event, state)).toEqual(expected);
  });

  test.each([
    ["⌘ O", "Linux x86_64", "Ctrl+O"],
    ["⌘ O", "MacIntel", "⌘ O"],
    ["⌘ ⇧ Z / ⌘ Y", "Linux x86_64", "Ctrl+Shift+Z / Ctrl+Y"],
    ["⌘ ↵", "Win32", "Ctrl+Enter"],
    ["⌦ / ⌫", "Linux", "Del / ⌫"],
    ["⌘ ⇧ S", "iPad", "⌘ ⇧ S"],
  ])("%s on %s", (stored, platform, shown) => {
    expect(shortcutText(stored, platform)).toBe(shown);
  });
});

describe("new PDF dialog", () => {
  test.each([
    ["en-US", "letter"],
    ["en-CA", "letter"],
    ["es-MX", "letter"],
    ["es-US", "letter"],
    ["en-GB", "a4"],
    ["es-ES", "a4"],
    ["fr-CH", "a4"],
    ["", "a4"],
  ])("%s paper: %s", (tag, paper) => {
    expect(defaultPaper(tag)).toBe(paper);
  });

  test.each([
    ["12a3", "123"],
    ["5000", "500"],
    ["-1", "1"],
    ["", ""],
  ])("typed %j keeps %j", (typed, kept) => {
    expect(pageCountInput(typed)).toBe(kept);
  });

  test.each([
    ["1", 1],
    ["500", 500],
    ["501", null],
    ["0", null],
    ["", null],
    ["007", 7],
  ])("%j pages", (text, count) => {
    expect(validPageCount(text)).toBe(count);
  });
});
