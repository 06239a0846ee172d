import { describe, expect, it } from "vitest";
import type { Ch } from "../app/types";
import { cropMargins, redactPlaces, stampList, stampOf, type RedactPlace } from "./extras";

describe("stamps", () => {
  const list = stampList([{ text: "Paid {date} {date}", tone: "#123456" }], (key) => ({ st_approved: "Approved" })[key as string] ?? key);
  it.each([
    [0, { text: "APPROVED", tone: "ok" }],
    [3, { text: "ST_CONFIDENTIAL", tone: "no" }],
    [4, { text: "PAID 14/12/2026 {DATE}", tone: "#123456" }],
    [9, { text: "APPROVED", tone: "ok" }],
    [-1, { text: "APPROVED", tone: "ok" }],
  ])("index %d", (index, expected) => {
    expect(stampOf(list, index, "14/12/2026")).toEqual(expected);
  });
});

describe("redactPlaces", () => {
  const word = (text: string, x: number, y: number): Ch[] => [...text].map((c, i) => ({ c, x: x + i * 6, y, w: 6, h: 10 }));
  const zones = (places: RedactPlace[]) => places.flatMap((place) => place.zones);
  it("marks each occurrence, case folded, one point larger, without overlaps, with the words around it", () => {
    const chars = [...word("Nom: Dupont", 10, 20), ...word("dupontdupont", 10, 40)];
    const places = redactPlaces(chars, "dupont", 2, "erase");
    expect(zones(places)).toEqual([
      { k: "rd", page: 2, x: 39, y: 19, w: 38, h: 12, mode: "erase" },
      // Side by side, each stops where the other's letters start.
      { k: "rd", page: 2, x: 9, y: 39, w: 37, h: 12, mode: "erase" },
      { k: "rd", page: 2, x: 46, y: 39, w: 37, h: 12, mode: "erase" },
    ]);
    expect(places.map((place) => [place.page, place.y, place.text, place.hit])).toEqual([
      [2, 19, "Nom: Dupont dupontdupont", [5, 11]],
      [2, 39, "Nom: Dupont dupontdupont", [12, 18]],
      [2, 39, "Nom: Dupont dupontdupont", [18, 24]],
    ]);
    expect(redactPlaces(chars, "absent", 0, "black")).toEqual([]);
  });

  it("gives an occurrence across two lines one place with a zone per line, and cuts long context", () => {
    const chars = [...word("a".repeat(40) + " Jean ", 0, 20), ...word("Dupont " + "b".repeat(40), 0, 40)];
    const [place, ...others] = redactPlaces(chars, "jean dupont", 0, "black");
    expect(others).toEqual([]);
    expect(place.zones).toHaveLength(2);
    expect(place.text).toBe(`…${"a".repeat(23)} Jean Dupont ${"b".repeat(23)}…`);
    // The list shows the occurrence itself between its context.
    expect(place.text.slice(...place.hit)).toBe("Jean Dupont");
    // Wrapped with no space left at the line's end, on single-spaced lines: each zone stays in its line.
    const tight = [...word("IBAN DE89 3704", 0, 20), ...word("0440 0532 00", 0, 30.5), ...word("next line", 0, 41)];
    expect(zones(redactPlaces(tight, "de89 3704 0440", 0, "black"))).toEqual([
      { k: "rd", page: 0, x: 29, y: 19, w: 56, h: 11.5, mode: "black" },
      { k: "rd", page: 0, x: -1, y: 30, w: 26, h: 11, mode: "black" },
    ]);
  });

  it("lists a word broken after a soft hyphen as the page shows it", () => {
    const chars = [...word("Ms Whitcombe\u00ad", 0, 20), ...word("Hollis signed", 0, 40)];
    const [place] = redactPlaces(chars, "whitcombe-hollis", 0, "black");
    expect(place.zones).toHaveLength(2);
    expect(place.text).toBe("Ms Whitcombe-Hollis signed");
    expect(place.text.slice(...place.hit)).toBe("Whitcombe-Hollis");
  });

  it("marks every occurrence of a page, beyond the hits a page shows", () => {
    const lines = Array.from({ length: 600 }, (_, i) => word("x dupont", 10, i * 12)).flat();
    expect(zones(redactPlaces(lines, "dupont", 0, "black"))).toHaveLength(600);
  });
});

describe("cropMargins", () => {
  it.each([
    [[50, 60, 495, 720], [50, 62, 50, 60]],
    [[-10, -5, 700, 900], [0, 0, 0, 0]],
  ] as [[number, number, number, number], number[]][])("zone %j", (box, expected) => {
    expect(cropMargins(box, 595, 842)).toEqual(expected);
  });
});
