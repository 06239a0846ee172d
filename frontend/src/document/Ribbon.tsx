// The row of ribbon tabs with the document actions at its right end, and the
// ribbon of the chosen tab. Buttons whose features are not built yet are shown
// disabled.
import { useLayoutEffect, useRef, type ReactNode, type Ref } from "react";
import { Redo2, Save, SaveAll, Undo2 } from "lucide-react";
import { translate, useLanguage, type Key } from "../i18n";
import { buttonTitle, hiddenAtEnd, isMac, itemEnabled, overflows, ribbonItems, ribbonTabs, tabRowStep, tabUsable, type RibbonContext, type RibbonItem, type RibbonLabel, type RibbonTab, type ScanScope } from "./ribbon";

export interface RibbonProps {
  tab: RibbonTab;
  onTab: (tab: RibbonTab) => void;
  editable: boolean;
  active: boolean;
  context: RibbonContext;
  tool: string | null;
  pressed: Record<string, boolean>;
  icons: Record<string, ReactNode>;
  onAct: (id: string) => void;
  search: ReactNode;
  scanScope: ScanScope;
  onScanScope: (scope: ScanScope) => void;
  // Which document actions are enabled, and whether the document is dirty.
  docActions?: { undo: boolean; redo: boolean; saveFile: boolean; saveCopy: boolean; dirty: boolean };
}

const mac = typeof navigator !== "undefined" && isMac(navigator.platform ?? "");

// Lays `el` out now and again, once per frame at most, whenever its size
// changes; the returned function stops it.
function relayoutOnResize(el: HTMLElement, layout: (el: HTMLElement) => void): () => void {
  layout(el);
  let frame = 0;
  const observer = new ResizeObserver(() => {
    cancelAnimationFrame(frame);
    frame = requestAnimationFrame(() => layout(el));
  });
  observer.observe(el);
  return () => {
    observer.disconnect();
    cancelAnimationFrame(frame);
  };
}

// The tools' overflow: narrower first, then icon-only buttons from the end,
// then no labels at all.
function fitTools(el: HTMLElement) {
  const over = () => overflows(el.scrollWidth, el.clientWidth);
  el.classList.remove("tight", "compact", "more");
  const buttons = Array.from(el.querySelectorAll<HTMLElement>("button.action"));
  for (const button of buttons) button.classList.remove("icon-only");
  if (over()) {
    el.classList.add("tight");
    for (let i = buttons.length - 1; i >= 0 && over(); i--) buttons[i].classList.add("icon-only");
    if (over()) el.classList.add("compact");
  }
  markHidden(el);
}

// The tab row's overflow: narrower tabs first, then document actions without labels.
function fitTabRow(el: HTMLElement) {
  const step = tabRowStep((at) => {
    el.classList.remove("tight", "tighter", "more");
    if (at) el.classList.add(at);
    return el.scrollWidth;
  }, el.clientWidth);
  el.classList.remove("tight", "tighter");
  if (step) el.classList.add(step);
  markHidden(el);
}

function markHidden(el: HTMLElement) {
  el.classList.toggle("more", hiddenAtEnd(el.scrollLeft, el.clientWidth, el.scrollWidth));
}

// A vertical wheel over an overflowing row scrolls it sideways.
const onWheel = (event: React.WheelEvent<HTMLDivElement>) => {
  const el = event.currentTarget;
  if (overflows(el.scrollWidth, el.clientWidth) && event.deltaY !== 0) el.scrollLeft += event.deltaY;
};
const onScroll = (event: React.UIEvent<HTMLDivElement>) => markHidden(event.currentTarget);

export function Ribbon(props: RibbonProps) {
  const { tab, tool, active } = props;
  const bar = useRef<HTMLDivElement>(null);
  const row = useRef<HTMLDivElement>(null);
  const items = ribbonItems(tab, props.context);

  const { locked, busy } = props.context;
  const modified = props.docActions?.dirty ?? props.context.modified;
  const scaleHint = props.context.scale ? JSON.stringify(props.context.scale) : "";
  // Another language gives every label another width.
  const lang = useLanguage();
  useLayoutEffect(() => (bar.current && active ? relayoutOnResize(bar.current, fitTools) : undefined), [tab, active, tool, locked, modified, busy, scaleHint, lang]);
  useLayoutEffect(() => (row.current && active ? relayoutOnResize(row.current, fitTabRow) : undefined), [active, modified, lang]);

  return (
    <>
      <TabRow ref={row} tab={tab} editable={props.editable} modified={modified} actions={props.docActions} onTab={props.onTab} onAct={props.onAct} />
      {/* The search stays outside the scrolling tools, so its count and steps are always in view. */}
      <div className="read-row">
        <div className="read-bar" role="toolbar" ref={bar} onWheel={onWheel} onScroll={onScroll}>
          {items.map((item, index) => (
            <RibbonEntry key={index} item={item} ribbon={props} />
          ))}
        </div>
        {items.some((item) => item.kind === "search") && <span className="ribbon-search">{props.search}</span>}
      </div>
    </>
  );
}

// The tabs, then the document actions at the row's right end.
function TabRow(props: { ref: Ref<HTMLDivElement>; tab: RibbonTab; editable: boolean; modified: boolean; actions: RibbonProps["docActions"]; onTab: (tab: RibbonTab) => void; onAct: (id: string) => void }) {
  const { actions, onAct } = props;
  return (
    <div className="tab-row" role="tablist" ref={props.ref} onWheel={onWheel} onScroll={onScroll}>
      {ribbonTabs.map(({ id, label }) => {
        const usable = tabUsable(id, props.editable);
        return (
          <button
            key={id}
            type="button"
            role="tab"
            className="ribbon-tab"
            data-ribbon-tab={id}
            aria-selected={props.tab === id}
            disabled={!usable}
            title={usable ? translate(label) : translate("e_unsupported")}
            onClick={() => props.onTab(id)}
          >
            {translate(label)}
          </button>
        );
      })}
      <span className="spacer" />
      <DocAction id="undo" label="undo" shortcut="Mod+Z" icon={<Undo2 size={16} />} enabled={actions?.undo} onAct={onAct} />
      <DocAction id="redo" label="redo" shortcut="Mod+Shift+Z" icon={<Redo2 size={16} />} enabled={actions?.redo} onAct={onAct} />
      <span className="sep" />
      {props.modified && <span className="unsaved-dot" role="img" title={translate("unsaved")} aria-label={translate("unsaved")} />}
      <DocAction id="saveFile" label="saveFile" shortcut="Mod+S" icon={<Save size={16} />} text enabled={actions?.saveFile} onAct={onAct} />
      <DocAction id="saveCopy" label="saveCopy" shortcut="Mod+Shift+S" icon={<SaveAll size={16} />} text enabled={actions?.saveCopy} onAct={onAct} />
    </div>
  );
}

function DocAction(props: { id: string; label: Key; shortcut: string; icon: ReactNode; text?: boolean; enabled?: boolean; onAct: (id: string) => void }) {
  const label = translate(props.label);
  return (
    <button type="button" className="tool doc-action" data-act={props.id} title={buttonTitle(label, { shortcut: props.shortcut, mac })} aria-label={label} disabled={!props.enabled} onClick={() => props.onAct(props.id)}>
      {props.icon}
      {props.text && <span className="label">{label}</span>}
    </button>
  );
}

// One entry of the tab's tools; the search is drawn beside them, not among them.
function RibbonEntry({ item, ribbon }: { item: RibbonItem; ribbon: RibbonProps }) {
  switch (item.kind) {
    case "sep":
      return <span className="sep" />;
    case "search":
      return null;
    case "hint":
      return <span className="ribbon-hint muted">{translate(item.label, item.params ?? { n: 0 }) + (item.suffix ?? "")}</span>;
    case "scope":
      return (
        <span className="ribbon-scope" role="group" aria-label={translate(item.label)}>
          <span className="ribbon-hint muted">{translate(item.label)}</span>
          {item.choices.map((choice) => (
            <button key={choice.id} type="button" className="tool" data-scope={choice.id} aria-pressed={ribbon.scanScope === choice.id} onClick={() => ribbon.onScanScope(choice.id)}>
              <span className="label">{translate(choice.label)}</span>
            </button>
          ))}
        </span>
      );
    default:
      return <ItemButton item={item} ribbon={ribbon} />;
  }
}

function ItemButton({ item, ribbon }: { item: Extract<RibbonItem, { kind: "tool" | "action" }>; ribbon: RibbonProps }) {
  const label = labelText(item.label) + (item.kind === "action" ? (item.suffix ?? "") : "");
  const hint = item.hint ? translate(item.hint) : undefined;
  const title = buttonTitle(label, { hint, shortcut: item.shortcut, mac });
  const working = itemEnabled(item.id, ribbon.context);
  const pressed = item.kind === "tool" ? ribbon.tool === item.id : ribbon.pressed[item.id];
  return (
    <button
      type="button"
      className={item.kind === "tool" ? "tool" : "tool action"}
      data-act={item.id}
      title={title}
      aria-label={label}
      aria-pressed={pressed}
      disabled={!working}
      onClick={() => ribbon.onAct(item.id)}
    >
      {ribbon.icons[item.id]}
      {/* a tool without an icon of its own yet is named instead */}
      {(item.kind === "action" || !ribbon.icons[item.id]) && <span className="label">{label}</span>}
    </button>
  );
}

function labelText(label: RibbonLabel): string {
  return typeof label === "string" ? translate(label) : label.literal;
}
