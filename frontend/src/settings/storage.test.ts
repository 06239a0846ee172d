import { afterEach, describe, expect, test, vi } from "vitest";
import {
  addStamp,
  parseFlag,
  parseLastPages,
  parseProfile,
  parseQrCreditor,
  parseStamps,
  parseTheme,
  parseUpdateCheck,
  readStored,
  rememberPage,
  removeStored,
  resumePage,
  writeStored,
} from "./storage";

describe("unavailable storage", () => {
  afterEach(() => vi.unstubAllGlobals());

  test("reads count as absent and writes are ignored", () => {
    const throwing = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("quota");
      },
      removeItem: () => {
        throw new Error("denied");
      },
    };
    vi.stubGlobal("localStorage", throwing);
    expect(readStored("lang")).toBeNull();
    expect(() => writeStored("lang", "fr")).not.toThrow();
    expect(() => removeStored("lang")).not.toThrow();
  });

  test("no storage at all", () => {
    vi.stubGlobal("localStorage", undefined);
    expect(readStored("theme")).toBeNull();
    expect(() => writeStored("theme", "nuit")).not.toThrow();
  });
});

test.each([
  ["jour", "jour"],
  ["nuit", "nuit"],
  ["sepia", "sepia"],
  ["auto", "auto"],
  ["Nuit", "auto"],
  ["dark", "auto"],
  [null, "auto"],
] as const)("theme %s", (stored, expected) => {
  expect(parseTheme(stored)).toBe(expected);
});

test.each([
  ["on", "on"],
  ["off", "off"],
  ["true", null],
  ["", null],
  [null, null],
] as const)("updateCheck %s", (stored, expected) => {
  expect(parseUpdateCheck(stored)).toBe(expected);
});

test.each([
  ["1", true],
  ["0", false],
  ["true", false],
  [null, false],
] as const)("flag %s", (stored, expected) => {
  expect(parseFlag(stored)).toBe(expected);
});

describe("stamps", () => {
  const valid = (n: number) => Array.from({ length: n }, (_, i) => ({ text: `S${i}`, tone: "ok" }));

  test.each([
    ["not JSON", "{oops", []],
    ["an object", '{"text":"A","tone":"ok"}', []],
    ["null", "null", []],
    ["absent", null, []],
    [
      "bad entries skipped",
      JSON.stringify([
        { text: "ok", tone: "ok" },
        { text: "x".repeat(25), tone: "ok" },
        { text: "t", tone: "y".repeat(17) },
        { text: 3, tone: "ok" },
        null,
        ["a", "ok"],
        { text: "x".repeat(24), tone: "y".repeat(16) },
      ]),
      [
        { text: "ok", tone: "ok" },
        { text: "x".repeat(24), tone: "y".repeat(16) },
      ],
    ],
  ])("%s", (_, stored, expected) => {
    expect(parseStamps(stored as string | null)).toEqual(expected);
  });

  test("25 valid entries load their first 20; a new stamp keeps the last 20 of 21", () => {
    const loaded = parseStamps(JSON.stringify(valid(25)));
    expect(loaded).toEqual(valid(20));
    const after = addStamp(loaded, { text: "new", tone: "info" });
    expect(after).toHaveLength(20);
    expect(after[0].text).toBe("S1");
    expect(after[19]).toEqual({ text: "new", tone: "info" });
  });
});

test("profile keeps only its text fields of at most 200 characters", () => {
  const stored = JSON.stringify({
    firstName: "Anna",
    lastName: "x".repeat(201),
    town: 12,
    email: "a@b.ch",
    unknown: "dropped",
    __proto__: "x",
  });
  expect(parseProfile(stored)).toEqual({ firstName: "Anna", email: "a@b.ch" });
  expect(parseProfile("[1,2]")).toEqual({});
  expect(parseProfile("garbage")).toEqual({});
});

describe("remembered creditor", () => {
  test("fields cut to their limits, country defaults to CH", () => {
    const stored = JSON.stringify({
      iban: "CH".padEnd(50, "9"),
      creditor: { name: "n".repeat(90), street: 5, town: "Bern", country: "" },
    });
    expect(parseQrCreditor(stored)).toEqual({
      iban: "CH".padEnd(40, "9"),
      creditor: { kind: "S", name: "n".repeat(80), street: "", number: "", postcode: "", town: "Bern", country: "CH" },
    });
  });

  test.each([
    ["no creditor", '{"iban":"CH1"}'],
    ["iban not text", '{"iban":1,"creditor":{}}'],
    ["creditor a list", '{"iban":"CH1","creditor":[]}'],
    ["not JSON", "{"],
    ["absent", null],
  ])("%s gives nothing", (_, stored) => {
    expect(parseQrCreditor(stored)).toBeNull();
  });
});

describe("last pages", () => {
  test("non-integer entries are dropped, a foreign value is empty", () => {
    expect(parseLastPages('{"a":3,"b":"4","c":1.5,"d":null,"e":0}')).toEqual({ a: 3, e: 0 });
    expect(parseLastPages("[3]")).toEqual({});
    expect(parseLastPages("7")).toEqual({});
    expect(parseLastPages(null)).toEqual({});
  });

  test.each([
    [{ a: 3 }, "a", 10, 3],
    [{ a: 10 }, "a", 10, 0],
    [{ a: -2 }, "a", 10, 0],
    [{}, "a", 10, 0],
    // inherited names are not entries
    [{}, "constructor", 10, 0],
  ])("resume %j %s in %d pages", (pages, hash, count, expected) => {
    expect(resumePage(pages, hash, count)).toBe(expected);
  });

  test("an entry moves to the end, page 0 removes it, the oldest beyond 200 go", () => {
    expect(Object.entries(rememberPage({ a: 1, b: 2 }, "a", 5))).toEqual([
      ["b", 2],
      ["a", 5],
    ]);
    expect(rememberPage({ a: 1, b: 2 }, "a", 0)).toEqual({ b: 2 });
    const full = Object.fromEntries(Array.from({ length: 200 }, (_, i) => [`h${i}`, 1]));
    const after = rememberPage(full, "new", 4);
    expect(Object.keys(after)).toHaveLength(200);
    expect(after.h0).toBeUndefined();
    expect(Object.keys(after).at(-1)).toBe("new");
  });
});
