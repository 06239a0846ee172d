// A scrolling column of pages (the main view, or the side-by-side partner):
// placeholders everywhere, full pages only inside the live window, and the
// current page found by bisection on every scroll, once per frame. The
// reader's place is kept across every change of zoom and layout.
import { forwardRef, memo, useCallback, useEffect, useImperativeHandle, useLayoutEffect, useRef, useState } from "react";
import type { FormField, PageSize } from "../app/types";
import { currentPageAt, liveWindow, placeAt, scrollForPlace, type Flow, type Place } from "./layout";
import { PagePlaceholder, PageView, type PageAnnotations, type PageLines, type Tool } from "./PageView";
import type { Mark } from "../checks/compare";

export interface PageColumnHandle {
  element: HTMLDivElement | null;
  // `top`: a place of the page, in page points, brought near the view's top.
  scrollToPage(index: number, top?: number): void;
  // Scrolls as little as brings the band from `top` to `bottom` of a page
  // (page points) into view, with a margin; nothing when it shows already.
  showPlace(index: number, top: number, bottom: number): void;
}

export interface PageColumnProps {
  docId: number;
  pages: PageSize[];
  zoom: number;
  flow: Flow;
  rows: number;
  revision: number;
  tool: Tool;
  className: string;
  findTerm?: string;
  hitPages?: ReadonlySet<number>;
  fieldsByPage?: Map<number, FormField[]>;
  fieldValues?: Record<string, string>;
  onField?: (key: string, value: string) => void;
  annotate?: PageAnnotations;
  // marks by page index
  marks?: ReadonlyMap<number, readonly Mark[]>;
  lines?: PageLines;
  onCurrent: (page: number) => void;
  onSize?: (width: number, height: number) => void;
  // False while the final zoom is not known yet: pages stay bare frames, so
  // that no image is asked for at a width about to change.
  ready?: boolean;
}

// Pixels left above a place scrolled to, so that what precedes it shows.
const placeMargin = 80;

export const PageColumn = forwardRef<PageColumnHandle, PageColumnProps>(function PageColumn(props, ref) {
  const { docId, pages, zoom, flow, rows, onCurrent, onSize } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const inner = useRef<HTMLDivElement>(null);
  const [root, setRoot] = useState<HTMLDivElement | null>(null);
  const [current, setCurrent] = useState(0);
  const frame = useRef(0);
  const place = useRef<Place | null>(null);

  const measure = useCallback(() => {
    frame.current = 0;
    const view = scroller.current;
    const list = inner.current;
    if (!view || !list) return;
    const topOf = (i: number) => (list.children[i] as HTMLElement | undefined)?.offsetTop ?? 0;
    const page = currentPageAt(list.children.length, topOf, view.scrollTop, view.clientHeight || 900);
    // A hidden view measures nothing and keeps its place.
    if (view.clientHeight > 0) place.current = placeAt(list.children.length, topOf, heightIn(list), view.scrollTop, place.current);
    setCurrent(page);
    onCurrent(page);
  }, [onCurrent]);
  // A place gone to is taken at once rather than at the next frame: a change
  // of zoom or layout before that frame would put the old place back.
  const settle = useCallback(() => {
    cancelAnimationFrame(frame.current);
    measure();
  }, [measure]);

  useImperativeHandle(
    ref,
    () => ({
      get element() {
        return scroller.current;
      },
      scrollToPage(index: number, top?: number) {
        document.getElementById(`d${docId}p${index}`)?.scrollIntoView({ block: "start" });
        const view = scroller.current;
        if (top !== undefined && view) view.scrollTop += Math.max(0, top * zoom - placeMargin);
        settle();
      },
      showPlace(index: number, top: number, bottom: number) {
        const view = scroller.current;
        const page = document.getElementById(`d${docId}p${index}`);
        if (!view || !page) return;
        const pageTop = page.getBoundingClientRect().top - view.getBoundingClientRect().top - view.clientTop + view.scrollTop;
        const [y0, y1] = [pageTop + top * zoom, pageTop + bottom * zoom];
        if (y0 >= view.scrollTop && y1 <= view.scrollTop + view.clientHeight) return;
        view.scrollTop = y0 < view.scrollTop ? y0 - placeMargin : Math.min(y0 - placeMargin, y1 - view.clientHeight + placeMargin);
        settle();
      },
    }),
    [docId, zoom, settle],
  );

  const onScroll = () => {
    if (frame.current === 0) frame.current = requestAnimationFrame(measure);
  };
  useEffect(() => () => cancelAnimationFrame(frame.current), []);

  useEffect(() => {
    const view = scroller.current;
    setRoot(view);
    if (!view || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => onSize?.(view.clientWidth, view.clientHeight));
    observer.observe(view);
    return () => observer.disconnect();
  }, [onSize]);

  // Zoom and layout changes move the pages: the same point of the same page
  // goes back to the view's top before anything is painted.
  useLayoutEffect(() => {
    const view = scroller.current;
    const list = inner.current;
    const kept = place.current;
    if (!view || !list || !kept || view.clientHeight === 0 || kept.page >= list.children.length) return;
    const topOf = (i: number) => (list.children[i] as HTMLElement).offsetTop;
    view.scrollTop = scrollForPlace(kept, topOf, heightIn(list));
  }, [zoom, flow.columns, flow.tiles]);

  // Zoom and layout changes move the pages; the current page follows.
  useEffect(() => {
    onScroll();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [zoom, flow.columns, flow.tiles, pages.length]);

  const live = props.ready === false ? ([-1, -2] as [number, number]) : liveWindow(current, rows, pages.length);
  const layout = props.flow.columns === 2 && !flow.tiles ? "pages two" : flow.tiles ? "pages tiles" : "pages";
  // Pages go in blocks that render only when their part of the live window
  // changes, so a scroll step reconciles a few dozen pages, not thousands.
  const blocks = [];
  for (let first = 0; first < pages.length; first += blockSize) {
    const last = Math.min(pages.length, first + blockSize) - 1;
    const from = Math.max(first, live[0]);
    const to = Math.min(last, live[1]);
    blocks.push(
      <PageBlock
        key={first}
        first={first}
        last={last}
        liveFrom={from <= to ? from : -1}
        liveTo={from <= to ? to : -1}
        docId={docId}
        pages={pages}
        zoom={zoom}
        revision={props.revision}
        root={root}
        tool={props.tool}
        findTerm={props.findTerm}
        hitPages={props.hitPages}
        fieldsByPage={props.fieldsByPage}
        fieldValues={props.fieldValues}
        onField={props.onField}
        annotate={props.annotate}
        marks={props.marks}
        lines={props.lines}
      />,
    );
  }
  return (
    <div ref={scroller} className={props.className} onScroll={onScroll} data-current={current}>
      <div ref={inner} className={layout}>
        {blocks}
      </div>
    </div>
  );
});

const blockSize = 64;

const heightIn = (list: HTMLElement) => (i: number) => (list.children[i] as HTMLElement | undefined)?.offsetHeight ?? 0;

interface PageBlockProps {
  first: number;
  last: number;
  liveFrom: number;
  liveTo: number;
  docId: number;
  pages: PageSize[];
  zoom: number;
  revision: number;
  root: Element | null;
  tool: Tool;
  findTerm?: string;
  hitPages?: ReadonlySet<number>;
  fieldsByPage?: Map<number, FormField[]>;
  fieldValues?: Record<string, string>;
  onField?: (key: string, value: string) => void;
  annotate?: PageAnnotations;
  marks?: ReadonlyMap<number, readonly Mark[]>;
  lines?: PageLines;
}

// A run of pages as flat siblings (a fragment), so the layout and the
// page offsets stay those of one list.
const PageBlock = memo(function PageBlock(props: PageBlockProps) {
  const { docId, pages, zoom } = props;
  const items = [];
  for (let i = props.first; i <= props.last; i++) {
    const size = pages[i];
    items.push(
      i >= props.liveFrom && i <= props.liveTo ? (
        <PageView
          key={i}
          docId={docId}
          index={i}
          w={size.w}
          h={size.h}
          zoom={zoom}
          revision={props.revision}
          root={props.root}
          tool={props.tool}
          findTerm={props.hitPages?.has(i) ? props.findTerm : undefined}
          fields={props.fieldsByPage?.get(i)}
          fieldValues={props.fieldValues}
          onField={props.onField}
          annotate={props.annotate}
          marks={props.marks?.get(i)}
          lines={props.lines}
        />
      ) : (
        <PagePlaceholder key={i} docId={docId} index={i} w={size.w} h={size.h} zoom={zoom} />
      ),
    );
  }
  return <>{items}</>;
});
