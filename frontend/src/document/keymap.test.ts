import { describe, expect, it, test } from "vitest";
import { nudgeOf, readingKey, searchFieldKey, type KeyState } from "./keymap";

const base: KeyState = { overlay: false, typing: false, presenting: false, pagesTab: false, selected: false };
const press = (key: string, mods: string = "") => ({
  key,
  ctrlKey: mods.includes("c"),
  metaKey: mods.includes("m"),
  altKey: mods.includes("a"),
  shiftKey: mods.includes("s"),
});

describe("readingKey", () => {
  it.each([
    // key, modifiers, state changes, action, prevented
    ["Home", "", {}, "first", true],
    ["End", "", {}, "last", true],
    ["ArrowLeft", "", {}, "prev", true],
    ["ArrowRight", "", {}, "next", true],
    ["PageDown", "", {}, "pageDown", true],
    ["PageUp", "", {}, "pageUp", true],
    ["Home", "s", {}, null, false],
    ["End", "a", {}, null, false],
    // The page grid: its own arrows, Home and End, Delete and moves of the selected pages.
    ["Home", "", { pagesTab: true }, "pageFirst", true],
    ["End", "", { pagesTab: true }, "pageLast", true],
    ["ArrowLeft", "", { pagesTab: true }, "pagePrev", true],
    ["ArrowDown", "", { pagesTab: true }, "pageNext", true],
    ["ArrowRight", "s", { pagesTab: true }, null, false],
    ["Delete", "", { pagesTab: true, pagesSelected: 2 }, "deletePages", true],
    ["Backspace", "", { pagesTab: true, pagesSelected: 1 }, "deletePages", true],
    ["Delete", "", { pagesTab: true }, null, false],
    ["ArrowLeft", "c", { pagesTab: true, pagesSelected: 1 }, "movePagesBack", true],
    ["ArrowRight", "m", { pagesTab: true, pagesSelected: 1 }, "movePagesOn", true],
    ["ArrowUp", "a", { pagesTab: true, pagesSelected: 3 }, "movePagesBack", true],
    ["ArrowRight", "a", { pagesTab: true, pagesSelected: 3 }, "movePagesOn", true],
    ["Home", "c", { pagesTab: true, pagesSelected: 1 }, "movePagesFirst", true],
    ["End", "c", { pagesTab: true, pagesSelected: 1 }, "movePagesLast", true],
    ["Home", "a", { pagesTab: true, pagesSelected: 1 }, null, false],
    ["ArrowLeft", "c", { pagesTab: true }, null, false],
    ["z", "c", { pagesTab: true, pagesSelected: 1 }, "undo", true],
    ["V", "", {}, "sel", false],
    ["h", "", {}, "hand", false],
    ["h", "a", {}, null, false],
    ["h", "", { pagesTab: true }, "hand", false],
    ["F11", "", {}, "present", true],
    ["F11", "", { presenting: true }, "present", true],
    [" ", "", { presenting: true }, "next", true],
    ["Enter", "", { presenting: true }, "next", true],
    ["Backspace", "", { presenting: true }, "prev", true],
    ["Escape", "", { presenting: true }, "leave", true],
    ["Home", "", { presenting: true }, null, false],
    ["f", "c", { presenting: true }, null, false],
    ["Delete", "", { selected: true }, "deleteSel", true],
    ["Backspace", "", { selected: true }, "deleteSel", true],
    ["Delete", "", {}, null, false],
    ["Escape", "", { selected: true }, "deselect", false],
    ["f", "c", {}, "find", true],
    ["F", "m", {}, "find", true],
    ["0", "c", {}, "fit", true],
    ["s", "c", {}, "save", true],
    ["S", "cs", {}, "saveCopy", true],
    ["z", "c", {}, "undo", true],
    ["Z", "cs", {}, "redo", true],
    ["y", "c", {}, "redo", true],
    ["p", "c", {}, "print", true],
    ["g", "c", {}, "goto", true],
    ["+", "c", {}, "zoomIn", true],
    ["=", "c", {}, "zoomIn", true],
    ["-", "c", {}, "zoomOut", true],
    ["f", "ca", {}, null, false],
    ["x", "c", {}, null, false],
    // In a text field only Ctrl with s, p, f and g go on.
    ["g", "c", { typing: true }, "goto", true],
    ["s", "c", { typing: true }, "save", true],
    ["z", "c", { typing: true }, null, false],
    ["Home", "", { typing: true }, null, false],
    ["v", "", { typing: true }, null, false],
    ["F11", "", { typing: true }, null, false],
    // In a form field of the page, undo and redo are the pending edits'.
    ["z", "c", { typing: true, formField: true }, "undo", true],
    ["z", "cs", { typing: true, formField: true }, "redo", true],
    ["y", "c", { typing: true, formField: true }, "redo", true],
    ["z", "", { typing: true, formField: true }, null, false],
    ["Backspace", "", { typing: true, formField: true, selected: true }, null, false],
    // A focused pending annotation takes the arrows, with Shift too, before
    // the pages and the page grid; Delete still removes the selected one.
    ["ArrowLeft", "", { annotation: true, selected: true }, "nudge", true],
    ["ArrowDown", "s", { annotation: true, selected: true }, "nudge", true],
    ["ArrowUp", "", { annotation: true, pagesTab: true }, "nudge", true],
    ["ArrowLeft", "c", { annotation: true }, null, false],
    ["ArrowLeft", "a", { annotation: true }, null, false],
    ["Home", "", { annotation: true }, "first", true],
    ["Delete", "", { annotation: true, selected: true }, "deleteSel", true],
    ["ArrowRight", "", { annotation: true, typing: true }, null, false],
    ["ArrowRight", "", { annotation: true, presenting: true }, "next", true],
    // A modal dialog takes everything.
    ["f", "c", { overlay: true }, null, false],
    ["F11", "", { overlay: true }, null, false],
  ] as const)("%s with [%s] %o gives %s", (key, mods, state, action, prevent) => {
    expect(readingKey(press(key, mods), { ...base, ...state })).toEqual({ action, prevent });
  });
});

describe("nudgeOf", () => {
  test.each([
    ["ArrowLeft", "", [-1, 0]],
    ["ArrowRight", "", [1, 0]],
    ["ArrowUp", "", [0, -1]],
    ["ArrowDown", "", [0, 1]],
    ["ArrowLeft", "s", [-10, 0]],
    ["ArrowDown", "s", [0, 10]],
  ] as const)("%s with [%s] moves by %o points", (key, mods, step) => {
    expect(nudgeOf(press(key, mods))).toEqual(step);
  });
});

describe("Enter in the search field", () => {
  const press = (key: string, shiftKey = false, ctrlKey = false) => ({ key, shiftKey, ctrlKey, metaKey: false, altKey: false });
  test.each([
    ["a new query is searched", press("Enter"), false, "search"],
    ["a new query with Shift is searched too", press("Enter", true), false, "search"],
    ["the same query steps to the next hit", press("Enter"), true, "next"],
    ["Shift+Enter steps to the previous hit", press("Enter", true), true, "prev"],
    ["Ctrl+Enter is not the field's", press("Enter", false, true), true, null],
    ["another key does nothing", press("a"), true, null],
  ] as const)("%s", (_, event, searched, expected) => {
    expect(searchFieldKey(event, { searched })).toBe(expected);
  });
});
