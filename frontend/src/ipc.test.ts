import { describe, expect, test } from "vitest";
import { setLanguage } from "./i18n";
import { asciiJson, dialogTexts } from "./ipc";

describe("dialog texts sent with each command", () => {
  test.each([
    ["fr", "Ouvrir", "Choisir un dossier", "Annuler"],
    ["en", "Open", "Choose a folder", "Cancel"],
    ["de", "Öffnen", "Ordner wählen", "Abbrechen"],
  ] as const)("%s", (lang, open, folder, cancel) => {
    setLanguage(lang);
    const texts = JSON.parse(dialogTexts());
    expect(texts).toMatchObject({ open, folder, cancel });
    expect(Object.keys(texts).sort()).toEqual(
      ["cancel", "folder", "folderButton", "open", "openButton", "save", "saveButton"],
    );
  });

  test("a header value holds ASCII only, other characters escaped", () => {
    const value = { t: "Ordner wählen 😀\n" };
    const text = asciiJson(value);
    expect(text).toMatch(/^[\x20-\x7e]*$/);
    expect(text).toContain("w\\u00e4hlen \\ud83d\\ude00");
    expect(JSON.parse(text)).toEqual(value);
  });
});
