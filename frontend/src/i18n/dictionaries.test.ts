import { describe, expect, test } from "vitest";
import { en } from "./en";
import { dictionaries, languages, startLanguage, translateIn, type Lang } from "./index";

const placeholders = (text: string) => [...new Set(text.match(/\{\w+\}/g) ?? [])].sort();

// Texts that may read the same as the English one: names, codes and samples
// everywhere, and words each language shares with English.
const sameEverywhere = ["IBAN", "JavaScript", "31.12.1980", "756.0000.0000.00"];
const sameAsEnglish: Record<Exclude<Lang, "en">, string[]> = {
  fr: [
    "Pages", "{n} pages", "Page {n}", "Image", "Images", "Photo", "Photos → PDF", "Note", "Signature", "Date",
    "Distance", "Rectangle", "Ellipse", "Triangle", "Angle", "Format", "Position", "Orientation", "Portrait",
    "Annotations", "Document", "Application", "Version", "invisible", "E-mail", "Pause", "{n} annotation(s)",
    "page", "pages",
  ],
  it: ["Area", "File", "Password", "Trapping", "E-mail"],
  es: ["Sepia", "Color", "invisible"],
  de: ["Sepia", "Text", "Link", "Hand", "System", "Scan", "Ellipse", "Diagonal", "Format", "Position", "Version", "Name", "Pause"],
  pt: [],
};
const translated = languages.map((language) => language.code).filter((code) => code !== "en");
const withoutPlaceholders = (text: string) => text.replace(/\{\w+\}/g, "");

describe("dictionaries", () => {
  test.each(translated)("%s: placeholders as in English, none empty", (code) => {
    const dictionary = dictionaries[code] as Record<string, string>;
    for (const [key, text] of Object.entries(dictionary)) {
      expect(text.trim(), key).not.toBe("");
      expect(placeholders(text), key).toEqual(placeholders((en as Record<string, string>)[key]));
    }
  });

  test.each(translated)("%s: no text left in English", (code) => {
    const allowed = new Set([...sameEverywhere, ...sameAsEnglish[code]]);
    const dictionary = dictionaries[code] as Record<string, string>;
    const untranslated = Object.entries(en)
      .filter(([key, text]) => dictionary[key] === text && !allowed.has(text) && /\p{L}/u.test(withoutPlaceholders(text)))
      .map(([key]) => key);
    expect(untranslated).toEqual([]);
  });

  test.each(translated)("%s: every allowed English text is still in use", (code) => {
    const englishTexts = new Set(Object.values(en));
    for (const text of sameAsEnglish[code]) expect(englishTexts, text).toContain(text);
  });
});

describe("translate", () => {
  test.each([
    ["en", "quitM", { n: 3 }, "3 document(s) have unsaved changes:"],
    ["fr", "quitM", { n: 3 }, "3 document(s) ont des modifications non enregistrées :"],
    ["en", "closeAsk", { name: "a.pdf" }, "Save changes to “a.pdf”?"],
    // a placeholder used twice is replaced twice
    ["en", "customHint", { n: 7, total: 9, date: "d" }, "7 = page number, 9 = last number, d = today"],
    // a missing parameter leaves the placeholder as written
    ["en", "upNew", { v: "0.2.0" }, "PDF Kavro 0.2.0 is available (you have version {cur})."],
    ["de", "homeTitle", undefined, "Hallo"],
    ["it", "e_corrupted", undefined, "Il file PDF è danneggiato o illeggibile."],
    ["pt", "res", { i: 2, n: 5 }, "2 de 5"],
    // an unknown key shows itself
    ["fr", "noSuchKey", undefined, "noSuchKey"],
  ] as const)("%s %s", (lang, key, params, expected) => {
    expect(translateIn(lang, key, params)).toBe(expected);
  });

  test("a key missing from a language shows the English text", () => {
    const german = dictionaries.de as Partial<Record<string, string>>;
    const kept = german.homeTitle;
    delete german.homeTitle;
    try {
      expect(translateIn("de", "homeTitle")).toBe("Hello");
    } finally {
      german.homeTitle = kept;
    }
  });

  test("replacement is plain text, not a pattern", () => {
    expect(translateIn("en", "upOpenFail", { url: "$&$1" })).toBe("Open this address in your browser: $&$1");
  });
});

describe("language at start", () => {
  test.each([
    [null, "de-CH", "de"],
    [null, "ja-JP", "en"],
    [null, "fr", "fr"],
    [null, "PT-br", "pt"],
    [null, undefined, "en"],
    [null, "C", "en"],
    ["it", "fr-CH", "it"],
    ["xx", "es-ES", "es"],
    ["", "en-US", "en"],
    ["FR", "de-DE", "de"],
  ] as const)("stored %s, platform %s", (stored, platform, expected) => {
    expect(startLanguage(stored, platform)).toBe(expected);
  });
});
