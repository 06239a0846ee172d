import { describe, expect, it } from "vitest";
import { withSummary, type OpenDoc } from "./tabs";

const doc = (id: number, name: string): OpenDoc => ({ id, name, pages: [{ w: 600, h: 800 }], modified: false, locked: false });

describe("withSummary", () => {
  it("replaces the summary of the same id in place and keeps the others", () => {
    const docs = [doc(1, "a.pdf"), doc(2, "b.pdf")];
    const next = withSummary(docs, { ...doc(2, "b.pdf"), modified: true });
    expect(next.map((open) => open.modified)).toEqual([false, true]);
    expect(next[0]).toBe(docs[0]);
    expect(next[1]).not.toBe(docs[1]);
  });
  it("leaves the list as it is for an unknown id", () => {
    const docs = [doc(1, "a.pdf")];
    expect(withSummary(docs, doc(9, "x.pdf"))).toBe(docs);
  });
});
