import { describe, expect, test } from "vitest";
import { outlineRows } from "./outline";

const entry = (title: string, level: number) => ({ title, level, page: 0 });
const items = [entry("A", 0), entry("A.1", 1), entry("A.1.a", 2), entry("A.2", 1), entry("B", 0), entry("B.1", 1), entry("C", 0)];

describe("contents levels", () => {
  test.each([
    ["all open", [], ["A+", "A.1+", "A.1.a", "A.2", "B+", "B.1", "C"]],
    ["A closed", [0], ["A+", "B+", "B.1", "C"]],
    ["A.1 closed", [1], ["A+", "A.1+", "A.2", "B+", "B.1", "C"]],
    ["A.1 and B closed", [1, 4], ["A+", "A.1+", "A.2", "B+", "C"]],
    ["a leaf marked closed changes nothing", [6, 2], ["A+", "A.1+", "A.1.a", "A.2", "B+", "B.1", "C"]],
  ])("%s", (_, closed, shown) => {
    expect(outlineRows(items, new Set(closed)).map((row) => row.item.title + (row.hasChildren ? "+" : ""))).toEqual(shown);
  });
});
