import { afterEach, describe, expect, it } from "vitest";
import { setLanguage, type Lang } from "../i18n";
import { copyName, extractName } from "./proposedNames";

afterEach(() => setLanguage("en"));

describe("names proposed for new files", () => {
  it.each([
    ["en", "manual.pdf", [2, 3, 4, 26], "manual (copy)", "manual pages 3–5, 27"],
    ["fr", "Facture 2025.PDF", [0], "Facture 2025 (copie)", "Facture 2025 page 1"],
    ["de", "Vertrag", [4, 3], "Vertrag (Kopie)", "Vertrag Seiten 4–5"],
    ["it", " .pdf", [0, 1], "document (copia)", "estratto pagine 1–2"],
  ] as [Lang, string, number[], string, string][])("%s: %s", (lang, name, pages, copy, extract) => {
    setLanguage(lang);
    expect(copyName(name)).toBe(copy);
    expect(extractName(name, pages)).toBe(extract);
  });

  it("keeps what the pages are when the document's name or the range is long", () => {
    const long = `${"漢".repeat(80)}.pdf`;
    expect(copyName(long)).toBe(`${"漢".repeat(50)} (copy)`);
    const scattered = Array.from({ length: 30 }, (_, i) => i * 2);
    expect(extractName("book.pdf", scattered)).toBe("book pages 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21…");
  });
});
