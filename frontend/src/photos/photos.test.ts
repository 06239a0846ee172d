import { describe, expect, it } from "vitest";
import { changed, mergePhotos, parsePhotoPreview, stillCurrent, turned, withPreview, type PhotoEntry } from "./photos";

describe("parsePhotoPreview", () => {
  it("splits the flag and the two images at the declared length", () => {
    const reply = new Uint8Array([1, 2, 0, 0, 0, 10, 11, 20, 21, 22]);
    const preview = parsePhotoPreview(reply);
    expect(preview.found).toBe(true);
    expect([...preview.before]).toEqual([10, 11]);
    expect([...preview.after]).toEqual([20, 21, 22]);
    expect(parsePhotoPreview(new Uint8Array([2, 0, 0, 0, 0, 9])).found).toBe(false);
  });
  it.each([
    ["shorter than the header", [1, 0, 0, 0]],
    ["first image cut short", [1, 3, 0, 0, 0, 10, 11]],
    ["length beyond 2^31", [1, 0, 0, 0, 0x80, 1]],
  ])("refuses a reply %s", (_, bytes) => {
    expect(() => parsePhotoPreview(new Uint8Array(bytes))).toThrow();
  });
});

describe("photo entries", () => {
  const a: PhotoEntry = { id: 0, name: "a.jpg", straighten: false, rotate: 90, before: "blob:a", after: "blob:b", found: true };
  it("appends only the ids it does not list, with the first settings", () => {
    const merged = mergePhotos([a], [{ id: 0, name: "a.jpg" }, { id: 1, name: "b.jpg" }]);
    expect(merged.entries.map((e) => e.id)).toEqual([0, 1]);
    expect(merged.added).toEqual([{ id: 1, name: "b.jpg", straighten: true, rotate: 0 }]);
  });
  it("turns a quarter at a time and comes back after four turns", () => {
    let rotate = 0;
    const seen = [];
    for (let i = 0; i < 4; i++) seen.push((rotate = turned(rotate)));
    expect(seen).toEqual([90, 180, 270, 0]);
  });
  it("drops the preview of a changed entry and keeps a late reply out", () => {
    const next = changed(a, { rotate: 180 });
    expect(next.before).toBeUndefined();
    expect(stillCurrent([next], { id: 0, straighten: false, rotate: 90 })).toBe(false);
    expect(stillCurrent([next], { id: 0, straighten: false, rotate: 180 })).toBe(true);
  });
  it("gives a preview only to the entry that still has the settings it was made with", () => {
    const b: PhotoEntry = { id: 1, name: "b.jpg", straighten: true, rotate: 0 };
    const preview = { before: "blob:c", after: "blob:d", found: false };
    expect(withPreview([a, b], { id: 1, straighten: true, rotate: 0 }, preview)).toEqual([a, { ...b, ...preview }]);
    expect(withPreview([a, b], { id: 1, straighten: false, rotate: 0 }, preview)).toEqual([a, b]);
  });
});
