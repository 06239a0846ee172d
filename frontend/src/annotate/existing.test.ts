import { describe, expect, it } from "vitest";
import type { Existing } from "../app/types";
import { annFromExisting, canTakeUp, parseDa, pickShape, toolOutline } from "./existing";

const entry = (extra: Partial<Existing>): Existing => ({ oid: [12, 0], page: 1, sub: "FreeText", x: 100, y: 200, w: 80, h: 20, ...extra }) as Existing;

describe("parseDa", () => {
  it.each([
    ["/Helv 10 Tf 0 0 1 rg", { size: 10, font: "helv", color: "#0000ff" }],
    ["0.5 g /TiRo 9.25 Tf", { size: 9.3, font: "times", color: "#808080" }],
    ["/Cour 200 Tf 1 0.5 2 rg", { size: 12, font: "cour", color: "#ff80ff" }],
    ["/F1 3 Tf", { size: 12, font: "helv", color: null }],
    ["/Helv 12 Tf 0 0.5 1 rgx 0.25 g", { size: 12, font: "helv", color: "#404040" }],
    ["/Helv 12 Tf 1 g_ 0 g", { size: 12, font: "helv", color: "#000000" }],
    ["", { size: 12, font: "helv", color: null }],
  ])("%s", (da, expected) => {
    expect(parseDa(da)).toEqual(expected);
  });
});

describe("annFromExisting", () => {
  it("reads a free text of another program from its appearance: baseline 11 below the top, 2 right", () => {
    expect(annFromExisting(entry({ text: "Bonjour\r\nà tous\rici", da: "/Helv 10 Tf 0 0 1 rg" }), 3)).toEqual({
      k: "tx",
      page: 1,
      x: 102,
      y: 211,
      text: "Bonjour\nà tous\nici",
      size: 10,
      font: "helv",
      color: "#0000ff",
    });
  });

  it("leaves out a black colour and refuses blank text", () => {
    expect(annFromExisting(entry({ text: "x", da: "0 g /Helv 12 Tf" }), 3)).not.toHaveProperty("color");
    expect(annFromExisting(entry({ text: "  \n" }), 3)).toBeNull();
  });

  it("reads a note and nothing from other kinds without editor data", () => {
    expect(annFromExisting(entry({ sub: "Text", text: "see p. 2" }), 3)).toEqual({ k: "nt", page: 1, x: 100, y: 200, text: "see p. 2" });
    expect(annFromExisting(entry({ sub: "Link" }), 3)).toBeNull();
    expect(annFromExisting(entry({ sub: "Ink", text: "ink" }), 3)).toBeNull();
  });

  it("takes the stored record, cleaned, on the entry's page, with text changed elsewhere winning", () => {
    const edit = JSON.stringify({ k: "tx", page: 0, x: 5, y: 20, text: "old", size: 14, color: "", bg: null, bold: false, italic: true, rotate: 0, font: "sys:Noto Sans" });
    expect(annFromExisting(entry({ edit, text: "new" }), 3)).toEqual({ k: "tx", page: 1, x: 5, y: 20, text: "new", size: 14, italic: true, font: "sys:Noto Sans" });
  });

  it.each([
    ["a font with a control character", { font: "sys:A\u0007" }, { font: undefined }],
    ["an unknown built-in font", { font: "comic" }, { font: undefined }],
    ["a rotation of 45", { rotate: 45 }, { rotate: undefined }],
    ["a rotation of 270", { rotate: 270 }, { rotate: 270 }],
  ])("drops %s", (_, extra, expected) => {
    const tx = annFromExisting(entry({ edit: JSON.stringify({ k: "tx", page: 0, x: 5, y: 20, text: "t", ...extra }) }), 3) as unknown as Record<string, unknown>;
    for (const [key, value] of Object.entries(expected)) expect(tx[key]).toBe(value);
  });

  it.each([
    ["too long", "x".repeat(600001)],
    ["not JSON", "{k:"],
    ["a list", "[1]"],
    ["an unknown tag", '{"k":"zz"}'],
    ["an image", '{"k":"im","x":0,"y":0,"w":1,"h":1,"img":1}'],
    ["a pen without points", '{"k":"pen","pts":[]}'],
    ["text too long", JSON.stringify({ k: "tx", x: 0, y: 0, text: "a".repeat(10001) })],
  ])("refuses editor data that is %s", (_, edit) => {
    expect(annFromExisting(entry({ sub: "Ink", edit }), 3)).toBeNull();
  });

  it("offers take-up for editor data and for free texts and notes with text", () => {
    expect([entry({ edit: "{}" }), entry({ text: "a" }), entry({ sub: "Text", text: "b" }), entry({}), entry({ sub: "Square", text: "c" })].map(canTakeUp)).toEqual([
      true,
      true,
      true,
      false,
      false,
    ]);
  });
});

describe("pick shapes", () => {
  it("uses the stored record's line, else a box of at least 8 points grown by 2", () => {
    expect(pickShape(entry({ edit: JSON.stringify({ k: "sh", shape: "line", x: 0, y: 0, w: 10, h: 10 }) }))).toEqual({
      lines: [
        [
          [0, 0],
          [10, 10],
        ],
      ],
      rects: [],
    });
    expect(pickShape(entry({ w: 4, h: 30, edit: "{bad" }))).toEqual({ lines: [], rects: [[98, 198, 12, 34]] });
  });

  it("outlines shapes and signatures under a placing tool", () => {
    const box = { lines: [], rects: [[0, 0, 1, 1] as [number, number, number, number]] };
    const ring = toolOutline({ k: "sh", shape: "ellipse", x: 10, y: 10, w: -10, h: 10 }, box);
    expect(ring.lines[0]).toHaveLength(41);
    expect(ring.lines[0][0][0]).toBeCloseTo(10);
    expect(toolOutline({ k: "sh", shape: "rect", x: 0, y: 0, w: 4, h: 2 }, box).lines[0]).toHaveLength(5);
    expect(toolOutline({ k: "sg", x: 1, y: 2, w: 3, h: -4 }, box)).toEqual({ lines: [], rects: [[1, -2, 3, 4]] });
    expect(toolOutline(null, box)).toBe(box);
  });
});
