import { describe, expect, it } from "vitest";
import { buttonTitle, chooseTool, hiddenAtEnd, itemEnabled, overflows, ribbonItems, scaleText, tabRowStep, tabUsable, toolForTab, type RibbonItem, type TabRowStep } from "./ribbon";

const ids = (items: RibbonItem[]) => items.map((item) => (item.kind === "tool" || item.kind === "action" ? item.id : item.kind === "hint" ? `hint:${item.label}` : item.kind));
const context = { tool: "sel", locked: false, modified: false, pageCount: 3 };

describe("ribbon", () => {
  it("begins with select and hand in every tab but pages", () => {
    expect(ids(ribbonItems("read", context)).slice(0, 3)).toEqual(["sel", "hand", "sep"]);
    expect(ids(ribbonItems("check", context)).slice(0, 2)).toEqual(["sel", "hand"]);
    expect(ids(ribbonItems("pages", context))[0]).toBe("rotate");
  });

  it("the read tab ends with the search box after its reading tools", () => {
    expect(ids(ribbonItems("read", context)).slice(3)).toEqual(["open", "print", "split", "cmpBtn", "ttsBtn", "sep", "twoPages", "fit", "nightRead", "fullscreen", "snap", "sep", "search"]);
  });

  it("the doc tab offers protect or its removal, and the unsaved hint when modified", () => {
    expect(ids(ribbonItems("doc", context))).toContain("protect");
    expect(ids(ribbonItems("doc", { ...context, locked: true }))).toContain("unprotect");
    expect(ids(ribbonItems("doc", { ...context, locked: true }))).not.toContain("protect");
    expect(ids(ribbonItems("doc", { ...context, modified: true })).at(-1)).toBe("hint:modifiedHint");
  });

  it("ends with deleting the selection where annotations are made, while selecting", () => {
    expect(ids(ribbonItems("annotate", context)).at(-1)).toBe("delSel");
    expect(ids(ribbonItems("measure", context)).at(-1)).toBe("delSel");
    expect(ids(ribbonItems("annotate", { ...context, tool: "hand" }))).not.toContain("delSel");
    expect(ids(ribbonItems("read", context))).not.toContain("delSel");
  });

  it.each([
    ["annotate", false, false],
    ["edit", false, false],
    ["fill", false, false],
    ["measure", false, false],
    ["scan", false, false],
    ["read", false, true],
    ["pages", false, true],
    ["convert", false, true],
    ["check", false, true],
    ["doc", false, true],
    ["annotate", true, true],
  ] as const)("tab %s with editable %s is usable: %s", (tab, editable, usable) => {
    expect(tabUsable(tab, editable)).toBe(usable);
  });

  it.each([
    ["edit", "sel", "et"],
    ["measure", "hand", "ms"],
    ["read", "hand", "hand"],
    ["annotate", "pen", "sel"],
    ["pages", "et", "sel"],
  ] as const)("choosing %s with tool %s gives %s", (tab, tool, next) => {
    expect(toolForTab(tab, tool)).toBe(next);
  });

  it.each([
    ["sel", "pen", true, "pen", false],
    ["pen", "pen", true, "sel", false],
    ["hand", "hand", false, "sel", false],
    ["sel", "sel", false, "sel", false],
    ["pen", "sg", false, "sg", true],
    ["pen", "sg", true, "sg", false],
    ["sg", "sg", false, "sel", false],
    [null, "hl", false, "hl", false],
  ] as const)("with tool %s, choosing %s (signature stored: %s) gives %s, pad %s", (current, chosen, stored, tool, openPad) => {
    expect(chooseTool(current, chosen, stored)).toEqual({ tool, openPad });
  });

  it.each([
    ["Undo", { shortcut: "Mod+Z" }, "Undo (Ctrl+Z)"],
    ["Redo", { shortcut: "Mod+Shift+Z", mac: true }, "Redo (⌘⇧Z)"],
    ["Compare", { hint: "Show differences" }, "Compare — Show differences"],
    ["Same", { hint: "Same" }, "Same"],
    ["Select", { shortcut: "V", hint: "Click" }, "Select (V) — Click"],
  ] as const)("title of %s", (label, options, title) => {
    expect(buttonTitle(label, options)).toBe(title);
  });

  it.each([
    // widths of the content at no step, tight and tighter; the box; the step chosen
    [[600, 560, 500], 800, ""],
    [[801, 760, 700], 800, ""],
    [[802, 760, 700], 800, "tight"],
    [[900, 801, 700], 800, "tight"],
    [[900, 802, 700], 800, "tighter"],
    [[900, 850, 820], 800, "tighter"],
  ] as const)("tab row with content %j in %i px takes step %j", (widths, box, step) => {
    const order: TabRowStep[] = ["", "tight", "tighter"];
    const tried: TabRowStep[] = [];
    const chosen = tabRowStep((at) => {
      tried.push(at);
      return widths[order.indexOf(at)];
    }, box);
    expect(chosen).toBe(step);
    // no step is tried beyond the one that fits
    expect(tried).toEqual(order.slice(0, order.indexOf(step) + 1));
  });

  it.each([
    [0, 500, 503, true],
    [0, 500, 502, false],
    [3, 500, 503, false],
  ])("scrolled %i in %i px of %i hides the end: %s", (left, box, content, hidden) => {
    expect(hiddenAtEnd(left, box, content)).toBe(hidden);
  });

  it("a pixel of rounding is no overflow", () => {
    expect(overflows(501, 500)).toBe(false);
    expect(overflows(501.5, 500)).toBe(true);
  });

  it("the scan tab offers its scope before the operations, and says it works while busy", () => {
    const scan = ribbonItems("scan", context);
    expect(ids(scan)).toEqual(["sel", "hand", "sep", "scope", "sep", "enhance", "splitPages", "autoCrop", "cp", "sep", "ocr"]);
    const scope = scan.find((item) => item.kind === "scope");
    expect(scope?.kind === "scope" && scope.choices.map((choice) => choice.id)).toEqual(["cur", "all"]);
    expect(ids(ribbonItems("scan", { ...context, busy: true })).at(-1)).toBe("hint:working");
  });

  it("the measure tab names its scale", () => {
    const hint = (scale?: Parameters<typeof scaleText>[0]) => ribbonItems("measure", { ...context, tool: "ms", scale }).find((item) => item.kind === "hint");
    expect(hint()).toEqual({ kind: "hint", label: "msScale", suffix: ": 1 cm = 1 cm" });
    expect(hint({ paper: 1, paperU: "cm", real: 2.5, realU: "m", dec: 2 })).toMatchObject({ suffix: ": 1 cm = 2.5 m" });
  });

  it.each([
    [{ paper: 1, paperU: "cm", real: 1, realU: "cm", dec: 1 }, "1 cm = 1 cm"],
    [{ paper: 2, paperU: "mm", real: 1 / 3, realU: "km", dec: 0 }, "2 mm = 0.3333 km"],
    [{ paper: 0.00004, paperU: "in", real: 123456.78905, realU: "ft", dec: 4 }, "0 in = 123456.7891 ft"],
  ])("scale %j reads %s", (scale, text) => {
    expect(scaleText(scale)).toBe(text);
  });

  it.each([
    ["delSel", true, true],
    ["delSel", false, false],
    ["hand", false, true],
    ["ocr", true, true],
  ])("%s with a selection %s is enabled: %s", (id, selected, enabled) => {
    expect(itemEnabled(id as string, { ...context, selected: selected as boolean })).toBe(enabled);
  });

  it.each([
    ["del", { deletesAll: true }, false],
    ["del", { deletesAll: false }, true],
    ["print", { printing: true }, false],
    ["numbers", { busy: true }, false],
    ["ocr", { busy: true }, false],
    ["enhance", { busy: false }, true],
    ["watermark", { busy: false }, true],
    ["splitFiles", { pageCount: 1 }, false],
    ["splitFiles", { pageCount: 2 }, true],
    ["cp", {}, true],
    ["pvBtn", {}, true],
    ["pvBtn", { busy: true }, false],
    ["protect", { editable: true }, true],
    ["protect", { editable: false }, false],
    ["protect", { busy: true }, false],
    ["unprotect", { editable: false }, true],
    ["unprotect", { busy: true }, false],
  ])("%s in %j is enabled: %s", (id, state, enabled) => {
    expect(itemEnabled(id, { ...context, ...state })).toBe(enabled);
  });

  it("the pages tab counts the selected pages", () => {
    const hint = (selectedPages: number) => ribbonItems("pages", { ...context, selectedPages }).at(-1);
    expect(hint(0)).toEqual({ kind: "hint", label: "selectPages" });
    expect(hint(3)).toEqual({ kind: "hint", label: "selected", params: { n: 3 } });
  });
});
