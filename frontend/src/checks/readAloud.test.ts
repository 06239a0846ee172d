import { describe, expect, it } from "vitest";
import { buildPageLines } from "./pageText";
import { detectLanguage, ReadingRunner, splitSentences, voiceKey, voicesFor } from "./readAloud";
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
    // The application found the web view's engine synthesising here: its voices are used, still by language.
    expect(voicesFor([voice("kal", "en-US", false), voice("slt", "en-US", false)], "en", true).map((v) => v.name)).toEqual(["kal", "slt"]);
    expect(voicesFor([voice("kal", "en-US", false)], "fr", true)).toEqual([]);
    // Voices without an address are chosen by name.
    expect(voiceKey({ name: "kal", lang: "en-US", localService: false, voiceURI: "" })).toBe("kal");
    expect(voiceKey(voice("Anna", "de-CH"))).toBe("Anna");
  });
});

describe("ReadingRunner", () => {
  // Page texts by index; utterances end when the test says so.
  function rig(pages: string[][], voice: string | null = "v") {
    const log: string[] = [];
    const pending: (() => void)[] = [];
    const state = { playing: false, text: null as string | null };
    const runner = new ReadingRunner<string>(
      {
        load: async (page) => (pages[page] ?? []).map((text) => ({ text, page, rects: [] })),
        speak: (text) => {
          log.push(`say ${text}`);
          return new Promise<void>((resolve) => pending.push(resolve));
        },
        cancel: () => {
          log.push("cancel");
          pending.splice(0).forEach((end) => end());
        },
        voice: () => voice,
        mark: (page, sentence) => log.push(sentence ? `mark ${page}` : `clear ${page}`),
        reached: (page) => log.push(`page ${page}`),
        show: (playing, text) => {
          state.playing = playing;
          if (text !== undefined) state.text = text;
        },
      },
      pages.length,
      0,
      () => "no voice",
    );
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
    const finish = async () => {
      pending.shift()?.();
      await settle();
    };
    return { runner, log, state, finish, settle };
  }

  it("reads page after page, passing over pages without text, and stops at the end", async () => {
    const { runner, log, state, finish, settle } = rig([["One.", "Two."], [], ["Three."]]);
    void runner.play();
    await settle();
    await finish();
    await finish();
    await finish();
    expect(log.filter((l) => l.startsWith("say") || l.startsWith("page"))).toEqual(["say One.", "say Two.", "page 1", "page 2", "say Three."]);
    expect(state).toEqual({ playing: false, text: null });
  });

  it("reads the same sentence again after a pause in its middle", async () => {
    const { runner, log, state, settle } = rig([["One.", "Two."]]);
    void runner.play();
    await settle();
    runner.pause();
    await settle();
    expect(state.playing).toBe(false);
    expect(state.text).toBe("One.");
    void runner.play();
    await settle();
    expect(log.filter((l) => l.startsWith("say"))).toEqual(["say One.", "say One."]);
    void runner.step(1);
    await settle();
    expect(log.filter((l) => l.startsWith("say")).at(-1)).toBe("say Two.");
    runner.stop(0);
    expect(state).toEqual({ playing: false, text: null });
    expect(runner.list).toEqual([]);
  });

  it("says so and reads nothing without a local voice", async () => {
    const { runner, log, state, settle } = rig([["One."]], null);
    await runner.play();
    await settle();
    expect(log.some((l) => l.startsWith("say"))).toBe(false);
    expect(log.at(-1)).toBe("clear 0");
    expect(state).toEqual({ playing: false, text: "no voice" });
  });
});
