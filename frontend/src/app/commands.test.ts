import { expect, test } from "vitest";
import source from "./commands.ts?raw";
import { commandNames, convertFile, pageOp, qrbillAdd } from "./commands";
import { invoke, invokeBytes } from "../ipc";
import type { Bill } from "./types";

// The command list comes from the application's command table; every command
// in it has its one wrapper here, and no wrapper calls a name outside it.
test("one wrapper per command of the application's table", () => {
  const called = [...source.matchAll(/invoke(?:Bytes)?(?:<[^(]*>)?\(\s*"([a-z_]+)"/g)].map((match) => match[1]);
  expect([...called].sort()).toEqual([...commandNames].sort());
  expect(new Set(called).size).toBe(called.length);
});

// The type check (tsc runs over the tests too) refuses each of these calls:
// an unused expectation of an error fails it as well.
test("a wrong name, argument, choice or reply kind does not type-check", () => {
  const refused = [
    // @ts-expect-error not a command of the table
    () => invoke("open_pfd"),
    // @ts-expect-error a command with a raw reply is no JSON command
    () => invoke("render_page", { docId: 1, index: 0, widthPx: 100, req: 1 }),
    // @ts-expect-error a JSON command has no raw reply
    () => invokeBytes("outline", { docId: 1 }),
    // @ts-expect-error a required argument left out
    () => invoke("close_pdf"),
    // @ts-expect-error not a page operation
    () => pageOp(1, "spin", [], 0, []),
    // @ts-expect-error not a kind of conversion
    () => convertFile(1, "odt", "fr"),
    // @ts-expect-error not a place of the bill
    () => qrbillAdd(1, {} as Bill, "fr", "top", 0),
  ];
  expect(refused).toHaveLength(7);
});
