import { describe, expect, test } from "vitest";
import { changeTime, dirtyFlag, emptyHistory, historyChange, historyLimit, historyRedo, historyUndo, historyWith, undoChoice, type History } from "./history";
import { appendAnns, moveAnn, noEdits, setFieldValue, type PendingEdits } from "./pending";

const pen = { k: "pen" as const, page: 0, pts: [[10, 10]], color: "#111111", width: 2, opacity: 1 };
const start: PendingEdits = appendAnns(pen)(noEdits);

// Runs changes at the given times; each entry: [time in ms, change, key].
function run(steps: [number, (edits: PendingEdits) => PendingEdits, string | undefined][]): History {
  let history: History = { ...emptyHistory, current: start };
  for (const [at, change, key] of steps) history = historyChange(history, change(history.current), key, at);
  return history;
}

describe("history steps", () => {
  const drag = (times: number[]) => times.map((at): [number, (e: PendingEdits) => PendingEdits, string] => [at, moveAnn(0, 1, 0), "move:0"]);
  test.each([
    ["a drag of three seconds in 100 ms moves is one step", drag(Array.from({ length: 31 }, (_, i) => 1000 + i * 100)), 1],
    ["two drags 1.5 s apart are two steps", drag([1000, 1100, 2600, 2700]), 2],
    ["a pause of exactly one second starts a new step", drag([1000, 2000]), 2],
    ["different keys never fold", [[1000, moveAnn(0, 1, 0), "move:0"], [1001, setFieldValue("3.0", "a"), "field:3.0"]], 2],
    ["changes without a key never fold", [[1000, appendAnns(pen), undefined], [1001, appendAnns(pen), undefined]], 2],
    ["typing in one field with short pauses is one step", [[1000, setFieldValue("3.0", "a"), "field:3.0"], [1800, setFieldValue("3.0", "ab"), "field:3.0"], [2600, setFieldValue("3.0", "abc"), "field:3.0"]], 1],
    ["a change giving the same state is no step", [[1000, (e: PendingEdits) => e, undefined]], 0],
  ] as [string, [number, (e: PendingEdits) => PendingEdits, string | undefined][], number][])("%s", (_, steps, count) => {
    expect(run(steps).past.length).toBe(count);
  });

  // Three keys pressed at 1000 ms, handled by a busy window at 1000, 2100 and 3200 ms after 0, 1100 and 2200 ms of waiting.
  test.each([
    ["dated by their presses, keys a busy window handled over 2.2 s are one step", [0, 1100, 2200], 1],
    ["handled as they came, they would be three", [null, null, null], 3],
    ["a wait on another clock than the window's is not believed", [0, -1100, 20_000], 3],
  ] as [string, (number | null)[], number][])("%s", (_, waits, count) => {
    const typed = ["a", "ab", "abc"].map((value, i): [number, (e: PendingEdits) => PendingEdits, string] => [changeTime(1000 + i * 1100, waits[i]), setFieldValue("3.0", value), "field:3.0"]);
    expect(run(typed).past.length).toBe(count);
  });

  test("the drag's one step undoes to before the drag and redoes to its end", () => {
    const done = run(drag([1000, 1100, 1200]));
    const undone = historyUndo(done);
    expect(undone.current).toBe(start);
    expect(historyRedo(undone).current).toBe(done.current);
    expect((done.current.anns[0].pts as number[][])[0]).toEqual([13, 10]);
  });

  test("after an undo the same key does not fold into the undone step", () => {
    const undone = historyUndo(run(drag([1000])));
    const again = historyChange(undone, moveAnn(0, 5, 0)(undone.current), "move:0", 1100);
    expect(again.past.length).toBe(1);
    expect(again.future).toEqual([]);
  });

  test("at most 200 past states are kept, the oldest dropped", () => {
    let history: History = emptyHistory;
    const states: PendingEdits[] = [];
    for (let i = 0; i < historyLimit + 25; i++) {
      states.push(history.current);
      history = historyChange(history, appendAnns(pen)(history.current), undefined, i * 10);
    }
    expect(history.past.length).toBe(historyLimit);
    expect(history.past[0]).toBe(states[25]);
  });

  test("undo and redo at the ends change nothing", () => {
    expect(historyUndo(emptyHistory)).toBe(emptyHistory);
    expect(historyRedo(emptyHistory)).toBe(emptyHistory);
  });
});

describe("the dirty flag and the undo button", () => {
  const taken: PendingEdits = appendAnns(pen)(noEdits);
  const touched = moveAnn(0, 1, 1)(taken);
  test.each<[string, PendingEdits, boolean, { edits: PendingEdits; mod: boolean } | null, boolean]>([
    ["clean", noEdits, false, null, false],
    ["pending edits", taken, false, null, true],
    ["an applied change", noEdits, true, null, true],
    ["an untouched take-up of a clean file stays clean", taken, true, { edits: taken, mod: false }, false],
    ["an untouched take-up of a modified file stays dirty", taken, false, { edits: taken, mod: true }, true],
    ["a touched take-up is dirty", touched, true, { edits: taken, mod: false }, true],
  ])("%s", (_, current, modified, takeUp, dirty) => {
    expect(dirtyFlag(current, modified, takeUp)).toBe(dirty);
  });

  test.each<[string, History, boolean, boolean, string | null]>([
    ["a history step first", historyChange(historyWith(taken), touched, undefined, 1), true, true, "history"],
    ["right after a take-up: its revert", historyWith(taken), true, true, "revert"],
    ["then the applied change", emptyHistory, false, true, "page"],
    ["nothing to undo", emptyHistory, false, false, null],
  ])("%s", (_, history, takeUpUntouched, undoAvailable, choice) => {
    expect(undoChoice(history, takeUpUntouched ? { edits: history.current, mod: false } : null, undoAvailable)).toBe(choice);
  });
});
