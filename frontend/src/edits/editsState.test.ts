import { describe, expect, test } from "vitest";
import type { Ann } from "../app/types";
import { editsReducer, initialEditsState, type EditsState } from "./editsState";
import { appendAnns, noEdits } from "./pending";

const note = (text: string) => ({ k: "nt", page: 0, x: 0, y: 0, text }) as unknown as Ann;
const taken = { page: 0, sub: "Square", x: 1, y: 2, w: 3, h: 4 };

describe("editsReducer", () => {
  const add = (state: EditsState, ann: Ann, at: number) => editsReducer(state, { type: "change", f: appendAnns(ann), at });

  test("a save in place keeps pending only what changed while it ran, in a fresh history", () => {
    const a = note("a");
    const b = note("b");
    const sending = add(initialEditsState, a, 1);
    const sent = sending.history.current;
    const during = { ...add(sending, b, 5000), takeUp: { edits: sent, mod: false }, replaced: [taken] };
    const saved = editsReducer(during, { type: "saved", sent });
    expect(saved.history.current.anns).toEqual([b]);
    expect(saved.history.past).toEqual([]);
    expect(saved.takeUp).toBeNull();
    expect(saved.replaced).toEqual([]);
  });

  test("a reload drops the history and the take-up, not the guards; the change keeps what the edits stood in for, its undo gives it back", () => {
    const state = { ...add(initialEditsState, note("a"), 1), takeUp: { edits: noEdits, mod: true }, replaced: [taken], saving: true };
    const moved = editsReducer(state, { type: "reloaded", step: { kind: "move" }, summary: { modified: true } });
    expect(moved).toEqual({ ...initialEditsState, saving: true, applied: { done: [{ kind: "move", replaced: [taken] }], undone: [] } });
    const undo = { undo: true, redo: true } as const;
    expect(editsReducer(moved, { type: "reloaded", step: undo, summary: { modified: true, redo: true } }).replaced).toEqual([taken]);
    // Back to the file itself, which still holds the annotation.
    expect(editsReducer(moved, { type: "reloaded", step: undo, summary: { modified: false, redo: true } }).replaced).toEqual([]);
  });

  test("a change that changes nothing keeps the state itself, so nothing renders", () => {
    expect(editsReducer(initialEditsState, { type: "change", f: (edits) => edits, at: 1 })).toBe(initialEditsState);
  });
});
