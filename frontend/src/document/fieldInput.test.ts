import { expect, test } from "vitest";
import type { FormField } from "../app/types";
import { isTicked } from "./PageView";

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
