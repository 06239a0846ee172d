import { describe, expect, test } from "vitest";
import type { Ann, Existing, FormField } from "../app/types";
import { appendAnns, carriedEdits, changedSince, editPayload, editTextLine, noEdits, relocatedRefs, removeAnn, setFieldValue, toggleRemoved, translateAnn, type PendingEdits, type TextLineEdit } from "./pending";

describe("moving an annotation", () => {
  test.each<[string, Ann, Ann]>([
    ["pen points", { k: "pen", page: 0, pts: [[1, 2], [3, 4]] }, { k: "pen", page: 0, pts: [[11, -3], [13, -1]] }],
    ["measure points and label", { k: "me", page: 0, pts: [[0, 0], [5, 5]], lx: 1, ly: 1 }, { k: "me", page: 0, pts: [[10, -5], [15, 0]], lx: 11, ly: -4 }],
    ["markup rectangles", { k: "mk", page: 0, kind: "hl", rects: [[1, 1, 5, 6]] }, { k: "mk", page: 0, kind: "hl", rects: [[11, -4, 5, 6]] }],
    ["an arrow keeps its vector", { k: "sh", page: 0, shape: "arrow", x: 0, y: 0, w: -4, h: 9 }, { k: "sh", page: 0, shape: "arrow", x: 10, y: -5, w: -4, h: 9 }],
    ["a note", { k: "nt", page: 2, x: 5, y: 5, text: "a" }, { k: "nt", page: 2, x: 15, y: 0, text: "a" }],
  ])("%s", (_, ann, moved) => {
    expect(translateAnn(ann, 10, -5)).toEqual(moved);
  });
});

const line = (text: string, first = 7): TextLineEdit => ({ page: 1, ids: [first, first + 1], text, orig: "Total", x: 0, y: 0, w: 30, h: 10, size: 10 });

describe("text-line edits", () => {
  test("editing a line twice keeps only the last edit", () => {
    const edits = editTextLine(line("Totals"))(editTextLine(line("Tot"))(noEdits));
    expect(edits.texts.map((edit) => edit.text)).toEqual(["Totals"]);
  });
  test("editing a line back to its own text removes the edit", () => {
    expect(editTextLine(line("Total"))(editTextLine(line("Tot"))(noEdits)).texts).toEqual([]);
  });
  test("another line of the page is kept", () => {
    expect(editTextLine(line("X", 20))(editTextLine(line("Tot"))(noEdits)).texts.length).toBe(2);
  });
  test("an unchanged line on a clean state is no change", () => {
    expect(editTextLine(line("Total"))(noEdits)).toBe(noEdits);
  });
});

const existing = (number: number): Existing => ({ oid: [number, 0], page: 0, sub: "Square", x: 0, y: 0, w: 1, h: 1 });

test("the payload sends removals in the listed order and splits field keys", () => {
  let edits = toggleRemoved("12.0")(toggleRemoved("4.0")(noEdits));
  edits = setFieldValue("30.1", "Oui")(edits);
  edits = editTextLine(line("Tot"))(edits);
  const payload = editPayload(edits, [existing(4), existing(9), existing(12)]);
  expect(payload.remove).toEqual([[4, 0], [12, 0]]);
  expect(payload.fields).toEqual([[[30, 1], "Oui"]]);
  expect(payload.texts).toEqual([{ page: 1, ids: [7, 8], text: "Tot" }]);
  expect(toggleRemoved("4.0")(edits).removed).toEqual(["12.0"]);
});

test("removing an index that is not there changes nothing", () => {
  expect(removeAnn(3)(noEdits)).toBe(noEdits);
});

describe("what changed while a save ran", () => {
  const a: Ann = { k: "nt", page: 0, x: 1, y: 1, text: "a" };
  const b: Ann = { k: "nt", page: 0, x: 2, y: 2, text: "b" };
  const sent: PendingEdits = { anns: [a], removed: ["5.0"], vals: { "7.0": "x", "8.0": "y" }, texts: [] };
  test("the state sent itself leaves nothing", () => {
    expect(changedSince(sent, sent)).toBe(noEdits);
  });
  test("new annotations, removals and changed values stay", () => {
    const now = { ...appendAnns(b)(sent), removed: ["5.0", "6.0"], vals: { "7.0": "x", "8.0": "z", "9.0": "w" } };
    expect(changedSince(now, sent)).toEqual({ anns: [b], removed: ["6.0"], vals: { "8.0": "z", "9.0": "w" }, texts: [] });
  });
});

describe("an annotation taken up after the file was rewritten", () => {
  const at = (oid: number, x: number, extra: Partial<Existing> = {}): Existing => ({ oid: [oid, 0], page: 0, sub: "Square", x, y: 10, w: 20, h: 20, ...extra });
  // The listing before applying, and after: objects numbered anew, a pending
  // annotation written among them.
  const before = [at(5, 100), at(6, 200, { edit: "{}" }), at(9, 100), at(12, 300, { sub: "Ink" })];
  const after = [at(4, 100), at(5, 200, { edit: "{}" }), at(6, 100), at(7, 50, { sub: "Ink" }), at(8, 300, { sub: "Ink" })];

  test.each<[string, [number, number][], [number, number][] | null]>([
    ["the same annotation under its new number", [[6, 0]], [[5, 0]]],
    ["twins alike in every value keep their rank", [[9, 0]], [[6, 0]]],
    ["the first of the twins", [[5, 0]], [[4, 0]]],
    ["several at once", [[12, 0], [6, 0]], [[8, 0], [5, 0]]],
    ["an object the old listing never named", [[7, 0]], null],
  ])("%s", (_, refs, found) => {
    expect(relocatedRefs(refs, before, after)).toEqual(found);
  });

  test("one gone from the new listing is not taken up", () => {
    expect(relocatedRefs([[12, 0]], before, after.slice(0, 4))).toBeNull();
  });
});

test("edits carried onto the file rewritten without its protection follow their objects", () => {
  const square = (oid: number, x: number): Existing => ({ oid: [oid, 0], page: 0, sub: "Square", x, y: 10, w: 20, h: 20 });
  const field = (oid: number, name: string) => ({ oid: [oid, 0], page: 0, name, kind: "text", value: "", on: "", options: [], x: 0, y: 0, w: 1, h: 1, multiline: false, max_len: 0 }) as FormField;
  const before = { existing: [square(20, 100), square(21, 200)], forms: [field(30, "nom"), field(31, "iban")] };
  const after = { existing: [square(4, 200), square(5, 100)], forms: [field(7, "iban")] };
  const drawn: Ann = { k: "nt", page: 0, x: 1, y: 2, text: "à garder" } as Ann;
  const line = { page: 0, ids: [3], text: "b", orig: "a", x: 0, y: 0, w: 1, h: 1, size: 9 };
  const edits: PendingEdits = { anns: [drawn], removed: ["21.0", "20.0", "99.0"], vals: { "31.0": "CH93", "30.0": "Muster" }, texts: [line] };
  // The field "nom" is gone from the rewritten file, and so is its value.
  expect(carriedEdits(edits, before, after)).toEqual({ anns: [drawn], removed: ["4.0", "5.0"], vals: { "7.0": "CH93" }, texts: [line] });
});
