import { describe, expect, test } from "vitest";
import { languages } from "../i18n";
import { helpContents, helpFor, sectionIds, shortcuts, splitItem } from "./content";
import { helpView, normalise } from "./search";

const linux = "Linux x86_64";
const english = helpContents.en;
const others = languages.map((language) => language.code).filter((code) => code !== "en");
const shape = (code: keyof typeof helpContents) =>
  helpContents[code].sections.map((section) => `${section.id}:${section.items.map((item) => (splitItem(item).lead === null ? "-" : "L")).join("")}`);

describe("help content", () => {
  test("English: the sections in their order, a meaning for each shortcut", () => {
    expect(english.sections.map((section) => section.id)).toEqual([...sectionIds]);
    expect(english.keys).toHaveLength(shortcuts.length);
  });

  test.each(others)("%s: the same sections, items and shortcuts as English, all translated", (code) => {
    const content = helpContents[code];
    expect(shape(code)).toEqual(shape("en"));
    expect(content.keys).toHaveLength(english.keys.length);
    const texts = [
      content.intro, content.keysTitle, content.contact, ...content.keys,
      ...Object.values(content.store), ...Object.values(content.windows),
      ...content.sections.flatMap((section) => [section.title, ...section.items]),
    ];
    for (const text of texts) expect(text.trim(), text).not.toBe("");
    const englishItems = new Set(english.sections.flatMap((section) => section.items));
    const left = content.sections.flatMap((section) => section.items).filter((item) => englishItems.has(item));
    expect(left).toEqual([]);
    expect(content.contact).toContain("hello@kavro.ch");
  });

  test.each([
    ["Open — drop a PDF here", "Open", "drop a PDF here"],
    ["“Quoted” — explained", "“Quoted”", "explained"],
    // a dash at the very start or without spaces is no lead
    [" — not a lead", null, " — not a lead"],
    ["Photos → PDF—no spaces", null, "Photos → PDF—no spaces"],
  ])("item %s", (item, lead, text) => {
    expect(splitItem(item)).toEqual({ lead, text });
  });

  test.each([
    ["installed from a store", true, "Linux", "store"],
    ["on Windows", false, "Win32", "windows"],
    ["on Linux", false, linux, null],
  ] as const)("privacy items %s", (_, store, platform, variant) => {
    const privacy = helpFor("de", store, platform).sections.find((section) => section.id === "privacy")!;
    const written = helpContents.de.sections.find((section) => section.id === "privacy")!;
    if (variant === null) {
      expect(privacy).toBe(written);
    } else {
      expect(privacy.items).toEqual([helpContents.de[variant].connection, written.items[1], helpContents.de[variant].updates]);
    }
  });
});

describe("help search", () => {
  const titles = (view: ReturnType<typeof helpView>) => view.sections.map((section) => section.id);

  test("without a query: browsing, every section and the whole table, keys spelt out off Apple platforms", () => {
    const view = helpView(english, "   ", linux);
    expect(view.browsing).toBe(true);
    expect(view.sections).toBe(english.sections);
    expect(view.keyRows.slice(0, 2)).toEqual([{ keys: "Ctrl+O", meaning: "Open" }, { keys: "Ctrl+N", meaning: "New PDF" }]);
    expect(view.keyRows.find((row) => row.meaning === "Redo")?.keys).toBe("Ctrl+Shift+Z / Ctrl+Y");
    expect(helpView(english, "", "MacIntel").keyRows[0].keys).toBe("⌘ O");
  });

  test("accents and case are ignored: ecran finds écran in French", () => {
    expect(normalise("Plein ÉCRAN")).toBe("plein ecran");
    const view = helpView(helpContents.fr, "ecran", linux);
    expect(view.browsing).toBe(false);
    const items = view.sections.flatMap((section) => section.items);
    expect(items.length).toBeGreaterThan(0);
    for (const item of items) expect(normalise(item)).toContain("ecran");
    expect(view.keyRows.map((row) => row.meaning)).toEqual(["Plein écran"]);
  });

  test("tab: the items that mention tabs and the shortcut rows whose meaning does", () => {
    const view = helpView(english, "tab", linux);
    // plain substrings: "searchable" and "tables" count too
    expect(titles(view)).toEqual(["start", "only", "read", "scan", "convert"]);
    for (const item of view.sections.flatMap((section) => section.items)) expect(item.toLowerCase()).toContain("tab");
    expect(view.sections[0].items).toHaveLength(4);
    expect(view.keyRows.map((row) => row.meaning)).toEqual(["Close tab", "Next / previous tab"]);
  });

  test("a matching section title shows the section whole; the table's title shows every row", () => {
    const pages = helpView(english, "PAGES", linux).sections.find((section) => section.id === "pages");
    expect(pages?.items).toEqual(english.sections.find((section) => section.id === "pages")?.items);
    expect(helpView(helpContents.fr, "raccourcis", linux).keyRows).toHaveLength(23);
  });

  test("a shortcut row is found by its keys too", () => {
    expect(helpView(english, "f11", linux).keyRows).toEqual([{ keys: "F11", meaning: "Full screen" }]);
  });

  test("no match: no section and no row", () => {
    const view = helpView(english, "zzqx", linux);
    expect([view.sections, view.keyRows]).toEqual([[], []]);
  });
});
