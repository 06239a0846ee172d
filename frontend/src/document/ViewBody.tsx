// The body of a document view: the side panel, the main page column, the
// side-by-side partner, the Inspector and, in the pages tab, the page grid.
import { useMemo, type ReactNode, type RefObject } from "react";
import type { DocSummary, Existing, FormField, OutlineItem } from "../app/types";
import type { Marks } from "../checks/compare";
import type { PendingEditsApi } from "../edits/editsApi";
import type { Flow } from "./layout";
import { PageColumn, type PageColumnHandle } from "./PageColumn";
import { PageGrid } from "./PageGrid";
import type { PageAnnotations } from "./PageView";
import { SidePanel } from "./SidePanel";
import type { useHandTool } from "./useHandTool";
import type { ViewChoices } from "./useViewChoices";

const noCurrent = () => undefined;

export interface ViewBodyProps {
  doc: DocSummary;
  revision: number;
  choices: ViewChoices;
  listings: { existing: Existing[]; forms: readonly FormField[]; contents: OutlineItem[] | null; editable: boolean };
  view: { zoom: number; layout: Flow; rows: number; onSize: (width: number, height: number) => void; ready: boolean };
  scrollToPage: (index: number) => void;
  openMenu: (event: React.MouseEvent<HTMLDivElement>) => void;
  hand: ReturnType<typeof useHandTool>;
  main: RefObject<PageColumnHandle | null>;
  search: { findTerm?: string; hitPages?: ReadonlySet<number> };
  edits: PendingEditsApi;
  annotate: PageAnnotations;
  marks: { marksA?: Marks; marksB?: Marks };
  partner: DocSummary | null;
  partnerView: RefObject<PageColumnHandle | null>;
  inspector: ReactNode;
  onMovePages: (moved: number[], to: number) => void;
  openPage: (page: number) => void;
  openGridMenu: (x: number, y: number) => void;
}

export function ViewBody(props: ViewBodyProps) {
  const { doc, revision, choices, edits } = props;
  const { tab, tool } = choices;
  const { editable, forms } = props.listings;
  const { zoom, rows } = props.view;
  const docId = doc.id;
  const pages = doc.pages;
  const nightClass = choices.night ? " night" : "";
  const editingLines = editable && tab === "edit" && tool === "et";
  const lines = useMemo(() => ({ editing: editingLines, texts: edits.edits.texts, onEdit: edits.editText }), [editingLines, edits.edits.texts, edits.editText]);
  const fieldsByPage = useMemo(() => {
    const map = new Map<number, FormField[]>();
    for (const field of forms) map.set(field.page, [...(map.get(field.page) ?? []), field]);
    return map;
  }, [forms]);
  return (
    <div className="doc-body">
      {choices.panel && tab !== "pages" && (
        <SidePanel
          docId={docId}
          pages={pages}
          revision={revision}
          current={choices.current}
          tab={choices.sideTab}
          onTab={choices.setSideTab}
          contents={props.listings.contents}
          annotations={props.listings.existing}
          pending={edits.edits.anns}
          removed={edits.edits.removed}
          onChoose={props.scrollToPage}
        />
      )}
      <div className="main-wrap" onContextMenu={props.openMenu} onPointerDownCapture={takeKeysBack} {...props.hand}>
        <PageColumn
          ref={props.main}
          className={`main-view${tool === "hand" ? " hand" : ""}${nightClass}`}
          docId={docId}
          pages={pages}
          zoom={zoom}
          flow={props.view.layout}
          rows={rows}
          revision={revision}
          tool={tool}
          findTerm={props.search.findTerm}
          hitPages={props.search.hitPages}
          fieldsByPage={fieldsByPage}
          fieldValues={edits.edits.vals}
          onField={edits.setField}
          annotate={editable ? props.annotate : undefined}
          marks={props.marks.marksA}
          lines={lines}
          onCurrent={choices.setCurrent}
          onSize={props.view.onSize}
          ready={props.view.ready}
        />
      </div>
      {props.partner && (
        <PageColumn
          ref={props.partnerView}
          className={`main-view partner${nightClass}`}
          docId={props.partner.id}
          pages={props.partner.pages}
          zoom={zoom}
          flow={{ tiles: false, columns: 1 }}
          rows={rows}
          revision={0}
          tool={null}
          marks={props.marks.marksB}
          onCurrent={noCurrent}
        />
      )}
      {props.inspector}
      {tab === "pages" && (
        <PageGrid doc={doc} revision={revision} selected={choices.selectedPages} onSelect={choices.setSelectedPages} onMove={props.onMovePages} onOpen={props.openPage} onMenu={props.openGridMenu} />
      )}
    </div>
  );
}

// A press on the pages gives the keys back to the document: a field of the
// ribbon or the inspector keeps them otherwise (the page's gestures prevent
// the press's own change of focus).
function takeKeysBack(event: React.PointerEvent<HTMLDivElement>) {
  const focused = document.activeElement;
  if (focused instanceof HTMLElement && focused !== document.body && !event.currentTarget.contains(focused)) focused.blur();
}
