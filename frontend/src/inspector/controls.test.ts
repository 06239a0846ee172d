import { expect, test } from "vitest";
import { sliderText } from "./controls";
import { parseScaleValue } from "./Inspector";

test.each<[string, number | null]>([
  ["2,5", 2.5],
  [" 12.25 ", 12.25],
  ["0", null],
  ["-3", null],
  ["abc", null],
  ["", null],
  ["999999999", 999999999],
  ["1000000000", null],
])("a scale value typed as %j is taken as %s", (text, value) => {
  expect(parseScaleValue(text)).toBe(value);
});

test.each<[number, boolean, string, string]>([
  [0.35, true, "", "35 %"],
  [1, true, "", "100 %"],
  [2.5, false, "pt", "2.5 pt"],
])("slider value %s reads %s", (value, percent, unit, text) => {
  expect(sliderText(value, percent, unit)).toBe(text);
});
