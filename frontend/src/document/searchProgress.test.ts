import { describe, expect, test } from "vitest";
import { isSearchProgress, totalProgress, withProgress, type SearchProgressEvent } from "./searchProgress";

const event = (req: number, done: number, total: number): SearchProgressEvent => ({ command: "search_text", req, docId: 1, done, total });

describe("search progress", () => {
  test.each([
    [{ command: "search_text", req: 7, docId: 3, done: 400, total: 2415 }, true],
    [{ command: "search_folder", req: 8, done: 12, total: 50 }, true],
    [{ command: "render_page", req: 8, done: 1, total: 2 }, false],
    [{ command: "search_text", req: "7", done: 1, total: 2 }, false],
    [null, false],
  ])("%j is an event: %s", (value, expected) => {
    expect(isSearchProgress(value)).toBe(expected);
  });

  test("only the running searches count, summed over the document and its partner", () => {
    let seen = new Map();
    expect(withProgress(seen, [7, 8], event(6, 10, 20))).toBeNull();
    seen = withProgress(seen, [7, 8], event(7, 400, 2415))!;
    expect(totalProgress(seen)).toEqual({ done: 400, total: 2415 });
    seen = withProgress(seen, [7, 8], event(8, 5, 10))!;
    seen = withProgress(seen, [7, 8], event(7, 2415, 2415))!;
    expect(totalProgress(seen)).toEqual({ done: 2420, total: 2425 });
    expect(totalProgress(new Map())).toBeNull();
  });
});
