import { describe, expect, it } from "vitest";
import { findPersonalData, pageFindings, piiZones } from "./pii";
import { contractGlyphs } from "./sampleContract";
import { glyphs } from "./sampleGlyphs";

const kinds = (text: string) => findPersonalData(text).map((f) => [f.kind, f.value]);

describe("findPersonalData", () => {
  it.each([
    ["AVS 756.1234.5678.97 ici", [["avs", "756.1234.5678.97"]]],
    ["AVS 756.1234.5678.98 ici", []],
    ["IBAN CH93 0076 2011 6238 5295 7 merci", [["iban", "CH93 0076 2011 6238 5295 7"]]],
    ["iban ch93 0076 2011 6238 5295 7 merci", []],
    ["IBAN CH94 0076 2011 6238 5295 7 merci", []],
    ["carte 4111 1111 1111 1111 fin", [["card", "4111 1111 1111 1111"]]],
    ["carte 4111 1111 1111 1112 fin", []],
    ["écrire à zoé.müller@exemple.ch demain", [["email", "zoé.müller@exemple.ch"]]],
    ["tél. +41 79 123 45 67 ou 021 345 67 89", [["phone", "+41 79 123 45 67"], ["phone", "021 345 67 89"]]],
    ["Tél. 021 345 67 89 15.01.2025", [["phone", "021 345 67 89"], ["date", "15.01.2025"]]],
    // the digit groups of payment references
    ["Référence\n00 00000 00000 00000 00001 23457\nPayable par", []],
    ["Reference 21 00000 00003 13947 14300 09017", []],
    ["Compte 0041 1234 5678 9012 3456", []],
    // numbers written side by side, each one whole
    ["Tel. 044 668 18 00 079 555 12 34", [["phone", "044 668 18 00"], ["phone", "079 555 12 34"]]],
    ["+41 79 123 45 67 +41 21 345 67 89", [["phone", "+41 79 123 45 67"], ["phone", "+41 21 345 67 89"]]],
    ["+41 79 123 45 67 079 555 12 34 (privé)", [["phone", "+41 79 123 45 67"], ["phone", "079 555 12 34"]]],
    ["née le 03.04.1985 à Sion", [["birth", "03.04.1985"]]],
    ["Geboren am 3. März 1985", [["birth", "3. März 1985"]]],
    ["Rue du Lac 12, 1003 Lausanne", [["address", "Rue du Lac 12, 1003 Lausanne"]]],
    ["Bahnhofstrasse 5 8001 Zürich", [["address", "Bahnhofstrasse 5 8001 Zürich"]]],
    ["Rue du Lac 12\n1800 Vevey\nZurich, le 2025-01-15", [["address", "Rue du Lac 12\n1800 Vevey"], ["date", "2025-01-15"]]],
    ["Rue du Lac 12, 1800 Vevey IBAN CH93 0076 2011 6238 5295 7", [["address", "Rue du Lac 12, 1800 Vevey"], ["iban", "CH93 0076 2011 6238 5295 7"]]],
    ["Hauptgasse 3, 8640 Rapperswil SG", [["address", "Hauptgasse 3, 8640 Rapperswil SG"]]],
    ["Place de la Gare 2 1003 Lausanne", [["address", "Place de la Gare 2 1003 Lausanne"]]],
    ["The place of jurisdiction is the courts of Zurich.\n11. Final clause", []],
    ["la place est réservée aux visiteurs 12 fois", []],
    ["Lausanne, le 2025-01-15", [["date", "2025-01-15"]]],
  ])("%s", (text, expected) => {
    expect(kinds(text)).toEqual(expected);
  });

  it("keeps the first kind of two overlapping matches and sorts by position", () => {
    const found = findPersonalData("né le 01.02.1980, tél 021 345 67 89, AVS 756.1234.5678.97");
    expect(found.map((f) => f.kind)).toEqual(["birth", "phone", "avs"]);
    const birth = found[0];
    expect("né le 01.02.1980".slice(birth.start, birth.end)).toBe("01.02.1980");
  });
});

describe("personal data of a contract", () => {
  it("keeps addresses to their street and town lines and leaves a legal clause alone", () => {
    const found = pageFindings(0, contractGlyphs()).map((f) => [f.kind, f.value.replace(/\s+/g, " ")]);
    expect(found.filter(([kind]) => kind !== "date")).toEqual([
      ["address", "Seefeldstrasse 45, 8008 Zurich"],
      ["address", "Rue du Lac 12 1800 Vevey"],
      ["birth", "14.03.1978"],
      ["avs", "756.1234.5678.97"],
      ["address", "Rue du Lac 12, 1800 Vevey"],
      ["iban", "CH93 0076 2011 6238 5295 7"],
    ]);
  });
});

describe("redaction zones of findings", () => {
  it("gives one zone per line of a finding, one point larger on each side", () => {
    const found = pageFindings(4, glyphs("IBAN CH93 0076 2011\n6238 5295 7 fin"));
    expect(found).toHaveLength(1);
    expect(found[0]).toMatchObject({ kind: "iban", page: 4 });
    const zones = piiZones(found, "erase");
    expect(zones).toHaveLength(2);
    expect(zones[0]).toMatchObject({ k: "rd", page: 4, x: 75, y: 99, h: 12, mode: "erase" });
  });

  it("finds nothing in a page without text", () => {
    expect(pageFindings(0, [])).toEqual([]);
  });
});
