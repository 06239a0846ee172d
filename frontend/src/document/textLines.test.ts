import { describe, expect, it } from "vitest";
import { editorWidth, guessFontFamily, measureText } from "./textLines";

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
});
