import { expect, test } from "vitest";
import source from "./commands.ts?raw";
import { commandNames } from "./commands";

// The command list comes from the application's command table; every command
// in it has its one wrapper here, and no wrapper calls a name outside it.
test("one wrapper per command of the application's table", () => {
  const called = [...source.matchAll(/invoke(?:Bytes)?(?:<[^(]*>)?\(\s*"([a-z_]+)"/g)].map((match) => match[1]);
  expect([...called].sort()).toEqual([...commandNames].sort());
  expect(new Set(called).size).toBe(called.length);
});
