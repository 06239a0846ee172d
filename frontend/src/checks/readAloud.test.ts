import { describe, expect, it } from "vitest";
import { buildPageLines } from "./pageText";
import { detectLanguage, splitSentences, voicesFor } from "./readAloud";
import { glyphs } from "./sampleGlyphs";

describe("detectLanguage", () => {
  it.each([
    ["Nous avons reçu la facture et nous vous remercions pour votre confiance dans nos services", "fr"],
    ["Wir haben die Rechnung erhalten und danken Ihnen für das Vertrauen in unsere Firma", "de"],
    ["We have received the invoice and thank you for the trust in our company and this work", "en"],
    ["Abbiamo ricevuto la fattura che è per il pagamento della casa con gli amici", "it"],
    ["Hemos recibido los documentos y las facturas para el pago con su banco", "es"],
    ["Recebemos os documentos e as faturas para o pagamento com o banco", "pt"],
    ["seven words only here in English text", "de"],
    ["1 2 3 4 5 6 7 8 9 10", "de"],
  ])("%s", (text, code) => {
    expect(detectLanguage(text, "de")).toBe(code);
  });
});

describe("splitSentences", () => {
  const sentences = (text: string) => splitSentences(buildPageLines(0, glyphs(text)));

  it("joins a word hyphenated across lines and keeps a short heading apart", () => {
    const text = ["Heading", "This long line of text ends with a hyphen- ", "ated word and goes on until it stops. Then", "a new sentence: yes!"].join("\n");
    expect(sentences(text).map((s) => s.text)).toEqual(["Heading", "This long line of text ends with a hyphenated word and goes on until it stops.", "Then a new sentence: yes!"]);
  });

  it("gives every piece's box and cuts overlong sentences", () => {
    const [first] = sentences("One two. Three");
    expect(first.rects).toEqual([[50, 100, 41, 10]]);
    const long = sentences(Array.from({ length: 10 }, () => "word ".repeat(8)).join("\n"));
    expect(long.length).toBe(1);
    const longer = sentences(Array.from({ length: 14 }, () => "word ".repeat(8)).join("\n"));
    expect(longer.length).toBe(2);
    expect(longer[0].text.length).toBeGreaterThan(400);
  });
});

describe("voicesFor", () => {
  it("offers local voices of the language only, Swiss ones first", () => {
    const voice = (name: string, lang: string, localService = true) => ({ name, lang, localService, voiceURI: name });
    const list = [voice("a", "fr-FR"), voice("b", "fr-CH"), voice("c", "fr-FR", false), voice("d", "en-US"), voice("e", "FR-ca")];
    expect(voicesFor(list, "fr").map((v) => v.name)).toEqual(["b", "a", "e"]);
    expect(voicesFor([voice("flite", "en-US", false)], "en")).toEqual([]);
  });
});
