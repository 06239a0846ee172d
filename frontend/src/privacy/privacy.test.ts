import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, test } from "vitest";
import type { Hit, Report } from "../app/types";
import { cleaningArgument, findingCount, formatPdfDate, hiddenEntries, initialCleanings, initialEntries, linksText, metadataRows, offeredCleanings, redactionZones, signatureLook, xmpPresent } from "./privacy";
import { passwordStrength, protectionValid } from "./protect";
import { ReportSections } from "./ReportSections";

const clean: Report = {
  info: [], xmp: [], revisions: [], covered: [], hidden: [], layers_off: [], attachments: [], actions: [], links: [], authors: [],
  pending_redactions: 0, images_exif: 0, images_gps: 0, cameras: [], thumbnails: 0, app_data: false, form_values: 0, doc_id: false,
  signatures: [], scanned_pages: 0, partial: false, structure_unread: false, undrawn_pages: 0, hidden_notes: [], source_document: 0,
  unread_pages: 0, unread_images: 0,
};
const report = (over: Partial<Report>): Report => ({ ...clean, ...over });
const hit = (page: number, kind = "covered", rect: [number, number, number, number] = [10, 20, 30, 8]): Hit => ({ page, kind, rect, text: "x" });

describe("cleanings", () => {
  test("a clean file offers nothing and counts nothing", () => {
    expect(offeredCleanings(clean)).toEqual([]);
    expect(findingCount(clean)).toBe(0);
  });

  test.each([
    ["metadata from info", { info: [["Author", "A"]] }, ["metadata"], ["metadata"]],
    ["metadata from XMP alone", { xmp: [["present", ""]] }, ["metadata"], ["metadata"]],
    ["metadata from the document id", { doc_id: true }, ["metadata"], ["metadata"]],
    ["attachments only: offered, not ticked", { attachments: [["a.txt", 3]] }, ["attachments"], []],
    ["authors and layers: not ticked", { authors: ["Anne"], layers_off: ["Old"] }, ["authors", "layers"], []],
    ["actions, exif, thumbs, appdata: ticked", { actions: ["javaScript"], images_exif: 2, thumbnails: 1, app_data: true }, ["actions", "exif", "thumbs", "appdata"], ["actions", "exif", "thumbs", "appdata"]],
    ["a source document and hidden notes: ticked", { source_document: 9000, hidden_notes: [hit(0, "hiddenNote")] }, ["source", "notes"], ["source", "notes"]],
    ["exif from photos that could not be read alone: ticked", { unread_images: 1 }, ["exif"], ["exif"]],
  ] as [string, Partial<Report>, string[], string[]][])("%s", (_, over, offered, ticked) => {
    const r = report(over);
    expect(offeredCleanings(r)).toEqual(offered);
    expect(cleaningArgument(initialCleanings(r))).toEqual(ticked);
  });

  test("the argument keeps the dialog's order whatever the order of ticking", () => {
    expect(cleaningArgument(new Set(["layers", "exif", "metadata"] as const))).toEqual(["metadata", "exif", "layers"]);
  });

  test("every kind of finding counts once", () => {
    const everything = report({
      info: [["Title", "t"]], xmp: [["producer", "p"]], doc_id: true, revisions: [100, 200], covered: [hit(0)], hidden: [hit(1, "tiny")],
      layers_off: ["L"], attachments: [["a", 1]], actions: ["openAction"], links: ["a.example"], authors: ["B"], images_exif: 1,
      pending_redactions: 2, form_values: 3,
      signatures: [{ field: "S", signer: "", date: "", reason: "", location: "", integrity: "intact", later_updates: 1, timestamp: false }],
      thumbnails: 4, app_data: true, scanned_pages: 5, hidden_notes: [hit(2, "hiddenNote")], source_document: 100, unread_pages: 1,
    });
    expect(findingCount(everything)).toBe(15);
    const intact = report({ signatures: [{ ...everything.signatures[0], later_updates: 0 }] });
    expect(findingCount(intact)).toBe(0);
  });
});

// The sections as the dialog shows them at first, the report's cleanings ticked.
const sections = (r: Report) => {
  const choices = { codes: initialCleanings(r), toggleCode: () => {}, entries: new Set<number>(), toggleEntry: () => {} };
  return renderToStaticMarkup(createElement(ReportSections, { report: r, hidden: [], choices, onRedact: () => {}, onPrev: () => {} }));
};

describe("photo data", () => {
  // A photo the report could not read may hold camera data: its cleaning is
  // offered and ticked, and the section says how many could not be read.
  test.each([
    ["unread photos alone", { unread_images: 2 }, "Photo data (EXIF)</strong>", "2 photo(s) could not be read: they may hold camera data"],
    ["read and unread photos", { images_exif: 1, images_gps: 1, unread_images: 1 }, "Photo data (EXIF) in 1 image(s)</strong>", "1 photo(s) could not be read"],
    ["read photos only", { images_exif: 3 }, "Photo data (EXIF) in 3 image(s)</strong>", null],
  ] as [string, Partial<Report>, string, string | null][])("%s", (_, over, title, unread) => {
    const html = sections(report(over));
    expect(html).toMatch(/<input type="checkbox" data-pv-code="exif" checked=""/);
    expect(html).toContain(title);
    if (unread) expect(html).toContain(unread);
    else expect(html).not.toContain("could not be read");
    expect(findingCount(report(over))).toBe(1);
  });
});

describe("display", () => {
  test.each([
    ["D:20240315", "15.03.2024"],
    ["D:2024", "01.01.2024"],
    ["D:202403151230", "15.03.2024 12:30"],
    ["D:2024031512", "15.03.2024 12:00"],
    ["D:20240315123045+01'00'", "15.03.2024 12:30"],
    ["15 March 2024", "15 March 2024"],
    ["D:24", "D:24"],
  ])("PDF date %s", (text, shown) => {
    expect(formatPdfDate(text)).toBe(shown);
  });

  test("metadata rows: info first with known titles and dates, then XMP without its presence mark", () => {
    const r = report({ info: [["Author", "Anne"], ["ModDate", "D:20240102"], ["Custom", "c"]], xmp: [["present", ""], ["producer", "P"], ["odd", "o"]] });
    const known = (key: string) => ["info_Author", "info_ModDate", "xmp_producer"].includes(key);
    expect(metadataRows(r, known)).toEqual([
      { titleKey: "info_Author", raw: "Author", xmp: false, value: "Anne" },
      { titleKey: "info_ModDate", raw: "ModDate", xmp: false, value: "02.01.2024", tooltip: "D:20240102" },
      { titleKey: null, raw: "Custom", xmp: false, value: "c" },
      { titleKey: "xmp_producer", raw: "producer", xmp: true, value: "P" },
      { titleKey: null, raw: "odd", xmp: true, value: "o" },
    ]);
    expect(xmpPresent(r)).toBe(true);
    expect(xmpPresent(clean)).toBe(false);
  });

  test("links: thirty sites, then an ellipsis", () => {
    const sites = Array.from({ length: 31 }, (_, i) => `s${i}`);
    expect(linksText(sites.slice(0, 2))).toBe("s0, s1");
    expect(linksText(sites)).toBe(sites.slice(0, 30).join(", ") + "…");
  });

  test.each([
    ["intact", 0, "ok"],
    ["intact", 1, "muted"],
    ["altered", 0, "warn"],
    ["unchecked", 0, "muted"],
  ] as const)("signature %s with %i later updates looks %s", (integrity, later, look) => {
    expect(signatureLook(integrity, later)).toBe(look);
  });
});

describe("hidden text", () => {
  test("250 covered entries all start selected; hidden ones do not", () => {
    const r = report({ covered: Array.from({ length: 250 }, (_, i) => hit(i)), hidden: [hit(0, "sameColor")] });
    expect(hiddenEntries(r)).toHaveLength(251);
    const selected = initialEntries(r);
    expect(selected.size).toBe(250);
    expect(selected.has(250)).toBe(false);
  });

  test("zones are one point larger on each side, in the tool style's mode; a rectangle with a non-finite side is left out", () => {
    const zones = redactionZones([hit(2, "covered", [10, 20, 30, 8]), hit(3, "offPage", [null as unknown as number, 0, 5, 5])], "erase");
    expect(zones).toEqual([{ k: "rd", page: 2, x: 9, y: 19, w: 32, h: 10, mode: "erase" }]);
  });
});

describe("protection", () => {
  test.each([
    ["abcdefgh", 0],
    ["Abcdefg1", 1],
    ["Abcdefgh", 1],
    ["Ab1!xyz", 0],
    ["Abcdefghijk1!x", 2],
    ["abcdefghijklm1", 1],
    ["abcdefghijkl1!", 2],
  ] as const)("%s has strength %i", (password, strength) => {
    expect(passwordStrength(password)).toBe(strength);
  });

  test("valid when confirmed and each password has at most 127 code points", () => {
    expect(protectionValid("", "", "")).toBe(false);
    expect(protectionValid("secret", "secreT", "")).toBe(false);
    expect(protectionValid("secret", "secret", "")).toBe(true);
    const e127 = "é".repeat(127);
    expect(protectionValid(e127, e127, e127)).toBe(true);
    // 127 astral characters are 254 UTF-16 units but 127 code points
    const astral = "😀".repeat(127);
    expect(protectionValid(astral, astral, "")).toBe(true);
    expect(protectionValid("a".repeat(128), "a".repeat(128), "")).toBe(false);
    expect(protectionValid("secret", "secret", "o".repeat(128))).toBe(false);
  });
});
