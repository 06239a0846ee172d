import { describe, expect, test } from "vitest";
import type { Ann, Existing, FormField } from "../app/types";
import { isValidAnn } from "./annValid";
import { en } from "../i18n/en";
import { translateIn } from "../i18n";
import { draftNotice, draftText, maxDraftLength, parseDraft, restoredEdits, type Draft } from "./draft";
import { noEdits, type PendingEdits } from "./pending";

const note: Ann = { k: "nt", page: 1, x: 10, y: 20, text: "été" };
const textEdit = { page: 0, ids: [3, 4], text: "b", orig: "a", x: 0, y: 0, w: 1, h: 1, size: 9 };
const stored = (e: unknown, replaces?: unknown, applied?: unknown) => JSON.stringify({ at: 1, e, replaces, applied });
const square = { page: 0, sub: "Square", x: 10, y: 20, w: 30, h: 40 };
const full = (part: Partial<Record<keyof PendingEdits, unknown>>) => ({ anns: [], removed: [], vals: {}, texts: [], ...part });

describe("reading a stored draft of a five-page document", () => {
  test.each<[string, string | null, boolean]>([
    ["a note on page 2", stored(full({ anns: [note] })), true],
    ["a removal, a value and a text edit", stored(full({ removed: ["12.0"], vals: { "3.0": "x" }, texts: [textEdit] })), true],
    ["nothing stored", null, false],
    ["text that does not parse", '{"at":1,"e":{"anns":[', false],
    ["JSON that is not an object", "[1,2]", false],
    ["no e", JSON.stringify({ at: 1 }), false],
    ["all four lists empty", stored(full({})), false],
    // Made on a page the session had added: told, not restored.
    ["an annotation on page 10", stored(full({ anns: [{ ...note, page: 9 }] })), true],
    ["an annotation on page 65,537", stored(full({ anns: [{ ...note, page: 65536 }] })), false],
    ["a picked image", stored(full({ anns: [{ k: "im", page: 0, x: 0, y: 0, w: 1, h: 1, img: 3 }] })), false],
    ["an unknown tag", stored(full({ anns: [{ ...note, k: "zz" }] })), false],
    ["a removed key of 40 characters", stored(full({ removed: ["1".repeat(40)] })), false],
    ["a removed key of 39 characters", stored(full({ removed: ["1".repeat(39)] })), true],
    ["values in a list", stored(full({ anns: [note], vals: ["x"] })), false],
    ["null values", stored(full({ anns: [note], vals: null })), false],
    ["a value that is a number", stored(full({ vals: { "3.0": 4 } })), false],
    ["a value of 20,001 characters", stored(full({ vals: { "3.0": "x".repeat(20001) } })), false],
    ["a text edit on a missing page", stored(full({ texts: [{ ...textEdit, page: 5 }] })), true],
    ["a text edit with a fractional id", stored(full({ texts: [{ ...textEdit, ids: [1.5] }] })), false],
    ["a text edit nesting lists five deep", stored(full({ texts: [{ ...textEdit, extra: [[[[[1]]]]] }] })), false],
    ["a text edit nesting lists four deep", stored(full({ texts: [{ ...textEdit, extra: [[[[1]]]] }] })), true],
    ["anns not a list", stored(full({ anns: { 0: note } })), false],
    ["only a saved annotation to replace", stored(full({}), [square]), true],
    ["only a replaced annotation on page 10", stored(full({}), [{ ...square, page: 9 }]), false],
    ["a replaced annotation without a box", stored(full({ anns: [note] }), [{ ...square, w: "30" }]), false],
    ["replaced annotations not in a list", stored(full({ anns: [note] }), square), false],
    ["only changes applied since the save", stored(full({}), [], ["move"]), true],
    ["only a take-up applied", stored(full({}), [], ["takeup"]), false],
    ["applied kinds not in a list", stored(full({ anns: [note] }), [], "move"), false],
    ["an applied kind that is no text", stored(full({ anns: [note] }), [], [3]), false],
  ])("%s", (_, text, offered) => {
    expect(parseDraft(text, 5) !== null).toBe(offered);
  });

  test("a text longer than two million characters is not even parsed", () => {
    const padding = "x".repeat(maxDraftLength);
    expect(parseDraft(stored(full({ anns: [{ ...note, text: padding }] })), 5)).toBeNull();
  });
});

describe("annotation records", () => {
  const box = { x: 1, y: 2, w: 3, h: 4 };
  test.each<[string, unknown, boolean]>([
    ["a highlight box", { k: "hl", page: 0, ...box }, true],
    ["a fractional page", { k: "hl", page: 0.5, ...box }, false],
    ["a negative page", { k: "hl", page: -1, ...box }, false],
    ["a box with a string", { k: "rd", page: 0, ...box, w: "3" }, false],
    ["a link to a page number", { k: "lk", page: 0, ...box, target: "12" }, true],
    ["a link to a script", { k: "lk", page: 0, ...box, target: "javascript:x" }, false],
    ["a stroke without points", { k: "pen", page: 0, pts: [] }, false],
    ["a stroke with pressure", { k: "pen", page: 0, pts: [[1, 1]], pressure: [0.5] }, true],
    ["a stroke point of three numbers", { k: "pen", page: 0, pts: [[1, 1, 1]] }, false],
    ["a markup of kind xx", { k: "mk", page: 0, kind: "xx", rects: [] }, false],
    ["a markup rectangle of three numbers", { k: "mk", page: 0, kind: "ul", rects: [[1, 2, 3]] }, false],
    ["a signature", { k: "sg", page: 0, ...box, strokes: [[[0, 0], [1, 1]]] }, true],
    ["a shape", { k: "sh", page: 0, ...box, shape: "star", width: 1, opacity: 1, stroke: "", fill: "#ffffff" }, true],
    ["a shape of an unknown form", { k: "sh", page: 0, ...box, shape: "moon", width: 1, opacity: 1, stroke: "", fill: "" }, false],
    ["a stamp without tone", { k: "st", page: 0, x: 0, y: 0, text: "OK" }, false],
    ["a measure of 500 points", { k: "me", page: 0, kind: "perim", pts: Array.from({ length: 500 }, () => [1, 1]), label: "3 cm", lx: 0, ly: 0 }, true],
    ["a measure of 501 points", { k: "me", page: 0, kind: "perim", pts: Array.from({ length: 501 }, () => [1, 1]), label: "3 cm", lx: 0, ly: 0 }, false],
    ["a measure with a five-letter unit", { k: "me", page: 0, kind: "dist", pts: [[0, 0], [1, 1]], label: "1", lx: 0, ly: 0, unit: "miles" }, false],
    ["a nested object two deep", { k: "nt", page: 0, x: 0, y: 0, text: "", extra: { a: { b: 1 } } }, false],
    ["an infinite number", { k: "nt", page: 0, x: 0, y: Infinity, text: "" }, false],
    ["lists four deep", { k: "sg", page: 0, ...box, strokes: [[[[0, 0]]]] }, false],
  ])("%s", (_, ann, valid) => {
    expect(isValidAnn(ann, 3)).toBe(valid);
  });
});

describe("writing the draft", () => {
  test("picked images are left out; with nothing else pending or applied nothing is stored", () => {
    const image: Ann = { k: "im", page: 0, x: 0, y: 0, w: 5, h: 5, img: 1 };
    expect(draftText({ ...noEdits, anns: [image] }, [], ["takeup"], 5)).toBeNull();
    const text = draftText({ ...noEdits, anns: [image, note] }, [], [], 5);
    expect(JSON.parse(text ?? "null")).toEqual({ at: 5, e: { ...noEdits, anns: [note] } });
  });
  test("a draft too long for storage is not written", () => {
    expect(draftText({ ...noEdits, anns: [{ ...note, text: "x".repeat(maxDraftLength) }] }, [], [], 5)).toBeNull();
  });
  test("what is written reads back", () => {
    const edits: PendingEdits = { anns: [note], removed: ["1.0"], vals: { "2.0": "v" }, texts: [textEdit] };
    const none = { lost: [], gone: 0 };
    expect(parseDraft(draftText(edits, [], [], 9), 5)).toEqual({ e: edits, replaces: [], ...none });
    expect(parseDraft(draftText(noEdits, [square], [], 9), 5)).toEqual({ e: noEdits, replaces: [square], ...none });
    // Applied changes are named once each, in the order first made.
    expect(parseDraft(draftText(noEdits, [], ["edits", "move", "takeup", "numbers", "move"], 9), 5)).toEqual({ e: noEdits, replaces: [], lost: ["edits", "move", "numbers"], gone: 0 });
  });
});

describe("what the offer of a draft says", () => {
  const said = (draft: Draft) => draftNotice(draft, (key, params) => translateIn("en", key, params));
  test.each<[string, Draft, string[]]>([
    ["a note", { e: { ...noEdits, anns: [note] }, replaces: [], lost: [], gone: 0 }, [en.draftFound.replace("{what}", "1 annotation(s)")]],
    [
      "a note after pages moved and numbered, one more on an added page",
      { e: { ...noEdits, anns: [note], vals: { "3.0": "x" } }, replaces: [square], lost: ["move", "numbers"], gone: 1 },
      [
        en.draftFound.replace("{what}", "1 annotation(s), 1 annotation(s) to delete, 1 form value(s)"),
        en.draftLost.replace("{what}", "pages moved, page numbers"),
        en.draftGone.replace("{n}", "1"),
        en.draftPages,
      ],
    ],
    ["a watermark only", { e: noEdits, replaces: [], lost: ["watermark"], gone: 0 }, [en.draftNone, en.draftLost.replace("{what}", "a watermark")]],
    // Pages that kept their order leave the edits on their pages.
    ["a field value after a rotation", { e: { ...noEdits, vals: { "3.0": "x" } }, replaces: [], lost: ["rotate"], gone: 0 }, [en.draftFound.replace("{what}", "1 form value(s)"), en.draftLost.replace("{what}", "pages rotated")]],
  ])("%s", (_, draft, lines) => {
    expect(said(draft)).toEqual(lines);
  });

  test("edits on pages the document no longer has are counted, the others restored", () => {
    const draft = parseDraft(stored(full({ anns: [note, { ...note, page: 7 }], texts: [{ ...textEdit, page: 6 }] }), [{ ...square, page: 8 }], ["blank", "blank"]), 5);
    expect(draft).toEqual({ e: { ...noEdits, anns: [note] }, replaces: [], lost: ["blank"], gone: 2 });
  });
});

test("a restore drops removals and values the document no longer has", () => {
  const existing: Existing[] = [{ oid: [12, 0], page: 0, sub: "Ink", x: 0, y: 0, w: 1, h: 1 }];
  const forms = [{ oid: [3, 0], page: 0, name: "n", kind: "text", value: "", on: "", options: [], x: 0, y: 0, w: 1, h: 1, multiline: false, max_len: 0 }] as FormField[];
  const draft: PendingEdits = { anns: [note], removed: ["12.0", "13.0"], vals: { "3.0": "x", "4.0": "y" }, texts: [textEdit] };
  expect(restoredEdits({ e: draft, replaces: [], lost: [], gone: 0 }, existing, forms)).toEqual({ anns: [note], removed: ["12.0"], vals: { "3.0": "x" }, texts: [textEdit] });
});

test("a restore removes the saved annotations its edits stand in for, each once", () => {
  const existing: Existing[] = [
    { oid: [7, 0], page: 0, sub: "Square", x: 10, y: 20, w: 30, h: 40 },
    { oid: [8, 0], page: 0, sub: "Square", x: 10, y: 20, w: 30, h: 40 },
    { oid: [9, 0], page: 1, sub: "Square", x: 10, y: 20, w: 30, h: 40 },
    { oid: [10, 0], page: 0, sub: "Circle", x: 10, y: 20, w: 30, h: 40 },
  ];
  const moved: Ann = { k: "sh", page: 0, shape: "rect", x: 50, y: 20, w: 30, h: 40, stroke: "#e5342a", fill: "", width: 2, opacity: 1 };
  const restore = (removed: string[], replaces: typeof square[]) => restoredEdits({ e: { ...noEdits, anns: [moved], removed }, replaces, lost: [], gone: 0 }, existing, []).removed;
  // One of two identical squares goes; the other one, the square of the
  // other page and the circle stay.
  expect(restore([], [square])).toEqual(["7.0"]);
  expect(restore(["7.0"], [square])).toEqual(["7.0", "8.0"]);
  expect(restore([], [square, square, square])).toEqual(["7.0", "8.0"]);
  // Saved over by another program: nothing lies there any more.
  expect(restore([], [{ ...square, x: 11 }])).toEqual([]);
});
