import { describe, expect, test } from "vitest";
import { docHash, draftKey, formatSize, legacyDraftKey, soleLegacyHolders } from "./format";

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

describe("draft keys", () => {
  const pages = [{ w: 1, h: 1 }, { w: 1, h: 1 }, { w: 1, h: 1 }];
  const copy = (id: number, folder: string, fp?: string) => ({ id, name: "a.pdf", pages, fp, path: `${folder}/a.pdf` });

  test("the key joins the hash, the file's path and its stamp; the old one lacks the path", () => {
    expect(draftKey(copy(1, "/home/x/client 1", "123-456"))).toBe("draft:1dgzno7:/home/x/client 1/a.pdf:123-456");
    expect(draftKey({ name: "a.pdf", pages })).toBe("draft:1dgzno7::");
    expect(legacyDraftKey(copy(1, "/home/x/client 1", "123-456"))).toBe("draft:1dgzno7:123-456");
    // copies with the same name, pages and stamp in two folders
    expect(draftKey(copy(1, "/a", "1-2"))).not.toBe(draftKey(copy(2, "/b", "1-2")));
  });

  test.each([
    ["one document", [copy(1, "/a", "1-2")], [1]],
    ["two copies sharing the old key: neither", [copy(1, "/a", "1-2"), copy(2, "/b", "1-2"), copy(3, "/c", "9-9")], [3]],
    ["a summary without a stamp holds none", [copy(1, "/a"), copy(2, "/b", "1-2")], [2]],
  ])("the sole holders of an old key: %s", (_, docs, ids) => {
    expect([...soleLegacyHolders(docs)]).toEqual(ids);
  });
});
