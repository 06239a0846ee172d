import { describe, expect, test } from "vitest";
import { en } from "./en";
import { dictionaries, languages, startLanguage, translateIn } from "./index";

const placeholders = (text: string) => [...new Set(text.match(/\{\w+\}/g) ?? [])].sort();
const englishKeys = Object.keys(en);

describe("dictionaries", () => {
  test("English holds the interface's 715 keys", () => {
    expect(englishKeys).toHaveLength(715);
  });

  test("French has exactly the English keys, none empty", () => {
    expect(Object.keys(dictionaries.fr).sort()).toEqual([...englishKeys].sort());
    for (const [key, text] of Object.entries(dictionaries.fr)) expect(text, key).not.toBe("");
  });

  test.each(languages.map((language) => language.code))("%s: only known keys, placeholders as in English", (code) => {
    const dictionary = dictionaries[code] as Record<string, string>;
    for (const [key, text] of Object.entries(dictionary)) {
      expect(englishKeys, key).toContain(key);
      expect(placeholders(text), key).toEqual(placeholders((en as Record<string, string>)[key]));
    }
  });

  test("the six languages in their order", () => {
    expect(languages.map((language) => `${language.code} ${language.name}`)).toEqual([
      "en English", "fr Français", "it Italiano", "es Español", "de Deutsch", "pt Português",
    ]);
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
    // languages without their own texts yet show English
    ["de", "homeTitle", undefined, "Hello"],
    ["pt", "e_io", undefined, "File not found or inaccessible."],
    // an unknown key shows itself
    ["fr", "noSuchKey", undefined, "noSuchKey"],
  ] as const)("%s %s", (lang, key, params, expected) => {
    expect(translateIn(lang, key, params)).toBe(expected);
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
