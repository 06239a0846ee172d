import { describe, expect, it } from "vitest";
import { addMark, compareWords, diffWords, normalizeWord, withReadMarks, wordsOfLines, type Comparison, type EditOp, type Mark, type Marks, type Word } from "./compare";
import { buildColumnLines, buildPageLines } from "./pageText";
import { glyphs } from "./sampleGlyphs";

// Replays a script: the words kept and added must give the second list.
function apply(a: string[], script: EditOp[], b: string[]): string[] {
  const out: string[] = [];
  let i = 0;
  let j = 0;
  for (const op of script) {
    if (op === "=") {
      expect(a[i]).toBe(b[j]);
      out.push(a[i++]);
      j++;
    } else if (op === "-") i++;
    else out.push(b[j++]);
  }
  expect(i).toBe(a.length);
  return out;
}

const split = (s: string) => (s === "" ? [] : s.split(" "));

describe("diffWords", () => {
  it.each([
    ["a b c", "a b c", 0],
    ["a b c", "a x c", 2],
    ["", "a b", 2],
    ["a b c d", "", 4],
    ["the quick brown fox", "a quick red fox jumps", 5],
  ])("%s → %s in %i edits", (x, y, edits) => {
    const a = split(x);
    const b = split(y);
    const script = diffWords(a, b, 3000)!;
    expect(apply(a, script, b)).toEqual(b);
    expect(script.filter((op) => op !== "=").length).toBe(edits);
  });

  it("finds a shortest script on random word lists", () => {
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) % 4;
    for (let round = 0; round < 200; round++) {
      const a = Array.from({ length: next() * 3 }, () => String(next()));
      const b = Array.from({ length: next() * 3 }, () => String(next()));
      const script = diffWords(a, b, 3000)!;
      expect(apply(a, script, b)).toEqual(b);
    }
  });

  it("gives up past the bound", () => {
    expect(diffWords(["a", "b", "c"], ["x", "y", "z"], 5)).toBeNull();
    expect(diffWords(["a", "b", "c"], ["x", "y", "z"], 6)).not.toBeNull();
  });
});

const words = (text: string, page = 0): Word[] => split(text).map((w, i) => ({ w: normalizeWord(w), page, rect: [10 + i * 30, 100, 25, 10] }));

describe("compareWords", () => {
  it("finds nothing between the same words, quotes and ligatures aside", () => {
    expect(compareWords(words("dit “oui” à l’ofﬁce"), words('dit "oui" à l\'office')).changes).toEqual([]);
  });

  it("marks one changed word on page 3 of a long document", () => {
    const pages = (changed: string) => Array.from({ length: 100 }, (_, p) => words(`page ${p} says ${p === 3 ? changed : "hello"} world`, p)).flat();
    const result = compareWords(pages("hello"), pages("goodbye"));
    expect(result.tooDifferent).toBe(false);
    expect(result.changes).toEqual([{ kind: "mod", a: { page: 3, text: "hello", rects: [[100, 100, 25, 10]] }, b: { page: 3, text: "goodbye", rects: [[100, 100, 25, 10]] } }]);
    expect(result.marksA.get(3)).toEqual([{ x: 100, y: 100, w: 25, h: 10, kind: "del" }]);
    expect(result.marksB.get(3)?.[0].kind).toBe("add");
    expect([...result.marksA.keys()]).toEqual([3]);
  });

  it("says too different for two unrelated long texts", () => {
    const a = Array.from({ length: 3100 }, (_, i) => ({ w: `a${i}`, page: 0, rect: null }));
    const b = Array.from({ length: 3100 }, (_, i) => ({ w: `b${i}`, page: 0, rect: null }));
    expect(compareWords(a, b)).toEqual({ changes: [], marksA: new Map(), marksB: new Map(), tooDifferent: true });
  });

  it("compares page by page when the whole is too far apart", () => {
    const a = [...Array.from({ length: 1600 }, (_, i) => ({ w: `a${i}`, page: 0, rect: null })), ...words("one two", 1)];
    const b = [...Array.from({ length: 1600 }, (_, i) => ({ w: `a${i}x`, page: 0, rect: null })), ...words("one three", 1)];
    expect(compareWords(a, b).tooDifferent).toBe(true);
    const pages = (prefix: string) => [0, 1, 2].flatMap((page) => Array.from({ length: 700 }, (_, i) => ({ w: `${prefix}${i}`, page, rect: null })));
    const result = compareWords(pages("a"), pages("b"));
    expect(result.tooDifferent).toBe(false);
    expect(result.changes.map((change) => change.a?.page ?? change.b?.page)).toEqual([0, 1, 2]);
  });
});

describe("two columns", () => {
  // A title over both columns, a left column, a right column and a page number.
  const page = (right: string) => [
    ...glyphs("Annual report of the association for the year two thousand and twenty five", 50, 60),
    ...glyphs("Our members met four times\nthis year and agreed on\nthe new statutes that\nwill apply from spring.", 50, 100),
    ...glyphs(right, 320, 100),
    ...glyphs("2", 300, 400),
  ];
  const before = page("The treasurer reports a small\nsurplus, which goes to the\nfund for the summer camp of\nthe younger members.");
  const rebroken = page("The treasurer reports a\nsmall surplus, which goes\nto the fund for the summer\ncamp of the younger\nmembers.");
  const compared = (read: typeof buildPageLines, a: typeof before, b: typeof before) => compareWords(wordsOfLines(read(0, a)), wordsOfLines(read(0, b))).changes;

  it("finds no change where one column's lines were broken anew, and finds a real one", () => {
    expect(compared(buildPageLines, before, rebroken).length).toBeGreaterThan(0); // across the page, the columns interleave
    expect(compared(buildColumnLines, before, rebroken)).toEqual([]);
    const changed = page("The treasurer reports a\nlarge surplus, which goes\nto the fund for the summer\ncamp of the younger\nmembers.");
    expect(compared(buildColumnLines, before, changed).map((change) => [change.a?.text, change.b?.text])).toEqual([["small", "large"]]);
  });
});

describe("mark merging", () => {
  it("extends a mark along its line only", () => {
    const marks: Marks = new Map();
    addMark(marks, 0, [10, 100, 20, 10], "del");
    addMark(marks, 0, [35, 101, 20, 12], "del");
    addMark(marks, 0, [70, 100, 20, 10], "del");
    addMark(marks, 0, [95, 100, 10, 10], "add");
    addMark(marks, 0, null, "add");
    expect(marks.get(0)).toEqual([
      { x: 10, y: 100, w: 45, h: 12, kind: "del" },
      { x: 70, y: 100, w: 20, h: 10, kind: "del" },
      { x: 95, y: 100, w: 10, h: 10, kind: "add" },
    ]);
  });
});

describe("withReadMarks", () => {
  const mark = (x: number, kind: Mark["kind"]): Mark => ({ x, y: 0, w: 1, h: 1, kind });
  const result = { changes: [], marksA: new Map([[0, [mark(1, "del")]], [1, [mark(2, "add")]]]), marksB: new Map(), tooDifferent: false } as Comparison;

  it("shows the sentence read in place of its page's comparison marks, leaving the comparison as it was", () => {
    const marks = withReadMarks(result, { page: 1, marks: [mark(3, "read")] })!;
    expect([...marks]).toEqual([
      [0, [mark(1, "del")]],
      [1, [mark(3, "read")]],
    ]);
    expect(result.marksA.get(1)).toEqual([mark(2, "add")]);
  });

  it("has no marks when neither a comparison nor a reading shows any", () => {
    expect(withReadMarks(null, null)).toBeUndefined();
    expect([...withReadMarks(null, { page: 2, marks: [] })!]).toEqual([[2, []]]);
  });
});
