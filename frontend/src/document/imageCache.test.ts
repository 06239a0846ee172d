import { afterEach, describe, expect, it, vi } from "vitest";
import { Debounced, PageImageCache, afterFirstImage, forgetFirstImage, imageAsked, imageKey, imageSettled, renderWidthPx } from "./imageCache";

function hooked(budget: number) {
  const revoked: string[] = [];
  const timers: (() => void)[] = [];
  let n = 0;
  const cache = new PageImageCache(
    {
      create: () => `blob:${++n}`,
      revoke: (url) => revoked.push(url),
      later: (run) => timers.push(run),
    },
    budget,
  );
  return { cache, revoked, flush: () => timers.splice(0).forEach((run) => run()) };
}

describe("page image cache", () => {
  it("evicts the least recently used entries beyond the budget, never the one just added", () => {
    const { cache, revoked, flush } = hooked(100);
    cache.add(imageKey(1, 0, 600, 0), new Uint8Array(40), 1);
    cache.add(imageKey(1, 1, 600, 0), new Uint8Array(40), 1);
    expect(cache.get("1:0:600:0")).toBe("blob:1"); // now the newest
    cache.add(imageKey(1, 2, 600, 0), new Uint8Array(40), 1);
    expect(cache.keys()).toEqual(["1:0:600:0", "1:2:600:0"]);
    expect(cache.bytes).toBe(80);
    expect(revoked).toEqual([]); // revoked only later
    flush();
    expect(revoked).toEqual(["blob:2"]);
    cache.add("1:3:600:0", new Uint8Array(500), 1);
    expect(cache.keys()).toEqual(["1:3:600:0"]);
  });

  it("purges a document, optionally keeping one revision, and leaves other documents", () => {
    const { cache } = hooked(1e9);
    for (const key of ["1:0:600:0", "1:0:600:1", "2:0:600:0", "1:1:120:1"]) cache.add(key, new Uint8Array(1), Number(key[0]));
    cache.purge(1, 1);
    expect(cache.keys()).toEqual(["1:0:600:1", "2:0:600:0", "1:1:120:1"]);
    cache.purge(1);
    expect(cache.keys()).toEqual(["2:0:600:0"]);
    expect(cache.bytes).toBe(1);
  });

  it("gives the existing entry when a key is added twice", () => {
    const { cache } = hooked(1e9);
    const first = cache.add("1:0:600:0", new Uint8Array(5), 1);
    expect(cache.add("1:0:600:0", new Uint8Array(5), 1)).toBe(first);
    expect(cache.bytes).toBe(5);
  });
});

describe("render width", () => {
  it("scales by the pixel ratio and caps at 4096", () => {
    expect(renderWidthPx(595 * 1.3, 2)).toBe(1547);
    expect(renderWidthPx(595 * 4, 2)).toBe(4096);
    expect(renderWidthPx(100, Number.NaN)).toBe(100);
  });

  afterEach(() => vi.useRealTimers());

  it("uses the first width at once and only the last of quick changes", () => {
    vi.useFakeTimers();
    const applied: number[] = [];
    const width = new Debounced<number>(250, (value) => applied.push(value));
    width.push(100);
    expect(applied).toEqual([100]);
    width.push(120);
    vi.advanceTimersByTime(200);
    width.push(144);
    vi.advanceTimersByTime(200);
    width.push(173);
    expect(applied).toEqual([100]);
    vi.advanceTimersByTime(250);
    expect(applied).toEqual([100, 173]);
  });
});

describe("listings after the first page image", () => {
  afterEach(() => vi.useRealTimers());

  // Each row: what happens to the document's page images, and when the
  // listings start (ms after the wait began; null: not within 10 s).
  const rows: [string, (doc: number) => void, number | null][] = [
    ["the image arrives first", (doc) => setTimeout(() => imageSettled(doc), 300), 300],
    ["no page asks for an image (a tab behind another)", () => undefined, 2000],
    ["a slow image is still on its way at the fallback", (doc) => {
      const answered = imageAsked(doc);
      setTimeout(() => { answered(); imageSettled(doc); }, 5000);
    }, 5000],
    ["the only image asked for is dropped after the fallback", (doc) => {
      const answered = imageAsked(doc);
      setTimeout(answered, 3000);
    }, 3000],
    ["an image answered before the fallback leaves the fallback in force", (doc) => {
      const answered = imageAsked(doc);
      setTimeout(answered, 500);
    }, 2000],
  ];
  let doc = 1000;
  it.each(rows)("%s", (_, images, expected) => {
    vi.useFakeTimers();
    doc += 1;
    const begun = Date.now();
    let startedAt: number | null = null;
    afterFirstImage(doc, () => (startedAt = Date.now() - begun), 2000);
    images(doc);
    vi.advanceTimersByTime(10_000);
    expect(startedAt).toBe(expected);
    forgetFirstImage(doc);
  });

  it("runs at once for a document whose image settled, and never once stopped", () => {
    vi.useFakeTimers();
    imageSettled(2000);
    const runs: string[] = [];
    afterFirstImage(2000, () => runs.push("settled"), 2000);
    const stop = afterFirstImage(2001, () => runs.push("stopped"), 2000);
    stop();
    vi.advanceTimersByTime(10_000);
    imageSettled(2001);
    expect(runs).toEqual(["settled"]);
  });
});
