import { describe, expect, it } from "vitest";
import { findPersonalData, pageFindings, piiZones } from "./pii";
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
    ["née le 03.04.1985 à Sion", [["birth", "03.04.1985"]]],
    ["Geboren am 3. März 1985", [["birth", "3. März 1985"]]],
    ["Rue du Lac 12, 1003 Lausanne", [["address", "Rue du Lac 12, 1003 Lausanne"]]],
    ["Bahnhofstrasse 5 8001 Zürich", [["address", "Bahnhofstrasse 5 8001 Zürich"]]],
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
