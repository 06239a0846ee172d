import { describe, expect, it } from "vitest";
import type { Block } from "../app/types";
import { editorAfterReread, editorWidth, guessFontFamily, measureText } from "./textLines";

describe("text-line editors", () => {
  it.each([
    ["ABCDEF+Calibri-Bold", "carlito", true, false],
    ["Cambria Italic", "caladea", false, true],
    ["Poppins-SemiBold", "poppins", true, false],
    ["DejaVuSansMono-Oblique", "dejavumono", false, true],
    ["DejaVuSerif", "dejavuserif", false, false],
    ["Verdana", "dejavusans", false, false],
    ["Courier New", "cour", false, false],
    ["Consolas", "cour", false, false],
    ["TimesNewRomanPS-BoldItalicMT", "times", true, true],
    ["Georgia", "times", false, false],
    ["PTSans-Roman", "helv", false, false],
    ["LiberationSans_Kursiv", "helv", false, true],
    ["HiraginoSans-W6", "helv", true, false],
    ["Arial-W5", "helv", false, false],
    // a subset tag is six capitals and a plus, nothing else
    ["ABCDE+Times", "times", false, false],
    ["abcdef+Calibri", "carlito", false, false],
    ["", "helv", false, false],
  ])("%s is shown as %s (bold %s, italic %s)", (name, family, bold, italic) => {
    expect(guessFontFamily(name)).toEqual({ family, bold, italic });
  });

  it("grows with the text between the line's box and the page's right edge", () => {
    expect(editorWidth(100, 300, 20)).toBe(100);
    expect(editorWidth(100, 300, 150)).toBe(164);
    expect(editorWidth(100, 300, 500)).toBe(300);
    // without a canvas, half an em per character
    expect(measureText("abcd", "12px serif", 12, null)).toBe(24);
  });

  const line = (text: string, ...ids: number[]): Block => ({ ids, text, x: 0, y: 0, w: 10, h: 10, size: 10, font: "", subset: false, spans: [] });
  const page = [line("Hello world", 1, 2), line("Plain line", 3)];
  it.each<[string, Block[], number | null, number | null]>([
    ["the same lines read again keep the editor", [line("Hello world", 1, 2), line("Plain line", 3)], 0, 0],
    ["no editor stays none", page, null, null],
    ["a line whose text changed closes it", [line("Hallo Welt", 1, 2), line("Plain line", 3)], 0, null],
    ["a line made of other objects closes it", [line("Hello world", 1, 4), line("Plain line", 3)], 0, null],
    ["a line gone closes it", [line("Hello world", 1, 2)], 1, null],
  ])("%s", (_name, after, open, expected) => {
    expect(editorAfterReread(page, after, open)).toBe(expected);
  });
});
