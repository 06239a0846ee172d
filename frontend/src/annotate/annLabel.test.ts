import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, describe, expect, test } from "vitest";
import type { Ann } from "../app/types";
import { defaultToolStyle } from "../edits/toolStyle";
import { setLanguage } from "../i18n";
import { annLabel } from "./annLabel";
import { AnnotationLayer, type ToolContext } from "./AnnotationLayer";
import { rec } from "./records";

const ann = (record: Record<string, unknown>) => ({ page: 0, ...record }) as unknown as Ann;
const note = ann({ k: "nt", x: 10, y: 10, text: " Call back " });
const box = ann({ k: "sh", shape: "ellipse", x: 50, y: 50, w: 20, h: 10, stroke: "#000000", fill: "", width: 1, opacity: 1 });
const mark = ann({ k: "mk", kind: "so", rects: [[0, 0, 10, 10]] });
const link = ann({ k: "lk", x: 0, y: 0, w: 10, h: 10, target: "https://example.org" });
const other = ann({ k: "pen", page: 1, pts: [[0, 0], [5, 5]] });

afterEach(() => setLanguage("en"));

describe("annLabel", () => {
  test.each([
    ["en", note, "Note annotation: Call back"],
    ["en", box, "Ellipse annotation"],
    ["en", mark, "Strikethrough annotation"],
    ["en", link, "Link annotation: https://example.org"],
    ["fr", note, "Annotation Note : Call back"],
    ["de", box, "Anmerkung Ellipse"],
  ] as const)("%s: %o", (lang, a, label) => {
    setLanguage(lang);
    expect(annLabel(rec(a))).toBe(label);
  });
});

// The layer as the page draws it: each pending annotation of the page that
// the tool can pick is a tab stop named by its label, carrying its index for
// the view's arrow keys; annotations of other pages are not.
describe("annotation layer by keyboard", () => {
  const ctx = { style: defaultToolStyle, lang: "en", takeUp: false, imageUrl: () => undefined } as unknown as ToolContext;
  const layer = (tool: string, selected: number | null) =>
    renderToStaticMarkup(
      createElement(AnnotationLayer, { docId: 1, page: 0, w: 200, h: 200, zoom: 1, tool, anns: [note, other, box], selected, existing: [], removed: [], chars: [], ctx }),
    );
  const stops = (markup: string) => [...markup.matchAll(/<g data-ann="(\d+)" tabindex="0" role="button" aria-label="([^"]*)"/g)].map((m) => [Number(m[1]), m[2]]);

  test("the selection tool reaches every annotation of the page, the chosen one too", () => {
    expect(stops(layer("sel", null))).toEqual([
      [0, "Note annotation: Call back"],
      [2, "Ellipse annotation"],
    ]);
    expect(stops(layer("sel", 2))).toEqual(stops(layer("sel", null)));
  });

  test("a placing tool reaches the annotations it makes; the hand tool none", () => {
    expect(stops(layer("nt", null))).toEqual([[0, "Note annotation: Call back"]]);
    expect(stops(layer("hand", null))).toEqual([]);
  });
});
