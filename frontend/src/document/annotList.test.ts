import { describe, expect, it } from "vitest";
import type { Ann, Existing } from "../app/types";
import { annotEntries, maxAnnotEntries } from "./annotList";

const saved = (n: number, page: number, sub: string): Existing => ({ oid: [n, 0], page, sub, x: 0, y: 0, w: 10, h: 10 });
const ann = (a: Record<string, unknown>) => a as unknown as Ann;

describe("annotEntries", () => {
  it("lists pending annotations with their text after the saved ones of their page, links last", () => {
    const existing = [saved(10, 0, "Link"), saved(11, 2, "Highlight"), saved(12, 0, "Text"), saved(13, 1, "Widget"), saved(14, 1, "Square")];
    const pending = [
      ann({ k: "mk", page: 1, kind: "ul", rects: [] }),
      ann({ k: "tx", page: 0, x: 1, y: 1, text: "é".repeat(100) }),
      ann({ k: "me", page: 2, kind: "dist", pts: [], label: "2.5 cm", lx: 0, ly: 0 }),
      ann({ k: "lk", page: 0, x: 0, y: 0, w: 5, h: 5, target: "https://example.ch" }),
      ann({ k: "pen", page: 0, pts: [] }),
    ];
    const rows = annotEntries(existing, ["14.0"], pending).map((e) => [e.page, e.label, e.text ?? "", e.pending]);
    expect(rows).toEqual([
      [0, "nt", "", false],
      [0, "tx", "é".repeat(80), true],
      [0, "pen", "", true],
      [1, "annots", "", false],
      [1, "ul", "", true],
      [2, "hl", "", false],
      [2, "measure", "2.5 cm", true],
      [0, "lk", "", false],
      [0, "lk", "https://example.ch", true],
    ]);
  });

  it("keeps the user's marks when the links alone pass the list's length", () => {
    const links = Array.from({ length: maxAnnotEntries + 10 }, (_, i) => saved(i + 1, i % 300, "Link"));
    const rows = annotEntries(links, [], [ann({ k: "mk", page: 299, kind: "hl", rects: [] })]);
    expect(rows).toHaveLength(maxAnnotEntries);
    expect(rows[0]).toMatchObject({ page: 299, label: "hl", pending: true });
    expect(annotEntries([], [], [])).toEqual([]);
  });
});
