import { describe, expect, it } from "vitest";
import type { Ann } from "../app/types";
import { defaultScale, type MeasureScale } from "../document/ribbon";
import type { Pt } from "./geometry";
import { calibrated, distinctPoints, measureLabel, measureTotals, measurement, paperToReal, snap45 } from "./measure";

const scale = (s: Partial<MeasureScale>): MeasureScale => ({ ...defaultScale, ...s });
const square = (side: number): Pt[] => [
  [0, 0],
  [side, 0],
  [side, side],
  [0, side],
];

describe("measureLabel", () => {
  it.each([
    ["72 pt in English", "dist", [[0, 0], [72, 0]], defaultScale, "en", "2.5 cm", [40, -6]],
    ["72 pt in French", "dist", [[0, 0], [72, 0]], defaultScale, "fr", "2,5 cm", [40, -6]],
    ["a square inch at 1 cm = 2 m, 0 decimals", "area", square(72), scale({ real: 2, realU: "m", dec: 0 }), "en", "26 m²", [16, 32]],
    ["a right angle whatever dec", "angle", [[10, 0], [0, 0], [0, 10]], scale({ dec: 3 }), "en", "90.0°", [8, -8]],
    ["a perimeter, not closed", "perim", [[0, 0], [72, 0], [72, 72]], scale({ dec: 2 }), "en", "5.08 cm", [78, 68]],
    ["inches to feet", "dist", [[0, 0], [0, 144]], scale({ paperU: "in", realU: "ft", real: 10, dec: 0 }), "en", "20 ft", [4, 66]],
    ["thousands in French use a no-break space", "dist", [[0, 0], [72, 0]], scale({ real: 1000, realU: "m" }), "fr", "2\u00a0540,0 m", [40, -6]],
  ] as const)("%s", (_, kind, pts, s, lang, text, at) => {
    expect(measureLabel(kind, pts as unknown as Pt[], s, lang)).toEqual({ text, at });
  });

  it.each([
    ["a distance of 2 points or less", "dist", [[0, 0], [2, 0]]],
    ["a distance of three points", "dist", [[0, 0], [5, 0], [9, 0]]],
    ["a perimeter of one point", "perim", [[0, 0]]],
    ["an area of two points", "area", [[0, 0], [5, 5]]],
    ["an angle of two points", "angle", [[0, 0], [5, 5]]],
  ] as const)("nothing for %s", (_, kind, pts) => {
    expect(measureLabel(kind, pts as unknown as Pt[], defaultScale, "en")).toBeNull();
  });

  it("reads 0° when a direction has no length", () => {
    expect(measureLabel("angle", [[0, 0], [0, 0], [5, 5]], defaultScale, "en")?.text).toBe("0.0°");
  });
});

describe("measurement records and totals", () => {
  it("rounds points, carries value and unit, and falls back to the first point without a label", () => {
    const me = measurement(2, "area", square(72.004), scale({ realU: "m", real: 2 }), "#1a59d9", "en");
    expect(me).toMatchObject({ k: "me", page: 2, kind: "area", label: "25.8 m²", color: "#1a59d9", unit: "m²" });
    expect(me.pts[1]).toEqual([72, 0]);
    expect(me.val).toBeCloseTo(25.8064, 3);
    const short = measurement(0, "dist", [[5, 6], [6, 6]], defaultScale, "#000000", "en");
    expect(short).toMatchObject({ label: "", lx: 5, ly: 6, unit: "cm" });
  });

  it("groups by kind and unit in the order distance, perimeter, area, without angles", () => {
    const cm = scale({});
    const anns = [
      measurement(0, "area", square(72), cm, "", "en"),
      measurement(0, "dist", [[0, 0], [72, 0]], cm, "", "en"),
      measurement(0, "angle", [[1, 0], [0, 0], [0, 1]], cm, "", "en"),
      measurement(0, "dist", [[0, 0], [0, 36]], cm, "", "en"),
      measurement(0, "dist", [[0, 0], [72, 0]], scale({ realU: "m" }), "", "en"),
      { k: "me", page: 0, kind: "perim", pts: [[0, 0], [72, 0]], label: "", lx: 0, ly: 0, color: "" } as unknown as Ann,
    ];
    const totals = measureTotals(anns, scale({ real: 2 }));
    expect(totals.map((g) => [g.kind, g.unit, g.count])).toEqual([
      ["dist", "cm", 2],
      ["dist", "m", 1],
      ["perim", "cm", 1],
      ["area", "cm²", 1],
    ]);
    expect(totals[0].sum).toBeCloseTo(3.81, 5);
    // a record without a value is measured again with the current scale
    expect(totals[2].sum).toBeCloseTo(5.08, 5);
    expect(measureTotals([anns[2]], cm)).toEqual([]);
  });
});

describe("scale helpers", () => {
  it("converts through both units", () => {
    expect(paperToReal(72, scale({ paperU: "in", real: 3, realU: "km" }))).toBe(3);
    expect(paperToReal(864, scale({ paperU: "ft", paper: 2, real: 1 }))).toBe(0.5);
  });

  it("calibrates a line of known length onto 1 cm of paper", () => {
    const s = calibrated(144, 10, "m", scale({ dec: 2 }));
    expect(s).toMatchObject({ paper: 1, paperU: "cm", realU: "m", dec: 2 });
    expect(paperToReal(144, s)).toBeCloseTo(10, 10);
  });

  it.each([
    [[10, 0], [10, 0]],
    [
      [10, 9],
      [9.51, 9.51],
    ],
    [[1, -10], [0, -10.05]],
  ] as [Pt, Pt][])("snap45 of %j", (p, expected) => {
    const [x, y] = snap45([0, 0], p);
    expect(x).toBeCloseTo(expected[0], 2);
    expect(y).toBeCloseTo(expected[1], 2);
  });

  it("drops clicks not more than 1 point from the one before", () => {
    expect(
      distinctPoints([
        [0, 0],
        [0.5, 0.5],
        [10, 0],
        [10, 1],
        [0, 0],
      ]),
    ).toEqual([
      [0, 0],
      [10, 0],
      [0, 0],
    ]);
  });
});
