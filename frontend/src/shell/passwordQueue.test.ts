import { describe, expect, it } from "vitest";
import type { ErrorRecord } from "../messages/messages";
import { queuedPassword, withoutPassword } from "./passwordQueue";

const ask = (name: string | undefined, code = "password_required"): ErrorRecord => ({ code, message: "", ...(name === undefined ? {} : { name }) });

describe("protected files wait for their password in turn", () => {
  it("queues files in arrival order; a file asked again keeps its turn with the newest code", () => {
    let queue = [ask("a.pdf"), ask("b.pdf"), ask("c.pdf")].reduce(queuedPassword, [] as ErrorRecord[]);
    expect(queue.map((e) => e.name)).toEqual(["a.pdf", "b.pdf", "c.pdf"]);
    queue = queuedPassword(queue, ask("a.pdf", "bad_password"));
    expect(queue.map((e) => [e.name, e.code])).toEqual([
      ["a.pdf", "bad_password"],
      ["b.pdf", "password_required"],
      ["c.pdf", "password_required"],
    ]);
  });

  it("an opened or cancelled file leaves the queue and the next one is asked; others stay", () => {
    const queue = [ask("a.pdf"), ask("b.pdf")];
    expect(withoutPassword(queue, "a.pdf").map((e) => e.name)).toEqual(["b.pdf"]);
    expect(withoutPassword(queue, "b.pdf").map((e) => e.name)).toEqual(["a.pdf"]);
    expect(withoutPassword(queue, "other.pdf")).toEqual(queue);
    expect(withoutPassword(withoutPassword(queue, "a.pdf"), "b.pdf")).toEqual([]);
  });

  it("unnamed questions (no file name known) each take a place and leave from the front", () => {
    const queue = queuedPassword(queuedPassword([], ask(undefined)), ask(undefined));
    expect(queue).toHaveLength(2);
    expect(withoutPassword(queue, undefined)).toHaveLength(1);
  });
});
