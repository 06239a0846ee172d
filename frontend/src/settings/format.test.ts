import { describe, expect, test } from "vitest";
import { docHash, draftKey, formatSize } from "./format";

describe("formatSize", () => {
  test.each([
    [0, "en", "1 KB"],
    [0, "fr", "1 Ko"],
    [511, "en", "1 KB"],
    [1536, "en", "2 KB"],
    [1048575, "en", "1024 KB"],
    [1048576, "en", "1.0 MB"],
    [1048576, "fr", "1,0 Mo"],
    [5 * 1048576 + 524288, "de", "5,5 MB"],
    [1073741824, "en", "1,024.0 MB"],
  ])("%d bytes in %s", (bytes, lang, expected) => {
    expect(formatSize(bytes, lang).replace(/\u202f|\u00a0/g, " ")).toBe(expected.replace(/\u202f/g, " "));
  });
});

describe("docHash", () => {
  // Expected values from an independent implementation (Python, big integers).
  test.each([
    ["a.pdf", 3, "1dgzno7"],
    ["", 0, "3hmtl"],
    // a character outside the BMP counts once, by its first code unit
    ["Rapport été 😀.pdf", 12, "1f636d"],
    ["x".repeat(40), 20000, "11dgaff"],
  ])("%s with %d pages", (name, pages, expected) => {
    expect(docHash(name, pages)).toBe(expected);
  });
});

test("draftKey joins the hash and the file stamp", () => {
  const pages = [{ w: 1, h: 1 }, { w: 1, h: 1 }, { w: 1, h: 1 }];
  expect(draftKey({ name: "a.pdf", pages, fp: "123-456" })).toBe("draft:1dgzno7:123-456");
  expect(draftKey({ name: "a.pdf", pages })).toBe("draft:1dgzno7:");
});
