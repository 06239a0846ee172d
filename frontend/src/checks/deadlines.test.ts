import { describe, expect, it } from "vitest";
import { buildIcs, findDeadlines, icsEscape, icsFold } from "./deadlines";
import { buildPageLines } from "./pageText";
import { contractGlyphs } from "./sampleContract";

const lines = (...texts: string[]) => texts.map((text, i) => ({ text, page: Math.floor(i / 10) }));
const dateIn = (text: string) => {
  const found = findDeadlines(lines(`échéance ${text}`));
  return found[0]?.date ?? null;
};

describe("findDeadlines", () => {
  it.each([
    ["3 mars 2025", "2025-03-03"],
    ["3. März 2025", "2025-03-03"],
    ["2025-03-03", "2025-03-03"],
    ["3.3.25", "2025-03-03"],
    ["1er juin 2025", "2025-06-01"],
    ["2 FÉVRIER 2026", "2026-02-02"],
    ["31.02.2025", null],
    ["31 avril 2025", null],
    ["12/13/2025", null],
  ])("reads %s", (text, date) => {
    expect(dateIn(text)).toBe(date);
  });

  it("labels a deadline with its clause and takes an invoice date as the document date", () => {
    const found = findDeadlines(lines("Date de facture: 15.01.2025", "Merci. Montant payable jusqu'au 14.02.2025 sur notre compte"));
    expect(found).toEqual([{ date: "2025-02-14", label: "Montant payable jusqu'au 14.02.2025 sur notre compte", page: 0, context: "Merci. Montant payable jusqu'au 14.02.2025 sur notre compte" }]);
  });

  it("counts payment terms from the document's date, only when there is one", () => {
    const found = findDeadlines(lines("Rechnungsdatum 15.01.2025", "Zahlbar innert 30 Tagen netto"));
    expect(found).toEqual([{ date: "2025-02-14", label: "Zahlbar innert 30 Tagen netto", page: 0, context: "Zahlbar innert 30 Tagen netto", relative: 30, from: "2025-01-15" }]);
    expect(findDeadlines(lines("Zahlbar innert 30 Tagen"))).toEqual([]);
    expect(findDeadlines(lines("Date 31.12.2024", "net 0", "net 400"))).toEqual([]);
  });

  it.each([
    [["Zurich, 14 December 2026", "Our invoice of 05.01.2027 is payable within 30 days."], "2027-02-04"],
    [["Zurich, 14 December 2026", "Payable within 30 days of the invoice dated 05.01.2027."], "2027-02-04"],
    [["Zurich, 14 December 2026", "Invoice date: 05.01.2027", "Payment within 30 days."], "2027-02-04"],
    [["Zurich, 14 December 2026", "Delivery on 05.01.2027. Payment within 30 days."], "2027-01-13"],
    [["Zurich, 14 December 2026", "Payment due within 30 days, no later than 31.03.2027."], "2027-01-13"],
  ])("counts a relative term from the nearest date it refers to: %j", (texts, date) => {
    expect(findDeadlines(lines(...texts)).find((d) => d.relative === 30)?.date).toBe(date);
  });

  it("lists every deadline of a line, the one before a sentence that goes on below too", () => {
    const found = findDeadlines(lines("Please return one signed copy no later than 15 January 2027. The work itself", "is due no later than 31 January 2027"));
    expect(found.map((d) => [d.date, d.label])).toEqual([
      ["2027-01-15", "Please return one signed copy no later than 15 January 2027"],
      ["2027-01-31", "The work itself is due no later than 31 January 2027"],
    ]);
  });

  it("lists each date once, titled by the first clause that names it", () => {
    const found = findDeadlines(lines("Lettre du 01.03.2025", "Délai: 30.04.2025", "DÉLAI: 30.04.2025", "Rendez-vous le 10.04.2025", "Résiliation au plus tard le 30.04.2025"));
    expect(found.map((d) => [d.date, d.label])).toEqual([
      ["2025-04-10", "Rendez-vous le 10.04.2025"],
      ["2025-04-30", "Délai: 30.04.2025"],
    ]);
    expect(found[1].context).toBe("Délai: 30.04.2025\nRésiliation au plus tard le 30.04.2025");
  });

  it("finds a contract's deadlines, a clause that runs over two lines titled whole", () => {
    const found = findDeadlines(buildPageLines(0, contractGlyphs()));
    expect(found.map((d) => [d.date, d.label, d.relative])).toEqual([
      ["2027-01-31", "The first instalment of CHF 3'000.00, including VAT, is due no later than 31.01.2027", undefined],
      ["2027-02-04", "Our invoice of 05.01.2027 is payable within 30 days", 30],
    ]);
  });
});

describe("buildIcs", () => {
  const now = new Date(Date.UTC(2025, 0, 2, 3, 4, 5));
  const physical = (text: string) => text.split("\r\n");

  it("writes all-day events with their alarm, escaped and folded", () => {
    const title = "Facture 12, loyer; « échéance » — " + "é".repeat(40);
    const text = buildIcs([{ date: "2025-02-28", title, description: "ligne 1\nPage 1 · a.pdf" }], 3, now, "fr");
    expect(text.startsWith("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//PDF Kavro//PDF Kavro//FR\r\nCALSCALE:GREGORIAN\r\nBEGIN:VEVENT\r\n")).toBe(true);
    expect(text.endsWith("END:VEVENT\r\nEND:VCALENDAR\r\n")).toBe(true);
    expect(text.replace(/\r\n/g, "")).not.toMatch(/[\r\n]/);
    for (const line of physical(text)) expect(new TextEncoder().encode(line).length).toBeLessThanOrEqual(75);
    expect(text).toMatch(/\r\nUID:20250228-0-[0-9a-z]{8}@pdf-kavro\.local\r\n/);
    expect(text).toContain("\r\nDTSTAMP:20250102T030405Z\r\nDTSTART;VALUE=DATE:20250228\r\nDTEND;VALUE=DATE:20250301\r\n");
    expect(text).toContain("DESCRIPTION:ligne 1\\nPage 1 · a.pdf\r\n");
    expect(text).toContain("TRIGGER:-P2DT15H");
    // unfolded, the summary is the escaped title
    const unfolded = text.replace(/\r\n /g, "");
    expect(unfolded).toContain(`SUMMARY:Facture 12\\, loyer\\; « échéance » — ${"é".repeat(40)}\r\n`);
  });

  it.each([
    [1, "TRIGGER:-PT15H"],
    [7, "TRIGGER:-P6DT15H"],
    [0, null],
  ])("reminder %i", (days, trigger) => {
    const text = buildIcs([{ date: "2025-12-31", title: "t", description: "d" }], days, now);
    if (trigger) expect(text).toContain(`\r\n${trigger}\r\n`);
    else expect(text).not.toContain("VALARM");
    expect(text).toContain("DTEND;VALUE=DATE:20260101");
  });

  it.each([
    ["a lone CR", "avant\rapres", "avant\\napres"],
    ["CR LF, LF, VT, FF", "a\r\nb\nc\vd\fe", "a\\nb\\nc\\nd\\ne"],
    ["NEL and the line and paragraph separators", "a\u0085b\u2028c\u2029d", "a\\nb\\nc\\nd"],
    ["ESC, NUL, DEL and a C1 control", "\u001b[31mrouge\u0000\u007f\u009b", "[31mrouge"],
    ["a tab", "a\tb", "a\tb"],
    ["the escaped characters", "a\\b;c,d", "a\\\\b\\;c\\,d"],
  ])("escapes %s in a text value", (_, text, escaped) => {
    expect(icsEscape(text)).toBe(escaped);
  });

  it("keeps every control character of a file name out of the calendar", () => {
    const text = buildIcs([{ date: "2025-02-28", title: "Loyer\rX-EVIL:1", description: "Page 1 · a\u0085b\u001b.pdf" }], 1, now);
    // The only CR and LF are the line ends, and no other control is left.
    const controls = [...text.replace(/\r\n/g, "")].filter((c) => c !== "\t" && (c < " " || (c >= "\u007f" && c <= "\u009f")));
    expect(controls).toEqual([]);
    expect(text).toContain("SUMMARY:Loyer\\nX-EVIL:1\r\n");
    expect(text).not.toContain("\r\nX-EVIL");
  });

  it("never cuts a character when folding", () => {
    const folded = icsFold("S:" + "€".repeat(60));
    const [first, ...rest] = folded.split("\r\n ");
    expect(new TextEncoder().encode(first).length).toBe(74);
    expect(rest.every((piece) => new TextEncoder().encode(piece).length <= 74)).toBe(true);
    expect(folded.replace(/\r\n /g, "")).toBe("S:" + "€".repeat(60));
  });
});
