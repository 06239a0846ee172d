import { describe, expect, it } from "vitest";
import type { Report } from "../app/types";
import { translateIn } from "../i18n";
import { formatSize } from "../settings/format";
import { readyChecklist, type ReadyFacts } from "./ready";
import { buildPageLines } from "./pageText";
import { glyphs } from "./sampleGlyphs";

const report = (extra: Partial<Report> = {}): Report =>
  ({ info: [], xmp: [], revisions: [], covered: [], hidden: [], layers_off: [], attachments: [], actions: [], links: [], authors: [], pending_redactions: 0, images_exif: 0, images_gps: 0, cameras: [], thumbnails: 0, app_data: false, form_values: 0, doc_id: false, signatures: [], scanned_pages: 0, partial: false, structure_unread: false, undrawn_pages: 0, hidden_notes: [], source_document: 0, unread_pages: 0, unread_images: 0, ...extra }) as Report;
const page = (text: string) => glyphs(text);
const facts = (extra: Partial<ReadyFacts>): ReadyFacts => ({ modified: false, pending: false, locked: false, report: report(), size: 2048, lines: [], chars: [], ...extra });
const list = (extra: Partial<ReadyFacts>) =>
  readyChecklist(facts(extra), (key, params) => translateIn("en", key, params), (bytes) => formatSize(bytes, "en")).map((item) => [item.level, item.text, item.action?.open ?? null]);

describe("readyChecklist", () => {
  it("says everything is in order for a clean small file", () => {
    expect(list({})).toEqual([
      ["ok", "No hidden information.", null],
      ["ok", "No AVS number, IBAN, card or date of birth.", null],
      ["ok", "Size 2 KB: fine for an e-mail.", null],
    ]);
  });

  it("lists what needs fixing, with the dialog for each", () => {
    const chars = [page("IBAN CH93 0076 2011 6238 5295 7 le 01.02.2025")];
    const signatures = [{ field: "s", signer: "", date: "", reason: "", location: "", integrity: "intact", later_updates: 0, timestamp: false }];
    const items = list({ modified: true, size: 12 * 1048576, chars, lines: buildPageLines(0, chars[0]), report: report({ covered: [{} as never], pending_redactions: 1, authors: ["a"], revisions: [1], signatures }) });
    expect(items).toEqual([
      ["warn", "Unsaved changes: the checks read the document as it is now, unsaved changes included. Save it before sending it.", null],
      ["error", expect.stringMatching(/^2 /), "privacy"],
      ["warn", expect.stringMatching(/^2 /), "privacy"],
      ["ok", "Signature of ?: content intact.", null],
      ["info", expect.any(String), null],
      ["warn", expect.stringMatching(/^1 /), "pii"],
      ["warn", expect.stringContaining("12.0 MB"), "compress"],
      ["info", expect.any(String), "protect"],
    ]);
    expect(list({ locked: true, chars }).some(([, , open]) => open === "protect")).toBe(false);
  });

  it("says which unsaved changes the checks read", () => {
    const head = (extra: Partial<ReadyFacts>) => list({ report: null, size: null, ...extra }).filter(([level]) => level === "warn").map(([, text]) => text);
    expect(head({ modified: true })).toEqual([expect.stringContaining("unsaved changes included")]);
    expect(head({ pending: true })).toEqual([expect.stringMatching(/^Pending edits .* are not read/)]);
    expect(head({ modified: true, pending: true })).toHaveLength(2);
  });

  it("leaves out what could not be had", () => {
    expect(list({ report: null, size: null })).toEqual([["ok", "No AVS number, IBAN, card or date of birth.", null]]);
    // A file whose structure was not read is not said to hide nothing.
    expect(list({ report: report({ structure_unread: true }), size: null })[0]).toEqual(["warn", expect.stringContaining("could not be read"), "privacy"]);
    // Nor one with pages that could not be drawn to compare text colours.
    expect(list({ report: report({ undrawn_pages: 2 }), size: null })[0]).toEqual(["warn", expect.stringContaining("2 page(s) could not be drawn"), "privacy"]);
    // Nor one with pages not read to their end.
    expect(list({ report: report({ unread_pages: 1 }), size: null })[0]).toEqual(["warn", expect.stringContaining("1 page(s) hold too much"), "privacy"]);
    // Nor one with photos whose camera data could not be looked for.
    expect(list({ report: report({ unread_images: 3 }), size: null })[0]).toEqual(["warn", expect.stringContaining("3 photo(s) could not be read"), "privacy"]);
  });
});
