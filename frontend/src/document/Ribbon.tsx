// The row of ribbon tabs with the document actions at its right end, and the
// ribbon of the chosen tab. Buttons whose features are not built yet are shown
// disabled.
import { useLayoutEffect, useRef, type ReactNode } from "react";
import { Redo2, Save, SaveAll, Undo2 } from "lucide-react";
import { translate, useLanguage, type Key } from "../i18n";
import { buttonTitle, hiddenAtEnd, isMac, itemEnabled, overflows, ribbonItems, ribbonTabs, tabRowStep, tabUsable, type RibbonContext, type RibbonLabel, type RibbonTab, type ScanScope } from "./ribbon";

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
function relayoutOnResize(el: HTMLElement, layout: () => void): () => void {
  layout();
  let frame = 0;
  const observer = new ResizeObserver(() => {
    cancelAnimationFrame(frame);
    frame = requestAnimationFrame(layout);
  });
  observer.observe(el);
  return () => {
    observer.disconnect();
    cancelAnimationFrame(frame);
  };
}

export function Ribbon(props: RibbonProps) {
  const { tab, editable, tool } = props;
  const bar = useRef<HTMLDivElement>(null);
  const row = useRef<HTMLDivElement>(null);
  const items = ribbonItems(tab, props.context);

  // Overflow: narrower first, then icon-only buttons from the end, then no labels at all.
  const { locked, busy } = props.context;
  const modified = props.docActions?.dirty ?? props.context.modified;
  const scaleHint = props.context.scale ? JSON.stringify(props.context.scale) : "";
  const active = props.active;
  // Another language gives every label another width.
  const lang = useLanguage();
  useLayoutEffect(() => {
    const el = bar.current;
    if (!el || !active) return;
    const layout = () => {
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
    };
    return relayoutOnResize(el, layout);
  }, [tab, active, tool, locked, modified, busy, scaleHint, lang]);

  // The tab row: narrower tabs first, then document actions without labels.
  useLayoutEffect(() => {
    const el = row.current;
    if (!el || !active) return;
    const layout = () => {
      const step = tabRowStep((at) => {
        el.classList.remove("tight", "tighter", "more");
        if (at) el.classList.add(at);
        return el.scrollWidth;
      }, el.clientWidth);
      el.classList.remove("tight", "tighter");
      if (step) el.classList.add(step);
      markHidden(el);
    };
    return relayoutOnResize(el, layout);
  }, [active, modified, lang]);

  // A vertical wheel over an overflowing row scrolls it sideways.
  const onWheel = (event: React.WheelEvent<HTMLDivElement>) => {
    const el = event.currentTarget;
    if (overflows(el.scrollWidth, el.clientWidth) && event.deltaY !== 0) el.scrollLeft += event.deltaY;
  };
  const onScroll = (event: React.UIEvent<HTMLDivElement>) => markHidden(event.currentTarget);

  return (
    <>
      <div className="tab-row" role="tablist" ref={row} onWheel={onWheel} onScroll={onScroll}>
        {ribbonTabs.map(({ id, label }) => {
          const usable = tabUsable(id, editable);
          return (
            <button
              key={id}
              type="button"
              role="tab"
              className="ribbon-tab"
              data-ribbon-tab={id}
              aria-selected={tab === id}
              disabled={!usable}
              title={usable ? translate(label) : translate("e_unsupported")}
              onClick={() => props.onTab(id)}
            >
              {translate(label)}
            </button>
          );
        })}
        <span className="spacer" />
        <DocAction id="undo" label="undo" shortcut="Mod+Z" icon={<Undo2 size={16} />} enabled={props.docActions?.undo} onAct={props.onAct} />
        <DocAction id="redo" label="redo" shortcut="Mod+Shift+Z" icon={<Redo2 size={16} />} enabled={props.docActions?.redo} onAct={props.onAct} />
        <span className="sep" />
        {modified && <span className="unsaved-dot" role="img" title={translate("unsaved")} aria-label={translate("unsaved")} />}
        <DocAction id="saveFile" label="saveFile" shortcut="Mod+S" icon={<Save size={16} />} text enabled={props.docActions?.saveFile} onAct={props.onAct} />
        <DocAction id="saveCopy" label="saveCopy" shortcut="Mod+Shift+S" icon={<SaveAll size={16} />} text enabled={props.docActions?.saveCopy} onAct={props.onAct} />
      </div>
      {/* The search stays outside the scrolling tools, so its count and steps are always in view. */}
      <div className="read-row">
      <div className="read-bar" role="toolbar" ref={bar} onWheel={onWheel} onScroll={onScroll}>
        {items.map((item, index) => {
          switch (item.kind) {
            case "sep":
              return <span key={index} className="sep" />;
            case "search":
              return null;
            case "hint":
              return (
                <span key={index} className="ribbon-hint muted">
                  {translate(item.label, item.params ?? { n: 0 }) + (item.suffix ?? "")}
                </span>
              );
            case "scope":
              return (
                <span key={index} className="ribbon-scope" role="group" aria-label={translate(item.label)}>
                  <span className="ribbon-hint muted">{translate(item.label)}</span>
                  {item.choices.map((choice) => (
                    <button
                      key={choice.id}
                      type="button"
                      className="tool"
                      data-scope={choice.id}
                      aria-pressed={props.scanScope === choice.id}
                      onClick={() => props.onScanScope(choice.id)}
                    >
                      <span className="label">{translate(choice.label)}</span>
                    </button>
                  ))}
                </span>
              );
            default: {
              const label = labelText(item.label) + (item.kind === "action" ? (item.suffix ?? "") : "");
              const hint = item.hint ? translate(item.hint) : undefined;
              const title = buttonTitle(label, { hint, shortcut: item.shortcut, mac });
              const working = itemEnabled(item.id, props.context);
              const pressed = item.kind === "tool" ? tool === item.id : props.pressed[item.id];
              return (
                <button
                  key={index}
                  type="button"
                  className={item.kind === "tool" ? "tool" : "tool action"}
                  data-act={item.id}
                  title={title}
                  aria-label={label}
                  aria-pressed={pressed}
                  disabled={!working}
                  onClick={() => props.onAct(item.id)}
                >
                  {props.icons[item.id]}
                  {/* a tool without an icon of its own yet is named instead */}
                  {(item.kind === "action" || !props.icons[item.id]) && <span className="label">{label}</span>}
                </button>
              );
            }
          }
        })}
      </div>
      {items.some((item) => item.kind === "search") && <span className="ribbon-search">{props.search}</span>}
      </div>
    </>
  );
}

function labelText(label: RibbonLabel): string {
  return typeof label === "string" ? translate(label) : label.literal;
}

function markHidden(el: HTMLElement) {
  el.classList.toggle("more", hiddenAtEnd(el.scrollLeft, el.clientWidth, el.scrollWidth));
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
