import { describe, expect, it } from "vitest";
import type { Ch } from "../app/types";
import { buildColumnLines, buildPageLines, glyphRange, pageTextWithOwners } from "./pageText";
import { glyphs } from "./sampleGlyphs";

describe("page text", () => {
  it("puts back spaces and line breaks, owned by no glyph", () => {
    const chars = glyphs("ab cd\nef");
    const { text, owner } = pageTextWithOwners(chars);
    expect(text).toBe("ab cd\nef");
    expect(owner).toEqual([0, 1, -1, 2, 3, -1, 4, 5]);
    expect(glyphRange(owner, 2, 3)).toBeNull();
    expect(glyphRange(owner, 1, 7)).toEqual([1, 4]);
  });

  it("keeps a wide gap on a line as three spaces, glyph spaces counted", () => {
    const { text, owner } = pageTextWithOwners(glyphs("ab   cd"));
    expect(text).toBe("ab   cd");
    expect(owner).toEqual([0, 1, -1, -1, -1, 2, 3]);
    const spaced = [...glyphs("ab"), { c: " ", x: 62, y: 100, w: 3, h: 10 } as Ch, ...glyphs("cd", 80)];
    expect(pageTextWithOwners(spaced).text).toBe("ab   cd");
  });

  it("joins letters set one by one closer than a quarter of their height", () => {
    const chars: Ch[] = [..."Name"].map((c, i) => ({ c, x: 10 + i * 5.2, y: 0, w: 5, h: 10 }) as Ch);
    expect(pageTextWithOwners(chars).text).toBe("Name");
  });

  it("builds lines top to bottom from glyphs in any order, with one or three spaces", () => {
    const chars = [...glyphs("second line", 50, 130), ...glyphs("left      right", 50, 100)];
    chars.push({ c: " ", x: 0, y: 0, w: 3, h: 10 } as Ch, { c: "x", x: 0, y: 0, w: 0, h: 10 } as Ch);
    const lines = buildPageLines(2, chars);
    expect(lines.map((l) => l.text)).toEqual(["left   right", "second line"]);
    const [first] = lines;
    expect(first).toMatchObject({ page: 2, y: 100, h: 10, x0: 50 });
    expect(first.span(0, 4)).toEqual([50, 100, 20, 10]);
    expect(first.span(4, 7)).toBeNull();
  });

  it("takes a page's own space glyph for a word space, however tall the glyphs' boxes", () => {
    const tall = [..."ab cd"].map((c, i) => ({ c, x: 10 + i * 3, y: 0, w: 3, h: 15 }) as Ch);
    expect(buildPageLines(0, tall)[0].text).toBe("ab cd");
    expect(buildColumnLines(0, tall)[0].text).toBe("ab cd");
    expect(buildPageLines(0, tall.filter((g) => g.c !== " "))[0].text).toBe("abcd");
  });
});

describe("column reading", () => {
  const left = "one two\nthree four\nfive six";
  it.each([
    ["a single column as rows", [...glyphs("alpha beta\ngamma")], ["alpha beta", "gamma"]],
    ["two columns, left first", [...glyphs(left), ...glyphs("seven\neight", 300)], ["one two", "three four", "five six", "seven", "eight"]],
    [
      "a title and a page number over the gutter read where they stand",
      [...glyphs("a title wide enough to run over the gutter of the page", 50, 70), ...glyphs(left), ...glyphs("seven\neight", 300), ...glyphs("9", 200, 200)],
      ["a title wide enough to run over the gutter of the page", "one two", "three four", "five six", "seven", "eight", "9"],
    ],
    ["a right column set half a line lower", [...glyphs(left), ...glyphs("seven\neight\nnine", 300, 107)], ["one two", "three four", "five six", "seven", "eight", "nine"]],
    ["one row of two blanks is no column", [...glyphs("Nom: ____      Prénom: ____")], ["Nom: ____   Prénom: ____"]],
  ])("%s", (_, chars, texts) => {
    expect(buildColumnLines(1, chars).map((line) => line.text)).toEqual(texts);
  });
});
