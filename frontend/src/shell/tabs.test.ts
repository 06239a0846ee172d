import { describe, expect, it, test } from "vitest";
import { homeVisible, noTabs, tabsReducer, withSummary, type OpenDoc, type TabsAction, type TabsState } from "./tabs";

const doc = (id: number, name: string): OpenDoc => ({ id, name, pages: [{ w: 600, h: 800 }], modified: false, locked: false });

describe("withSummary", () => {
  it("replaces the summary of the same id in place and keeps the others", () => {
    const docs = [doc(1, "a.pdf"), doc(2, "b.pdf")];
    const next = withSummary(docs, { ...doc(2, "b.pdf"), modified: true });
    expect(next.map((open) => open.modified)).toEqual([false, true]);
    expect(next[0]).toBe(docs[0]);
    expect(next[1]).not.toBe(docs[1]);
  });
  it("leaves the list as it is for an unknown id", () => {
    const docs = [doc(1, "a.pdf")];
    expect(withSummary(docs, doc(9, "x.pdf"))).toBe(docs);
  });
});

describe("tabsReducer", () => {
  const a = doc(1, "a.pdf");
  const b = doc(2, "b.pdf");
  const c = doc(3, "c.pdf");
  const three: TabsState = { ...noTabs, docs: [a, b, c], active: 2, dirty: [2, 3] };
  const d = doc(4, "d.pdf");
  test.each<[string, TabsState, TabsAction, Partial<TabsState>]>([
    ["a new document becomes the active last tab", noTabs, { type: "opened", doc: a }, { docs: [a], active: 1 }],
    ["a document arriving again keeps its tab and becomes active", three, { type: "opened", doc: a }, { docs: [a, b, c], active: 1 }],
    ["closing the active tab activates the one taking its place", three, { type: "closed", id: 2 }, { docs: [a, c], active: 3, dirty: [3] }],
    ["closing the last tab activates the new last one", { ...three, active: 3 }, { type: "closed", id: 3 }, { docs: [a, b], active: 2, dirty: [2] }],
    ["closing another tab keeps the active one", three, { type: "closed", id: 1 }, { docs: [b, c], active: 2 }],
    ["closing the only tab leaves none", { ...noTabs, docs: [a], active: 1 }, { type: "closed", id: 1 }, { docs: [], active: null }],
    ["cycling wraps forwards", { ...three, active: 3 }, { type: "cycle", backwards: false }, { active: 1 }],
    ["cycling wraps backwards", { ...three, active: 1 }, { type: "cycle", backwards: true }, { active: 3 }],
    ["an unknown id does not activate", three, { type: "activate", id: 9 }, { active: 2 }],
    ["marking unsaved twice keeps one mark", three, { type: "dirty", id: 2, flag: true }, { dirty: [2, 3] }],
    ["a saved document loses its mark", three, { type: "dirty", id: 3, flag: false }, { dirty: [2] }],
    ["home asked for is left when another tab becomes active", { ...three, homeRequested: true }, { type: "activate", id: 1 }, { active: 1, homeRequested: false }],
    ["home asked for stays when the active tab is activated again", { ...three, homeRequested: true }, { type: "activate", id: 2 }, { homeRequested: true }],
    ["leaving home on the active tab", { ...three, homeRequested: true }, { type: "activate", id: 2, leaveHome: true }, { homeRequested: false }],
    ["a file being opened shows", three, { type: "opening", name: "d.pdf" }, { opening: ["d.pdf"] }],
    ["its document takes the busy tab's place", { ...three, opening: ["x.pdf", "d.pdf"] }, { type: "opened", doc: d }, { docs: [a, b, c, d], active: 4, opening: ["x.pdf"] }],
    ["a named failure ends that file's busy tab", { ...three, opening: ["x.pdf", "d.pdf"] }, { type: "openEnded", name: "d.pdf" }, { opening: ["x.pdf"] }],
    ["an unnamed failure ends the oldest", { ...three, opening: ["x.pdf", "d.pdf"] }, { type: "openEnded" }, { opening: ["d.pdf"] }],
    ["a failure of a file not announced ends none", { ...three, opening: ["x.pdf"] }, { type: "openEnded", name: "y.pdf" }, { opening: ["x.pdf"] }],
    ["home is left when a new document opens", { ...three, homeRequested: true }, { type: "opened", doc: d }, { docs: [a, b, c, d], active: 4, homeRequested: false }],
  ])("%s", (_, state, action, expected) => {
    expect(tabsReducer(state, action)).toEqual({ ...state, ...expected });
  });

  it("shows home without documents or when asked for", () => {
    expect(homeVisible(noTabs)).toBe(true);
    expect(homeVisible({ ...noTabs, docs: [a], active: 1 })).toBe(false);
    expect(homeVisible({ ...noTabs, docs: [a], active: 1, homeRequested: true })).toBe(true);
  });
});
