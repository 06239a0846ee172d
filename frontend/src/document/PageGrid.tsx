// The pages tab: one cell per page in a wrapping grid, selected by click,
// Shift-click and Ctrl-click, reordered by drag and drop, opened for reading
// by double click; a right click opens the pages' menu (the view's keys and
// menu move and delete them without dragging). Images are fetched only for
// cells near the visible area.
import { useEffect, useRef, useState } from "react";
import type { DocSummary } from "../app/types";
import { translate } from "../i18n";
import { clickCell, pagesDropped } from "./organiser";
import { watchNear } from "./near";
import { usePageImage } from "./usePageImage";

export interface PageGridProps {
  doc: DocSummary;
  revision: number;
  selected: number[];
  onSelect: (pages: number[]) => void;
  onMove: (pages: number[], to: number) => void;
  onOpen: (page: number) => void;
  // A right click on a page, once the selection holds it.
  onMenu: (x: number, y: number) => void;
}

const cellImageWidth = 150;
const nearMargin = "300px 0px";

export function PageGrid({ doc, revision, selected, onSelect, onMove, onOpen, onMenu }: PageGridProps) {
  const grid = useRef<HTMLDivElement>(null);
  const anchor = useRef(0);
  const dragged = useRef<number | null>(null);
  const [dropTarget, setDropTarget] = useState<number | null>(null);
  const count = doc.pages.length;

  const onCellClick = (event: React.MouseEvent, index: number) => {
    event.stopPropagation();
    const next = clickCell({ selected, anchor: anchor.current }, index, { shift: event.shiftKey, toggle: event.ctrlKey || event.metaKey });
    anchor.current = next.anchor;
    onSelect(next.selected);
  };
  const onCellMenu = (event: React.MouseEvent, index: number) => {
    event.preventDefault();
    event.stopPropagation();
    // A page outside the selection becomes the selection, as in a file manager.
    if (!selected.includes(index)) {
      anchor.current = index;
      onSelect([index]);
    }
    onMenu(event.clientX, event.clientY);
  };
  // A page chosen by the keyboard, or moved, comes into view; one page alone
  // is the anchor of a later Shift-click, as when it was clicked.
  const last = selected.length > 0 ? selected[selected.length - 1] : null;
  const single = selected.length === 1;
  useEffect(() => {
    if (last === null) return;
    if (single) anchor.current = last;
    grid.current?.querySelector(`.grid-cell[data-page="${last}"]`)?.scrollIntoView({ block: "nearest" });
  }, [last, single]);
  const onDragStart = (event: React.DragEvent, index: number) => {
    dragged.current = index;
    event.dataTransfer.effectAllowed = "move";
    // Some engines start no drag without data.
    event.dataTransfer.setData("text/plain", String(index + 1));
    if (!selected.includes(index)) onSelect([index]);
  };
  const onDragOver = (event: React.DragEvent, target: number) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = "move";
    if (dropTarget !== target) setDropTarget(target);
  };
  const onDrop = (event: React.DragEvent, target: number) => {
    setDropTarget(null);
    const page = dragged.current;
    dragged.current = null;
    // A drop from outside the grid (a file) is the shell's.
    if (page === null) return;
    event.preventDefault();
    event.stopPropagation();
    onMove(pagesDropped(selected, page), target);
  };
  const onDragEnd = () => {
    dragged.current = null;
    setDropTarget(null);
  };

  return (
    <div
      ref={grid}
      className="page-grid"
      role="listbox"
      aria-multiselectable="true"
      aria-label={translate("pages")}
      onClick={() => onSelect([])}
      onDragLeave={(event) => {
        if (event.target === grid.current) setDropTarget(null);
      }}
    >
      {doc.pages.map((page, index) => (
        <GridCell
          key={index}
          root={grid}
          docId={doc.id}
          index={index}
          height={Math.round((cellImageWidth * page.h) / page.w)}
          revision={revision}
          selected={selected.includes(index)}
          dropBefore={dropTarget === index}
          onClick={(event) => onCellClick(event, index)}
          onDoubleClick={() => onOpen(index)}
          onContextMenu={(event) => onCellMenu(event, index)}
          onDragStart={(event) => onDragStart(event, index)}
          onDragOver={(event) => onDragOver(event, index)}
          onDrop={(event) => onDrop(event, index)}
          onDragEnd={onDragEnd}
        />
      ))}
      <div
        className={`grid-end${dropTarget === count ? " drop-before" : ""}`}
        data-end=""
        onClick={(event) => event.stopPropagation()}
        onDragOver={(event) => onDragOver(event, count)}
        onDrop={(event) => onDrop(event, count)}
      />
    </div>
  );
}

interface GridCellProps {
  root: React.RefObject<HTMLDivElement | null>;
  docId: number;
  index: number;
  height: number;
  revision: number;
  selected: boolean;
  dropBefore: boolean;
  onClick: (event: React.MouseEvent) => void;
  onDoubleClick: () => void;
  onContextMenu: (event: React.MouseEvent) => void;
  onDragStart: (event: React.DragEvent) => void;
  onDragOver: (event: React.DragEvent) => void;
  onDrop: (event: React.DragEvent) => void;
  onDragEnd: () => void;
}

function GridCell(props: GridCellProps) {
  const cell = useRef<HTMLDivElement>(null);
  const [near, setNear] = useState(false);
  useEffect(() => {
    const element = cell.current;
    if (!element) return;
    return watchNear(props.root.current, nearMargin, element, setNear);
  }, [props.root]);
  const { url } = usePageImage(props.docId, props.index, cellImageWidth, props.revision, near);
  return (
    <div
      ref={cell}
      className={`grid-cell${props.selected ? " selected" : ""}${props.dropBefore ? " drop-before" : ""}`}
      role="option"
      aria-selected={props.selected}
      data-page={props.index}
      draggable
      onClick={props.onClick}
      onDoubleClick={props.onDoubleClick}
      onContextMenu={props.onContextMenu}
      onDragStart={props.onDragStart}
      onDragOver={props.onDragOver}
      onDrop={props.onDrop}
      onDragEnd={props.onDragEnd}
    >
      <span className="grid-img" style={{ width: cellImageWidth, height: props.height }}>
        {url && <img src={url} alt="" draggable={false} />}
      </span>
      <span className="grid-no">{props.index + 1}</span>
    </div>
  );
}
