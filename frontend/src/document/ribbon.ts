// The ribbon's tabs and their content as data: which buttons stand in which
// tab, in what order, and which of them work yet. The view renders this list
// and binds the ids it handles.
import type { Key } from "../i18n";

export type RibbonTab = "read" | "annotate" | "edit" | "fill" | "pages" | "scan" | "measure" | "convert" | "check" | "doc";

export const ribbonTabs: readonly { id: RibbonTab; label: Key }[] = [
  { id: "read", label: "read" },
  { id: "annotate", label: "annotate" },
  { id: "edit", label: "edit" },
  { id: "fill", label: "fill" },
  { id: "pages", label: "pages" },
  { id: "scan", label: "scan" },
  { id: "measure", label: "measure" },
  { id: "convert", label: "export" },
  { id: "check", label: "checkTab" },
  { id: "doc", label: "docTab" },
];

const changingTabs: readonly RibbonTab[] = ["annotate", "edit", "fill", "measure", "scan"];

// The tabs whose tools change the document (the pages tab through the
// application): a protected document says before them how its changes are kept.
export function tabChangesDocument(tab: RibbonTab): boolean {
  return tab === "pages" || changingTabs.includes(tab);
}

// A document whose annotations cannot be listed cannot be changed in place.
export function tabUsable(tab: RibbonTab, editable: boolean): boolean {
  return editable || !changingTabs.includes(tab);
}

// The tool a tab starts with: its own for edit and measure, else the hand
// stays the hand and everything else becomes select.
export function toolForTab(tab: RibbonTab, tool: string): string {
  if (tab === "edit") return "et";
  if (tab === "measure") return "ms";
  return tool === "hand" ? "hand" : "sel";
}

// Choosing a tool: the active one chosen again gives Select back, and the
// signature tool without a stored signature first asks for one. The view
// also deselects the chosen annotation, whatever the outcome.
export function chooseTool(current: string | null, chosen: string, hasSignature: boolean): { tool: string; openPad: boolean } {
  if (chosen === current && chosen !== "sel") return { tool: "sel", openPad: false };
  return { tool: chosen, openPad: chosen === "sg" && !hasSignature };
}

export function isMac(platform: string): boolean {
  return /Mac|iPhone|iPad/.test(platform);
}

// "Ctrl+Shift+S" written for the platform: ⌘ on Apple systems, ⇧ for Shift.
export function shortcutText(shortcut: string, mac: boolean): string {
  return shortcut.replace("Mod+", mac ? "⌘" : "Ctrl+").replace("Shift+", "⇧");
}

export function buttonTitle(label: string, options: { hint?: string; shortcut?: string; mac?: boolean } = {}): string {
  let title = label;
  if (options.shortcut) title += ` (${shortcutText(options.shortcut, options.mac ?? false)})`;
  if (options.hint && options.hint !== label) title += ` — ${options.hint}`;
  return title;
}

// A label is a dictionary key, or a name shown as it stands in every language.
export type RibbonLabel = Key | { literal: string };

// One entry of a ribbon; an action's `suffix` is appended to its translated label.
export type RibbonItem =
  | { kind: "sep" }
  | { kind: "search" }
  | { kind: "hint"; label: Key; suffix?: string; params?: Record<string, number> }
  | { kind: "scope"; label: Key; choices: readonly { id: ScanScope; label: Key }[] }
  | { kind: "tool"; id: string; label: Key; shortcut?: string; hint?: Key }
  | { kind: "action"; id: string; label: RibbonLabel; hint?: Key; shortcut?: string; suffix?: string };

const sep: RibbonItem = { kind: "sep" };
// An entry whose id is also its label's key may leave the label out.
function tool(id: Key, label?: Key, extra?: { shortcut?: string; hint?: Key }): RibbonItem;
function tool(id: string, label: Key, extra?: { shortcut?: string; hint?: Key }): RibbonItem;
function tool(id: string, label?: Key, extra: { shortcut?: string; hint?: Key } = {}): RibbonItem {
  return { kind: "tool", id, label: label ?? (id as Key), ...extra };
}
function action(id: Key, label?: RibbonLabel, extra?: { hint?: Key; shortcut?: string; suffix?: string }): RibbonItem;
function action(id: string, label: RibbonLabel, extra?: { hint?: Key; shortcut?: string; suffix?: string }): RibbonItem;
function action(id: string, label?: RibbonLabel, extra: { hint?: Key; shortcut?: string; suffix?: string } = {}): RibbonItem {
  return { kind: "action", id, label: label ?? (id as Key), ...extra };
}

const selectTools: RibbonItem[] = [tool("sel", "sel", { shortcut: "V", hint: "selHint" }), tool("hand", "hand", { shortcut: "H" })];

export type ScanScope = "cur" | "all";

// How a length on the page stands for a real one: paper paperU is real realU.
export interface MeasureScale {
  paper: number;
  paperU: string;
  real: number;
  realU: string;
  dec: number;
}

export const defaultScale: MeasureScale = { paper: 1, paperU: "cm", real: 1, realU: "cm", dec: 1 };

const upToFour = (value: number) => String(Math.round(value * 10000) / 10000);

// "1 cm = 2.5 m": both numbers with at most four decimals.
export function scaleText(scale: MeasureScale): string {
  return `${upToFour(scale.paper)} ${scale.paperU} = ${upToFour(scale.real)} ${scale.realU}`;
}

export interface RibbonContext {
  tool: string | null;
  locked: boolean;
  modified: boolean;
  pageCount: number;
  // a long operation runs
  busy?: boolean;
  scale?: MeasureScale;
  // a pending annotation is selected
  selected?: boolean;
  // a print dialog or job is open
  printing?: boolean;
  // pages chosen in the organiser
  selectedPages?: number;
  // Delete would remove every page
  deletesAll?: boolean;
  // the document can be changed in place (its annotations could be listed)
  editable?: boolean;
}

// A tab's entries: its own after the select tools (the pages tab has none),
// and, under Select where annotations are made, deleting the chosen one.
export function ribbonItems(tab: RibbonTab, context: RibbonContext): RibbonItem[] {
  const own = tabItems(tab, context);
  if (context.tool === "sel" && ["annotate", "edit", "fill", "measure"].includes(tab)) own.push(sep, action("delSel"));
  return tab === "pages" ? own : [...selectTools, sep, ...own];
}

// The tab's own entries, in order.
function tabItems(tab: RibbonTab, context: RibbonContext): RibbonItem[] {
  switch (tab) {
    case "read":
      return [
        action("open"),
        action("print", "print", { shortcut: "Mod+P" }),
        action("split"),
        action("cmpBtn", "cmpBtn", { hint: "cmpBtnHint" }),
        action("ttsBtn", "ttsBtn", { hint: "ttsBtnHint" }),
        sep,
        action("twoPages"),
        action("fit"),
        action("nightRead"),
        action("fullscreen", "fullscreen", { shortcut: "F11" }),
        tool("snap", "snap", { hint: "snapHint" }),
        sep,
        { kind: "search" },
      ];
    case "annotate":
      return [tool("hl"), tool("ul"), tool("so"), sep, tool("pen"), tool("er"), tool("erp"), sep, tool("tx"), tool("sh", "shapes"), sep, tool("nt"), tool("st"), tool("sg")];
    case "edit":
      return [tool("et", "tx"), tool("im"), tool("lk"), tool("rd")];
    case "fill":
      return [action("pfBtn", "pfBtn", { hint: "pfBtnHint" }), sep, tool("tx"), tool("sg"), tool("date"), tool("ck"), tool("cx"), tool("st"), tool("im")];
    case "measure":
      return [tool("ms", "msDist"), tool("mp", "msPerim"), tool("ma", "msArea"), tool("mg", "msAngle"), sep, { kind: "hint", label: "msScale", suffix: `: ${scaleText(context.scale ?? defaultScale)}` }];
    case "pages":
      return [
        action("rotate"),
        action("del"),
        sep,
        action("extract"),
        action("merge"),
        action("crop"),
        sep,
        action("blank"),
        action("insertPdf", "insertPdf", { hint: "insertPdfHint" }),
        action("numbers"),
        action("watermark"),
        action("imBtn", "imBtn", { hint: "imBtnHint" }),
        sep,
        context.selectedPages ? { kind: "hint", label: "selected", params: { n: context.selectedPages } } : { kind: "hint", label: "selectPages" },
      ];
    case "scan":
      return [
        {
          kind: "scope",
          label: "scope",
          choices: [
            { id: "cur", label: "curPage" },
            { id: "all", label: "allPages" },
          ],
        },
        sep,
        action("enhance"),
        action("splitPages"),
        action("autoCrop"),
        tool("cp", "crop"),
        sep,
        action("ocr"),
        ...(context.busy ? [{ kind: "hint", label: "working" } as const] : []),
      ];
    case "convert":
      return [
        action("docx", { literal: "Word" }),
        action("xlsx", { literal: "Excel" }),
        action("pptx", { literal: "PowerPoint" }),
        action("txt", "tx", { suffix: " (TXT)" }),
        action("jpg", "toImg", { suffix: " (JPG)" }),
        sep,
        action("newPdf"),
        action("toPdf"),
        action("compress"),
        sep,
        action("phBtn", "phBtn", { hint: "phBtnHint" }),
      ];
    case "check":
      return [
        action("rdyBtn", "rdyBtn", { hint: "rdyBtnHint" }),
        action("pvBtn", "pvBtn", { hint: "pvBtnHint" }),
        sep,
        action("qrBill", "qrBill", { hint: "qrBtnHint" }),
        action("amBtn", "amBtn", { hint: "amBtnHint" }),
        action("dlBtn", "dlBtn", { hint: "dlBtnHint" }),
        action("evBtn", "evBtn", { hint: "evBtnHint" }),
      ];
    case "doc": {
      const items: RibbonItem[] = [
        action("props"),
        action("dsBtn", "dsBtn", { hint: "dsBtnHint" }),
        sep,
        context.locked ? action("unprotect", "unprotect", { hint: "unprotectHint" }) : action("protect", "protect", { hint: "protectHint" }),
        sep,
        action("splitFiles", "splitFiles", { hint: "splitHint" }),
        action("extract"),
        action("merge"),
        action("compress"),
      ];
      if (context.modified) items.push({ kind: "hint", label: "modifiedHint" });
      return items;
    }
  }
}

// The buttons that work today; every other one is shown disabled until its
// feature arrives.
export const workingItems: ReadonlySet<string> = new Set([
  "sel",
  "hand",
  "open",
  "split",
  "twoPages",
  "fit",
  "nightRead",
  "fullscreen",
  "print",
  "rotate",
  "del",
  "extract",
  "merge",
  "crop",
  "blank",
  "insertPdf",
  "numbers",
  "watermark",
  "imBtn",
  "phBtn",
  "dsBtn",
  "props",
  "splitFiles",
  "compress",
  "newPdf",
  "toPdf",
  "docx",
  "xlsx",
  "pptx",
  "txt",
  "jpg",
  "pvBtn",
  "protect",
  "unprotect",
  "cmpBtn",
  "ttsBtn",
  "pfBtn",
  "rdyBtn",
  "qrBill",
  "amBtn",
  "dlBtn",
  "evBtn",
  "enhance",
  "splitPages",
  "autoCrop",
  "ocr",
]);

// The drawing, placing, measuring, erasing and cropping tools of the annotation
// layer, and the text-line editor.
export const annotationTools: ReadonlySet<string> = new Set(["et", "hl", "ul", "so", "pen", "er", "erp", "tx", "sh", "nt", "st", "sg", "date", "ck", "cx", "im", "lk", "rd", "snap", "ms", "mp", "ma", "mg", "cp"]);

// Whether a working button is held back by the view's state now.
function heldBack(id: string, context: RibbonContext): boolean {
  switch (id) {
    case "print":
      return !!context.printing;
    case "del":
      return !!context.deletesAll;
    case "numbers":
    case "watermark":
    case "enhance":
    case "splitPages":
    case "autoCrop":
    case "ocr":
      return !!context.busy;
    case "splitFiles":
      return context.pageCount < 2;
    case "pvBtn":
    case "unprotect":
    case "cmpBtn":
    case "rdyBtn":
    case "qrBill":
      return !!context.busy;
    case "protect":
      return !!context.busy || context.editable === false;
    default:
      return false;
  }
}

// Whether a button is enabled now: a working one, or Delete while something is selected.
export function itemEnabled(id: string, context: RibbonContext): boolean {
  if (workingItems.has(id)) return !heldBack(id, context);
  return annotationTools.has(id) || (id === "delSel" && !!context.selected);
}

// Content wider than its box by more than a pixel overflows; rounding alone
// must not shrink anything.
export function overflows(content: number, box: number): boolean {
  return content > box + 1;
}

// Content still hidden past the right end, which fades that end.
export function hiddenAtEnd(scrollLeft: number, box: number, content: number): boolean {
  return scrollLeft + box < content - 2;
}

// The tab row shrinks in two steps: narrower tabs, then also the document
// actions without their labels.
export type TabRowStep = "" | "tight" | "tighter";
const tabRowSteps: readonly TabRowStep[] = ["", "tight", "tighter"];

// The first step whose content fits the box, else the last one. `widthAt`
// measures the content as laid out at a step.
export function tabRowStep(widthAt: (step: TabRowStep) => number, box: number): TabRowStep {
  for (const step of tabRowSteps) if (!overflows(widthAt(step), box)) return step;
  return "tighter";
}
