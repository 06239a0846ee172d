import { describe, expect, test } from "vitest";
import type { Ann, Existing, FormField, PageSize } from "../app/types";
import type { AppliedChange } from "./applied";
import { isValidAnn } from "./annValid";
import { en } from "../i18n/en";
import { translateIn } from "../i18n";
import { draftContent, draftNotice, draftText, maxDraftLength, parseDraft, restoredEdits, writtenEdits, type Draft, type DraftContent, type FieldAt, type Written } from "./draft";
import { pageStep } from "./pageOrigins";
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
    ["only a form value by field name", JSON.stringify({ at: 1, e: full({}), fields: [{ name: "nom", kind: "text", on: "", rank: 0, value: "Zoé" }] }), true],
    ["a form value of a fractional rank", JSON.stringify({ at: 1, e: full({}), fields: [{ name: "nom", kind: "text", on: "", rank: 0.5, value: "Zoé" }] }), false],
    ["a form value without its value", JSON.stringify({ at: 1, e: full({}), fields: [{ name: "nom", kind: "text", on: "", rank: 0 }] }), false],
    ["only edits made on pages the session added", JSON.stringify({ at: 1, e: full({}), gone: 3 }), true],
    ["a negative count of loose annotations", JSON.stringify({ at: 1, e: full({ anns: [note] }), loose: -1 }), false],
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

const content = (part: Partial<DraftContent>): DraftContent => ({ anns: [], texts: [], replaces: [], fields: [], gone: 0, loose: 0, ...part });
const field: FieldAt = { name: "nom", kind: "text", on: "", rank: 0, value: "Zoé" };
const nothing = { replaces: [], fields: [], lost: [], gone: 0, loose: 0 };

describe("writing the draft", () => {
  test("picked images are left out; with nothing else to bring back or to tell nothing is stored", () => {
    const image: Ann = { k: "im", page: 0, x: 0, y: 0, w: 5, h: 5, img: 1 };
    expect(draftText(content({ anns: [image] }), ["takeup", "edits"], 5)).toBeNull();
    const text = draftText(content({ anns: [image, note] }), [], 5);
    expect(JSON.parse(text ?? "null")).toEqual({ at: 5, e: { ...noEdits, anns: [note] } });
  });
  test("a draft too long for storage is not written", () => {
    expect(draftText(content({ anns: [{ ...note, text: "x".repeat(maxDraftLength) }] }), [], 5)).toBeNull();
  });
  test("what is written reads back", () => {
    expect(parseDraft(draftText(content({ anns: [note], texts: [textEdit] }), [], 9), 5)).toEqual({ ...nothing, e: { ...noEdits, anns: [note], texts: [textEdit] } });
    expect(parseDraft(draftText(content({ replaces: [square], fields: [field] }), [], 9), 5)).toEqual({ ...nothing, e: noEdits, replaces: [square], fields: [field] });
    // Applied changes are named once each, in the order first made; applied
    // edits are in the draft itself.
    expect(parseDraft(draftText(content({ gone: 2, loose: 1 }), ["edits", "move", "takeup", "numbers", "move"], 9), 5)).toEqual({ ...nothing, e: noEdits, lost: ["move", "numbers"], gone: 2, loose: 1 });
  });
});

describe("what the offer of a draft says", () => {
  const said = (draft: Draft) => draftNotice(draft, (key, params) => translateIn("en", key, params));
  test.each<[string, Draft, string[]]>([
    ["a note", { ...nothing, e: { ...noEdits, anns: [note] } }, [en.draftFound.replace("{what}", "1 annotation(s)")]],
    [
      "a note after pages moved and numbered, one more on an added page",
      { ...nothing, e: { ...noEdits, anns: [note], vals: { "3.0": "x" } }, replaces: [square], fields: [field], lost: ["move", "numbers"], gone: 1 },
      [
        en.draftFound.replace("{what}", "1 annotation(s), 1 annotation(s) to delete, 2 form value(s)"),
        en.draftLost.replace("{what}", "pages moved, page numbers"),
        en.draftGone.replace("{n}", "1"),
        en.draftPages,
      ],
    ],
    ["a watermark only", { ...nothing, e: noEdits, lost: ["watermark"] }, [en.draftNone, en.draftLost.replace("{what}", "a watermark")]],
    // A turn lost: the note comes back on the page as saved, as the offer says.
    ["a note after a page turn", { ...nothing, e: { ...noEdits, anns: [note] }, lost: ["rotate"] }, [en.draftFound.replace("{what}", "1 annotation(s)"), en.draftLost.replace("{what}", "pages rotated"), en.draftPages]],
    // A field has no place on the page.
    ["a field value after a rotation", { ...nothing, e: noEdits, fields: [field], lost: ["rotate"] }, [en.draftFound.replace("{what}", "1 form value(s)"), en.draftLost.replace("{what}", "pages rotated")]],
    ["a note on a page the scan laid out anew", { ...nothing, e: { ...noEdits, anns: [note] }, lost: ["scan"], loose: 1 }, [en.draftFound.replace("{what}", "1 annotation(s)"), en.draftLost.replace("{what}", "scan clean-up or recognised text"), en.draftPages, en.draftLoose.replace("{n}", "1")]],
  ])("%s", (_, draft, lines) => {
    expect(said(draft)).toEqual(lines);
  });

  test("edits on pages the document no longer has are counted, the others restored", () => {
    const draft = parseDraft(stored(full({ anns: [note, { ...note, page: 7 }], texts: [{ ...textEdit, page: 6 }] }), [{ ...square, page: 8 }], ["blank", "blank"]), 5);
    expect(draft).toEqual({ ...nothing, e: { ...noEdits, anns: [note] }, lost: ["blank"], gone: 2 });
  });
});

const formField = (oid: [number, number], name: string, on = "", kind: FormField["kind"] = "text") => ({ oid, page: 0, name, kind, value: "", on, options: [], x: 0, y: 0, w: 1, h: 1, multiline: false, max_len: 0 }) as FormField;
const a4 = [{ w: 595, h: 842 }];
const sizes = (n: number) => Array.from({ length: n }, () => a4[0]);

test("a restore drops removals and values the document no longer has", () => {
  const existing: Existing[] = [{ oid: [12, 0], page: 0, sub: "Ink", x: 0, y: 0, w: 1, h: 1 }];
  const forms = [formField([3, 0], "n")];
  const draft: PendingEdits = { anns: [note], removed: ["12.0", "13.0"], vals: { "3.0": "x", "4.0": "y" }, texts: [textEdit] };
  expect(restoredEdits({ ...nothing, e: draft }, existing, forms, [...a4, ...a4])).toEqual({ anns: [note], removed: ["12.0"], vals: { "3.0": "x" }, texts: [textEdit] });
});

test("a restore finds each value's field by its name, kind, export value and rank among those alike", () => {
  const forms = [formField([3, 0], "a"), formField([5, 0], "yes", "Oui", "check"), formField([6, 0], "yes", "Non", "check"), formField([8, 0], "a"), formField([9, 0], "a", "", "choice")];
  const fields: FieldAt[] = [
    { name: "a", kind: "text", on: "", rank: 1, value: "second" },
    { name: "yes", kind: "check", on: "Non", rank: 0, value: "Non" },
    { name: "a", kind: "text", on: "", rank: 2, value: "none" },
    { name: "gone", kind: "text", on: "", rank: 0, value: "x" },
  ];
  expect(restoredEdits({ ...nothing, e: noEdits, fields }, [], forms, a4).vals).toEqual({ "8.0": "second", "6.0": "Non" });
});

test("a restore puts an annotation that lies off its page back on it, as little moved as it takes", () => {
  // A note kept in the frame of a turned page by a draft of an earlier version.
  const off: Ann = { k: "nt", page: 0, x: 775, y: 40, text: "Relire" };
  const pen: Ann = { k: "pen", page: 0, pts: [[0, 10], [595, 20]] };
  const { anns } = restoredEdits({ ...nothing, e: { ...noEdits, anns: [off, note, pen] } }, [], [], [...a4, ...a4]);
  expect(anns).toEqual([{ ...off, x: 575 }, note, pen]);
});

test("a restore removes the saved annotations its edits stand in for, each once", () => {
  const existing: Existing[] = [
    { oid: [7, 0], page: 0, sub: "Square", x: 10, y: 20, w: 30, h: 40 },
    { oid: [8, 0], page: 0, sub: "Square", x: 10, y: 20, w: 30, h: 40 },
    { oid: [9, 0], page: 1, sub: "Square", x: 10, y: 20, w: 30, h: 40 },
    { oid: [10, 0], page: 0, sub: "Circle", x: 10, y: 20, w: 30, h: 40 },
  ];
  const moved: Ann = { k: "sh", page: 0, shape: "rect", x: 50, y: 20, w: 30, h: 40, stroke: "#e5342a", fill: "", width: 2, opacity: 1 };
  const restore = (removed: string[], replaces: typeof square[]) => restoredEdits({ ...nothing, e: { ...noEdits, anns: [moved], removed }, replaces }, existing, [], a4).removed;
  // One of two identical squares goes; the other one, the square of the
  // other page and the circle stay.
  expect(restore([], [square])).toEqual(["7.0"]);
  expect(restore(["7.0"], [square])).toEqual(["7.0", "8.0"]);
  expect(restore([], [square, square, square])).toEqual(["7.0", "8.0"]);
  // Saved over by another program: nothing lies there any more.
  expect(restore([], [{ ...square, x: 11 }])).toEqual([]);
});

describe("a draft after page changes: everything made since the save, on the file's pages", () => {
  const turn = (pages: number[], before: readonly PageSize[], after: readonly PageSize[]): AppliedChange => ({ kind: "rotate", pages: pageStep({ op: "rotate", pages }, before, after) });
  const written = (part: Partial<Written>): Written => ({ anns: [], texts: [], removed: [], fields: [], ...part });
  const turned = { w: 842, h: 595 };
  const [page] = a4;
  const relire: Ann = { k: "nt", page: 0, x: 775, y: 40, text: "Relire" };

  test("a note made on a turned page lies where it was put, on the upright page", () => {
    const got = draftContent([turn([0], [page], [turned])], written({ anns: [relire] }), 1);
    expect(got.anns).toEqual([{ ...relire, x: 40, y: 47 }]);
    const draft = parseDraft(draftText(got, ["rotate"], 1), 1);
    expect(restoredEdits(draft!, [], [], a4).anns).toEqual([{ ...relire, x: 40, y: 47 }]);
  });

  test("notes applied before a turn come back with those made after it, each where it was put", () => {
    const before: Ann = { k: "nt", page: 1, x: 100, y: 100, text: "avant" };
    const edits: AppliedChange = { kind: "edits", wrote: written({ anns: [before, note] }) };
    const got = draftContent([edits, turn([1], [page, page], [page, turned])], written({ anns: [{ ...relire, page: 1 }] }), 2);
    expect(got.anns).toEqual([before, note, { ...relire, page: 1, x: 40, y: 47 }]);
    expect(draftText(got, ["edits", "rotate"], 1)).toContain('"applied":["rotate"]');
  });

  test("pages moved, added and removed: each drawing on its page of the file, those on added pages counted", () => {
    const changes: AppliedChange[] = [
      { kind: "move", pages: pageStep({ op: "move", pages: [0], to: 2 }, sizes(3), sizes(3)) },
      { kind: "blank", pages: pageStep({ op: "blank", to: 3 }, sizes(3), sizes(4)) },
      { kind: "delete", pages: pageStep({ op: "delete", pages: [0] }, sizes(4), sizes(3)) },
    ];
    // now: file pages 0, 2, then the blank page
    const got = draftContent(changes, written({ anns: [{ ...note, page: 0 }, { ...note, page: 1 }, { ...note, page: 2 }] }), 3);
    expect(got.anns.map((ann) => ann.page)).toEqual([0, 2]);
    expect(got.gone).toBe(1);
  });

  test("an annotation of the session removed after a change leaves the draft; one of the file's is removed from the file, where it lies there", () => {
    const square: Ann = { k: "sh", page: 0, shape: "rect", x: 100, y: 100, w: 50, h: 30, stroke: "#000000", fill: "", width: 2, opacity: 1 };
    const stored = JSON.stringify({ ...square, dash: "", hatch: "", page: 0 });
    const edits: AppliedChange = { kind: "edits", wrote: written({ anns: [square, note] }) };
    const moved = { kind: "move", pages: pageStep({ op: "move", pages: [1], to: 0 }, sizes(2), sizes(2)) } as AppliedChange;
    // By the record stored with it.
    const byRecord = draftContent([edits, moved], written({ removed: [{ page: 1, sub: "Square", x: 99, y: 99, w: 52, h: 32, edit: stored }] }), 2);
    expect(byRecord.anns).toEqual([note]);
    expect(byRecord.replaces).toEqual([]);
    // Its page turned since, the listing no longer gives the record: by its place.
    const turned0 = turn([0], sizes(2), [turned, page]);
    const byPlace = draftContent([edits, turned0], written({ removed: [{ page: 0, sub: "Square", x: 709, y: 99, w: 32, h: 52 }] }), 2);
    expect(byPlace.anns).toEqual([note]);
    // The file's own annotation on the turned page: removed where it lies in the file.
    const files = draftContent([turned0], written({ removed: [{ page: 0, sub: "Ink", x: 700, y: 10, w: 40, h: 20 }] }), 2);
    expect(files.replaces).toEqual([{ page: 0, sub: "Ink", x: 10, y: 102, w: 20, h: 40 }]);
  });

  test("form values are kept by field, whatever numbers the application gave the fields", () => {
    const forms = (first: number) => [formField([first, 0], "nom"), formField([first + 1, 0], "ville")];
    const edits: AppliedChange = { kind: "edits", wrote: writtenEdits({ ...noEdits, vals: { "4.0": "Zoé" } }, [], forms(4)) };
    // After the change the fields are numbered anew: 9 is "ville" now.
    const got = draftContent([edits, turn([0], [page], [turned])], writtenEdits({ ...noEdits, vals: { "10.0": "Sion" } }, [], forms(9)), 1);
    expect(restoredEdits(parseDraft(draftText(got, [], 1), 1)!, [], forms(20), a4).vals).toEqual({ "20.0": "Zoé", "21.0": "Sion" });
  });

  test("text edits come back while their page keeps its text; those made after its text changed are counted", () => {
    const line = (page: number) => ({ ...textEdit, page });
    const edits: AppliedChange = { kind: "edits", wrote: written({ texts: [line(0)] }) };
    const scan: AppliedChange = { kind: "scan", pages: pageStep({ op: "rewritten", pages: [2] }, sizes(3), sizes(3)) };
    const got = draftContent([edits, scan], written({ texts: [line(0), line(1), line(2)] }), 3);
    expect(got.texts.map((text) => text.page)).toEqual([0, 1]);
    expect(got.gone).toBe(2);
  });

  test("an annotation on a page a scan laid out anew comes back where it was drawn, counted as loose", () => {
    const scan: AppliedChange = { kind: "scan", pages: pageStep({ op: "rewritten", pages: [] }, [page], [{ w: 500, h: 700 }]) };
    const got = draftContent([scan], written({ anns: [{ ...note, page: 0 }] }), 1);
    expect(got.anns).toEqual([{ ...note, page: 0 }]);
    expect(got.loose).toBe(1);
  });
});
