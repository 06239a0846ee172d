import { expect, test } from "vitest";
import { nextApplied, noApplied, type AppliedKind, type AppliedStep } from "./applied";

// Each row: the steps the application's replies made, with the flags each
// reply carried, and what the view then knows the working copy holds.
test.each<[string, [AppliedStep, { modified: boolean; redo?: boolean }][], { done: AppliedKind[]; undone: AppliedKind[] }]>([
  ["two changes", [[{ kind: "move" }, { modified: true }], [{ kind: "numbers" }, { modified: true }]], { done: ["move", "numbers"], undone: [] }],
  [
    "an undo keeps the change for its redo",
    [[{ kind: "move" }, { modified: true }], [{ kind: "numbers" }, { modified: true }], [{ undo: true, redo: true }, { modified: true, redo: true }]],
    { done: ["move"], undone: ["numbers"] },
  ],
  [
    "the redo brings it back",
    [[{ kind: "move" }, { modified: true }], [{ undo: true, redo: true }, { modified: false, redo: true }], [{ redo: true }, { modified: true }]],
    { done: ["move"], undone: [] },
  ],
  [
    "a new change ends what could be redone",
    [[{ kind: "move" }, { modified: true }], [{ undo: true, redo: true }, { modified: false, redo: true }], [{ kind: "rotate" }, { modified: true }]],
    { done: ["rotate"], undone: [] },
  ],
  // Leaving a take-up is no step to redo, and the application drops its redo states.
  [
    "a take-up left",
    [[{ kind: "move" }, { modified: true }], [{ undo: true, redo: true }, { modified: false, redo: true }], [{ kind: "takeup" }, { modified: true }], [{ undo: true, redo: false }, { modified: false }]],
    { done: [], undone: [] },
  ],
  // Written over its own file: nothing is beyond the file any more.
  ["protected in place", [[{ kind: "edits" }, { modified: true }], [null, { modified: false }]], { done: [], undone: [] }],
])("%s", (_, replies, expected) => {
  let steps = noApplied;
  for (const [step, summary] of replies) steps = nextApplied(steps, step, summary);
  expect({ done: steps.done.map((change) => change.kind), undone: steps.undone.map((change) => change.kind) }).toEqual(expected);
});

