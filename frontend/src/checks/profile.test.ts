import { describe, expect, it } from "vitest";
import type { FormField } from "../app/types";
import { findFlatBlanks, labelNearField, matchFormFields, matchProfileLabel, normalizeLabel, parseProfile, profileValue, proposalEdits, valueNow, type Profile, type Proposal } from "./profile";
import { glyphs } from "./sampleGlyphs";

const profile: Profile = { firstName: "Zoé", lastName: "Muster", street: "Rue du Lac", number: "12", postcode: "1003", town: "Lausanne", avs: "756.1234.5678.97" };
const now = new Date(2025, 0, 5);

describe("labels", () => {
  it.each([
    ["NPA/Localité", "npa localite"],
    ["streetNumber", "street number"],
    ["Straße und Nr.:", "strasse und nr"],
    ["  N° AVS  ", "n° avs"],
  ])("normalises %s", (label, normal) => {
    expect(normalizeLabel(label)).toBe(normal);
  });

  it.each([
    ["NPA/Localité", false, "postTown"],
    ["PLZ / Ort", false, "postTown"],
    ["CAP e località", false, "postTown"],
    ["Vorname", false, "firstName"],
    ["Nome e cognome", false, "fullName"],
    ["Your date of birth", false, "birth"],
    ["Numéro AVS de l'assuré", false, "avs"],
    ["Lieu et date", false, "placeDate"],
    ["No", true, "number"],
    ["Nom", true, "lastName"],
    ["Cp", true, "postcode"],
    ["Zip of the sender", false, null],
    ["x".repeat(81), false, null],
    ["", false, null],
  ])("%s matches %s", (label, exactOnly, target) => {
    expect(matchProfileLabel(label, exactOnly as boolean)).toBe(target);
  });

  it("reads the profile leniently and fills the composite targets", () => {
    expect(parseProfile('{"firstName":"A","lastName":5,"town":"' + "x".repeat(201) + '"}')).toEqual({ firstName: "A" });
    expect(parseProfile("not json")).toEqual({});
    expect(profileValue("fullName", profile, false)).toBe("Zoé Muster");
    expect(profileValue("streetFull", profile, false)).toBe("Rue du Lac 12");
    expect(profileValue("street", profile, true)).toBe("Rue du Lac");
    expect(profileValue("placeDate", profile, false, now)).toBe("Lausanne, 05.01.2025");
    expect(profileValue("today", {}, false, now)).toBe("05.01.2025");
    expect(profileValue("iban", profile, false)).toBe("");
  });
});

const field = (name: string, x: number, y: number, value = ""): FormField => ({ oid: [name.length, 0], page: 0, name, kind: "text", value, x, y, w: 120, h: 14, on: "", options: [] }) as unknown as FormField;

describe("form fields", () => {
  it("fills the street alone when the form has its own house number field", () => {
    const chars = [...glyphs("Rue", 20, 102), ...glyphs("N°", 20, 132)];
    const fields = [field("f1", 60, 100), field("f2", 60, 130)];
    expect(labelNearField(fields[0], chars)).toBe("Rue");
    expect(matchFormFields(fields, new Map([[0, chars]]), profile, now).map((p) => [p.key, p.want, p.value])).toEqual([
      ["2.0", "street", "Rue du Lac"],
      ["2.0", "number", "12"],
    ]);
    const single = matchFormFields([field("f1", 60, 100)], new Map([[0, glyphs("Adresse :", 10, 102)]]), profile, now);
    expect(single.map((p) => p.value)).toEqual(["Rue du Lac 12"]);
  });

  it("falls back on the field's name and skips other kinds", () => {
    const fields = [field("form1[0].vorname[0]", 300, 300), { ...field("check", 300, 400), kind: "check" } as FormField];
    expect(matchFormFields(fields, new Map(), profile, now).map((p) => [p.label, p.value])).toEqual([["vorname", "Zoé"]]);
  });
});

describe("printed blanks", () => {
  it("proposes a label with a colon and underscores, not one that has a value", () => {
    const chars = glyphs("Nom : Dupont\nPrénom : ________\nNPA/Localité ......", 50, 100, 10);
    const found = findFlatBlanks(1, chars, profile, now);
    expect(found.map((p) => [p.label, p.want, p.value])).toEqual([
      ["Prénom", "firstName", "Zoé"],
      ["NPA/Localité", "postTown", "1003 Lausanne"],
    ]);
    const colon = chars[chars.findIndex((c, i) => c.c === ":" && i > 10)];
    expect(found[0].ann).toMatchObject({ k: "tx", page: 1, x: colon.x + colon.w + 4, y: colon.y + 8.2, text: "Zoé", size: 8.5 });
    expect(found[0].key).toMatch(/^flat:1:\d+$/);
  });

  // The gap before the second label is wide: empty, or holding one space as a page's text often does.
  const twoBlanks = glyphs("Nom: ________   Prénom: ________", 50, 100, 10);
  const second = twoBlanks.findIndex((c) => c.c === "P");
  const spaced = [...twoBlanks.slice(0, second), { c: " ", x: twoBlanks[second - 1].x + 5, y: 100, w: 3, h: 10 }, ...twoBlanks.slice(second)];
  // Written as one string: its spaces are glyphs, and a run of them comes as one, before a gap narrower than a wide one.
  const narrow = glyphs("Nom: ________  Prénom: ________");
  const spaceAfter = (c: string, nth: number) => {
    const at = narrow.filter((g) => g.c === c)[nth];
    return { c: " ", x: at.x + at.w, y: at.y, w: 3, h: at.h };
  };
  const oneString = [...narrow, spaceAfter(":", 0), spaceAfter("_", 7)].sort((a, b) => a.x - b.x);
  it.each([
    ["an empty wide gap", twoBlanks],
    ["a wide gap holding one space", spaced],
    ["a run of spaces written in one string", oneString],
  ])("proposes both blanks of a line across %s", (_, chars) => {
    const found = findFlatBlanks(0, chars, profile, now);
    expect(found.map((p) => [p.label, p.value])).toEqual([
      ["Nom", "Muster"],
      ["Prénom", "Zoé"],
    ]);
    const colon = chars.filter((c) => c.c === ":").pop()!;
    expect(found[1].ann).toMatchObject({ x: colon.x + colon.w + 4 });
  });
});

describe("applying proposals", () => {
  const formField = { value: "old" } as FormField;
  const text = { k: "tx", page: 0, text: "Zoé" } as unknown as Proposal["ann"];
  const proposal = (key: string, value: string, extra: Partial<Proposal>) => ({ key, page: 0, label: key, want: "firstName", value, ...extra }) as Proposal;
  const inField = proposal("3.0", "Zoé", { field: formField });
  const onBlank = proposal("flat:0:4", "Zoé", { ann: text });

  it("sets form fields by key and writes texts on printed blanks", () => {
    expect(proposalEdits([inField, onBlank])).toEqual({ values: { "3.0": "Zoé" }, anns: [text] });
    expect(proposalEdits([])).toEqual({ values: {}, anns: [] });
  });

  it("tells what a field holds now, typed values first, and nothing for a blank", () => {
    expect(valueNow(inField, {})).toBe("old");
    expect(valueNow(inField, { "3.0": "typed" })).toBe("typed");
    expect(valueNow(onBlank, { "flat:0:4": "x" })).toBe("");
  });
});
