// The side panel of the reading view: thumbnails, contents and the list of
// annotations, each leading to its page.
import type { Existing, OutlineItem, PageSize } from "../app/types";
import { translate, type Key } from "../i18n";
import { ThumbList } from "./ThumbList";

export type SideTab = "thumbs" | "outline" | "annots";

const sideTabs: readonly SideTab[] = ["thumbs", "outline", "annots"];

const annotLabels: Record<string, Key> = {
  Highlight: "hl",
  Underline: "ul",
  StrikeOut: "so",
  Ink: "pen",
  FreeText: "tx",
  Text: "nt",
  Stamp: "st",
  Link: "lk",
  Square: "shapes",
  Circle: "shapes",
  Line: "shapes",
  Polygon: "shapes",
  PolyLine: "measure",
};

interface SidePanelProps {
  docId: number;
  pages: PageSize[];
  revision: number;
  current: number;
  tab: SideTab;
  onTab: (tab: SideTab) => void;
  contents: OutlineItem[] | null;
  annotations: Existing[];
  onChoose: (page: number) => void;
}

export function SidePanel(props: SidePanelProps) {
  const { current, onChoose } = props;
  return (
    <aside className="side-panel">
      <div className="side-tabs" role="tablist">
        {sideTabs.map((tab) => (
          <button key={tab} type="button" role="tab" data-tab={tab} aria-selected={props.tab === tab} onClick={() => props.onTab(tab)}>
            {translate(tab)}
          </button>
        ))}
      </div>
      {props.tab === "thumbs" && <ThumbList docId={props.docId} pages={props.pages} current={current} revision={props.revision} onChoose={onChoose} />}
      {props.tab === "outline" && <Contents items={props.contents} current={current} onChoose={onChoose} />}
      {props.tab === "annots" && <AnnotList items={props.annotations} current={current} onChoose={onChoose} />}
    </aside>
  );
}

function Contents({ items, current, onChoose }: { items: OutlineItem[] | null; current: number; onChoose: (page: number) => void }) {
  if (items === null) return null;
  if (items.length === 0) return <p className="side-empty">{translate("noOutline")}</p>;
  return (
    <div className="side-list">
      {items.map((item, i) => (
        <button
          type="button"
          key={i}
          className={item.page === current ? "current" : undefined}
          style={{ paddingLeft: 6 + Math.min(item.level, 8) * 12 }}
          disabled={item.page == null}
          onClick={() => item.page != null && onChoose(item.page)}
        >
          {item.title || "—"}
        </button>
      ))}
    </div>
  );
}

function AnnotList({ items, current, onChoose }: { items: Existing[]; current: number; onChoose: (page: number) => void }) {
  if (items.length === 0) return <p className="side-empty">{translate("noAnnots")}</p>;
  const sorted = items
    .map((item, order) => ({ item, order }))
    .sort((a, b) => a.item.page - b.item.page || a.order - b.order)
    .slice(0, 5000);
  return (
    <div className="side-list">
      {sorted.map(({ item }, i) => {
        const label = translate(annotLabels[item.sub] ?? "annots");
        return (
          <button type="button" key={i} title={label} className={item.page === current ? "current" : undefined} onClick={() => onChoose(item.page)}>
            {item.page + 1} {label}
          </button>
        );
      })}
    </div>
  );
}
