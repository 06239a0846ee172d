// The side panel of the reading view: thumbnails, contents and the list of
// annotations, each leading to its page.
import { useEffect, useMemo, useState } from "react";
import { ChevronDown, ChevronRight, Images, ListTree, MessageSquare } from "lucide-react";
import type { Ann, Existing, OutlineItem, PageSize } from "../app/types";
import { translate } from "../i18n";
import { annotEntries } from "./annotList";
import { outlineRows } from "./outline";
import { ThumbList } from "./ThumbList";

export type SideTab = "thumbs" | "outline" | "annots";

// Icons with their names as tooltips: the names do not fit the panel's width.
const sideTabs: readonly { id: SideTab; icon: React.ReactNode }[] = [
  { id: "thumbs", icon: <Images size={16} aria-hidden="true" /> },
  { id: "outline", icon: <ListTree size={16} aria-hidden="true" /> },
  { id: "annots", icon: <MessageSquare size={16} aria-hidden="true" /> },
];

interface SidePanelProps {
  docId: number;
  pages: PageSize[];
  revision: number;
  current: number;
  tab: SideTab;
  onTab: (tab: SideTab) => void;
  contents: OutlineItem[] | null;
  annotations: Existing[];
  // the pending edits: annotations drawn, saved ones marked for removal
  pending: readonly Ann[];
  removed: readonly string[];
  onChoose: (page: number) => void;
}

export function SidePanel(props: SidePanelProps) {
  const { current, onChoose } = props;
  return (
    <aside className="side-panel">
      <div className="side-tabs" role="tablist">
        {sideTabs.map(({ id, icon }) => (
          <button key={id} type="button" role="tab" data-tab={id} aria-selected={props.tab === id} title={translate(id)} aria-label={translate(id)} onClick={() => props.onTab(id)}>
            {icon}
          </button>
        ))}
      </div>
      {props.tab === "thumbs" && <ThumbList docId={props.docId} pages={props.pages} current={current} revision={props.revision} onChoose={onChoose} />}
      {props.tab === "outline" && <Contents items={props.contents} current={current} onChoose={onChoose} />}
      {props.tab === "annots" && <AnnotList existing={props.annotations} removed={props.removed} pending={props.pending} current={current} onChoose={onChoose} />}
    </aside>
  );
}

// The contents with their levels, each level with children collapsing and
// expanding; new contents (another revision) start expanded.
function Contents({ items, current, onChoose }: { items: OutlineItem[] | null; current: number; onChoose: (page: number) => void }) {
  const [collapsed, setCollapsed] = useState<ReadonlySet<number>>(new Set());
  useEffect(() => setCollapsed(new Set()), [items]);
  if (items === null) return null;
  if (items.length === 0) return <p className="side-empty">{translate("noOutline")}</p>;
  const toggle = (index: number) =>
    setCollapsed((old) => {
      const next = new Set(old);
      if (!next.delete(index)) next.add(index);
      return next;
    });
  return (
    <div className="side-list outline-list">
      {outlineRows(items, collapsed).map(({ index, item, hasChildren }) => {
        const open = !collapsed.has(index);
        return (
          <div key={index} className="outline-row" style={{ paddingLeft: Math.min(item.level, 8) * 12 }}>
            {hasChildren ? (
              <button type="button" className="outline-toggle" aria-expanded={open} aria-label={translate(open ? "collapse" : "expand")} title={translate(open ? "collapse" : "expand")} onClick={() => toggle(index)}>
                {open ? <ChevronDown size={14} aria-hidden="true" /> : <ChevronRight size={14} aria-hidden="true" />}
              </button>
            ) : (
              <span className="outline-toggle" />
            )}
            <button
              type="button"
              className={item.page === current ? "outline-entry current" : "outline-entry"}
              disabled={item.page == null}
              onClick={() => item.page != null && onChoose(item.page)}
            >
              {item.title || "—"}
            </button>
          </div>
        );
      })}
    </div>
  );
}

function AnnotList(props: { existing: Existing[]; removed: readonly string[]; pending: readonly Ann[]; current: number; onChoose: (page: number) => void }) {
  const { existing, removed, pending, current, onChoose } = props;
  const entries = useMemo(() => annotEntries(existing, removed, pending), [existing, removed, pending]);
  if (entries.length === 0) return <p className="side-empty">{translate("noAnnots")}</p>;
  return (
    <div className="side-list annot-list">
      {entries.map((entry, i) => {
        const label = translate(entry.label);
        return (
          <button type="button" key={i} title={entry.text ?? label} data-pending={entry.pending || undefined} className={entry.page === current ? "current" : undefined} onClick={() => onChoose(entry.page)}>
            {entry.pending && <span className="unsaved-dot" title={translate("unsaved")} aria-label={translate("unsaved")} />}
            {entry.page + 1} {label}
            {entry.text ? ` — ${entry.text}` : ""}
          </button>
        );
      })}
    </div>
  );
}
