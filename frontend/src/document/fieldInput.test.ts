import { expect, test } from "vitest";
import type { FormField } from "../app/types";
import { fieldMaxLength, isTicked } from "./PageView";

test("a check box is ticked only where the value is its own on-state", () => {
  const box = (on: string) => ({ kind: "check", on }) as FormField;
  const cases: [string, string, boolean][] = [
    ["Yes", "Yes", true],
    ["A", "B", false],
    ["A", "Off", false],
    ["A", "", false],
    ["", "Yes", true],
  ];
  for (const [on, value, ticked] of cases) expect(isTicked(box(on), value), `${on} ${value}`).toBe(ticked);
});

test("a text field takes no more characters than its MaxLen, and never more than a save keeps", () => {
  const field = (max_len: number) => ({ kind: "text", max_len }) as FormField;
  const cases: [number, number][] = [
    [0, 2000],
    [6, 6],
    [2000, 2000],
    [50000, 2000],
  ];
  for (const [maxLen, taken] of cases) expect(fieldMaxLength(field(maxLen)), `${maxLen}`).toBe(taken);
});
