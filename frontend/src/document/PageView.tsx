// One page of a document: the rendered image, search hits, text selection and
// copying, the form fields and the text-line editors. Pages outside the live
// window are bare frames.
import { memo, useEffect, useMemo, useRef, useState, type ChangeEvent } from "react";
import type { Ann, Ch, Existing, FormField } from "../app/types";
import { AnnotationLayer, type ToolContext } from "../annotate/AnnotationLayer";
import { pageChars } from "../app/commands";
import { translate } from "../i18n";
import { watchNear } from "./near";
import { charRunRects, findRects, nearestChar, selectionText } from "./text";
import type { Mark } from "../checks/compare";
import { PageMarks } from "../checks/ComparePanel";
import { imageSettled } from "./imageCache";
import { TextLineEditors } from "./TextLineEditors";
import type { TextLineEdit } from "../edits/pending";
import { useDebouncedWidth, usePageImage } from "./usePageImage";

// The active tool's id ("sel", "hand", "pen", "ms", ...), none while a long operation runs.
export type Tool = string | null;

export interface SelectionInfo {
  docId: number;
  page: number;
  text: string;
  // a text markup of that kind over the selected characters, in the style's colour
  markup: (kind: "hl" | "ul" | "so") => Ann;
}

// At most one published selection in the whole front end.
let published: SelectionInfo | null = null;
let owner: object | null = null;
export function currentSelection(): SelectionInfo | null {
  return published;
}
export function withdrawSelection(docId: number, page?: number) {
  if (published && published.docId === docId && (page === undefined || published.page === page)) published = null;
}

export interface PageViewProps {
  docId: number;
  index: number;
  w: number;
  h: number;
  zoom: number;
  revision: number;
  root: Element | null;
  tool: Tool;
  findTerm?: string;
  fields?: FormField[];
  fieldValues?: Record<string, string>;
  onField?: (key: string, value: string) => void;
  annotate?: PageAnnotations;
  // marks of the comparison or of reading aloud
  marks?: readonly Mark[];
  // The text lines: shown for editing in the edit tab with the et tool.
  lines?: PageLines;
}

export interface PageLines {
  editing: boolean;
  texts: readonly TextLineEdit[];
  onEdit: (edit: TextLineEdit) => void;
}

// What the annotation layer of a page works on: the document's pending
// annotations (positions are indices in this list), the page's saved ones.
export interface PageAnnotations {
  anns: readonly Ann[];
  selected: number | null;
  existing: ReadonlyMap<number, Existing[]>;
  removed: readonly string[];
  ctx: ToolContext;
}
const noExisting: Existing[] = [];
// Characters of a form value that a save keeps.
const maxFieldValue = 2000;

export const fieldKey = (field: FormField) => `${field.oid[0]}.${field.oid[1]}`;

export const PageView = memo(function PageView(props: PageViewProps) {
  const { docId, index, w, h, zoom, revision, root, tool, findTerm } = props;
  const frame = useRef<HTMLDivElement>(null);
  const [near, setNear] = useState(false);
  const [entered, setEntered] = useState(false);
  const [chars, setChars] = useState<Ch[]>([]);
  // the revision whose characters `chars` holds (-1: none yet)
  const [charsOf, setCharsOf] = useState(-1);
  const [range, setRange] = useState<[number, number] | null>(null);
  const dragging = useRef(false);
  const me = useRef({});
  const renderWidth = useDebouncedWidth(w * zoom);
  const { url, failed } = usePageImage(docId, index, renderWidth, revision, near);
  useEffect(() => {
    if (url || failed) imageSettled(docId);
  }, [url, failed, docId]);

  useEffect(() => {
    const element = frame.current;
    if (!element) return;
    return watchNear(root, "400px 0px", element, setNear);
  }, [root]);

  const wantChars = near && ((tool === "sel" && entered) || tool === "hl" || tool === "ul" || tool === "so" || !!findTerm);
  useEffect(() => {
    if (!wantChars) return;
    let current = true;
    pageChars(docId, index).then(
      (list) => {
        if (!current) return;
        setChars(list);
        setCharsOf(revision);
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [wantChars, docId, index, revision]);

  useEffect(() => {
    if (tool !== "sel") setRange(null);
  }, [tool]);

  // Publish or withdraw the selection as it changes; withdraw on unmount.
  const markStyle = props.annotate?.ctx.style;
  useEffect(() => {
    if (range && owner === me.current) {
      const text = selectionText(chars, range[0], range[1]);
      const rects = charRunRects(chars, range[0], range[1]);
      const markup = (kind: "hl" | "ul" | "so") => ({ k: "mk", page: index, kind, rects, color: markStyle?.[kind] ?? "" }) as Ann;
      published = text ? { docId, page: index, text, markup } : null;
    } else if (!range) {
      withdrawSelection(docId, index);
    }
  }, [range, chars, docId, index, markStyle]);
  useEffect(() => () => withdrawSelection(docId, index), [docId, index]);

  useEffect(() => {
    if (!range) return;
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== "c" || owner !== me.current) return;
      const focused = document.activeElement;
      if (focused && ["INPUT", "TEXTAREA", "SELECT"].includes(focused.tagName)) return;
      const text = selectionText(chars, range[0], range[1]);
      if (!text) return;
      event.preventDefault();
      navigator.clipboard?.writeText(text).catch(() => undefined);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [range, chars]);

  const hits = useMemo(() => (findTerm ? findRects(chars, findTerm) : []), [chars, findTerm]);
  const selected = useMemo(() => (range ? charRunRects(chars, range[0], range[1]) : []), [chars, range]);

  const toPoint = (event: React.PointerEvent) => {
    const box = frame.current!.getBoundingClientRect();
    const round = (v: number) => Math.round(v * 100) / 100;
    return [round(((event.clientX - box.left) / box.width) * w), round(((event.clientY - box.top) / box.height) * h)];
  };
  const onPointerDown = (event: React.PointerEvent<HTMLDivElement>) => {
    if (tool !== "sel" || event.button !== 0) return;
    if (props.annotate?.selected != null) props.annotate.ctx.select(null);
    const [x, y] = toPoint(event);
    const i = nearestChar(chars, x, y);
    const c = chars[i];
    if (c && Math.abs(c.x + c.w / 2 - x) <= 30 && Math.abs(c.y + c.h / 2 - y) <= 15) {
      try {
        event.currentTarget.setPointerCapture(event.pointerId);
      } catch {
        // a pointer the browser no longer knows: the drag still works inside the page
      }
      owner = me.current;
      dragging.current = true;
      setRange([i, i]);
    } else {
      setRange(null);
    }
  };
  const onPointerMove = (event: React.PointerEvent<HTMLDivElement>) => {
    if (!dragging.current) return;
    const [x, y] = toPoint(event);
    const i = nearestChar(chars, x, y);
    if (i >= 0) setRange((old) => (old ? [old[0], i] : old));
  };
  const endDrag = () => {
    dragging.current = false;
  };

  const editing = props.lines?.editing === true;
  const showFields = (tool === null || tool === "hand" || tool === "sel") && !editing && (props.fields?.length ?? 0) > 0;
  return (
    <div
      ref={frame}
      id={`d${docId}p${index}`}
      className="page"
      // Says that a text tool can anchor on the page's characters now.
      data-chars={charsOf === revision ? "" : undefined}
      style={{ width: w * zoom, height: h * zoom }}
      onPointerEnter={() => setEntered(true)}
    >
      {url && <img className="page-img" src={url} alt="" draggable={false} />}
      {failed && (
        <div className="page-unreadable" role="alert">
          {translate("unreadable")}
        </div>
      )}
      {hits.length > 0 && (
        <svg className="found" viewBox={`0 0 ${w} ${h}`} preserveAspectRatio="none">
          {hits.map(([x, y, rw, rh], i) => (
            <rect key={i} x={x - 1} y={y - 1} width={rw + 2} height={rh + 2} rx={1.5} />
          ))}
        </svg>
      )}
      <div
        className={tool === "sel" ? "sel-surface" : "sel-surface off"}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
      >
        {selected.length > 0 && (
          <svg className="selection" viewBox={`0 0 ${w} ${h}`} preserveAspectRatio="none">
            {selected.map(([x, y, rw, rh], i) => (
              <rect key={i} x={x} y={y} width={rw} height={rh} />
            ))}
          </svg>
        )}
      </div>
      {props.annotate && tool && (
        <AnnotationLayer
          docId={docId}
          page={index}
          w={w}
          h={h}
          zoom={zoom}
          tool={tool}
          anns={props.annotate.anns}
          selected={props.annotate.selected}
          existing={props.annotate.existing.get(index) ?? noExisting}
          removed={props.annotate.removed}
          chars={chars}
          ctx={props.annotate.ctx}
        />
      )}
      {props.marks && props.marks.length > 0 && <PageMarks marks={props.marks} w={w} h={h} />}
      {editing && (
        <TextLineEditors docId={docId} page={index} pageWidth={w} zoom={zoom} revision={revision} near={near} texts={props.lines!.texts} onEdit={props.lines!.onEdit} />
      )}
      {showFields &&
        props.fields!.map((field) => (
          <FieldInput
            key={fieldKey(field)}
            field={field}
            zoom={zoom}
            value={props.fieldValues?.[fieldKey(field)] ?? field.value}
            onChange={(value) => props.onField?.(fieldKey(field), value)}
          />
        ))}
    </div>
  );
});

// A placeholder of the same id, class and size, for pages outside the live window.
export const PagePlaceholder = memo(function PagePlaceholder({ docId, index, w, h, zoom }: { docId: number; index: number; w: number; h: number; zoom: number }) {
  return <div id={`d${docId}p${index}`} className="page" style={{ width: w * zoom, height: h * zoom }} />;
});

// A check box of a field shown by several widgets is ticked where the
// field's value is this widget's own on-state.
export function isTicked(field: FormField, value: string): boolean {
  return value !== "Off" && value !== "" && (field.on === "" || value === field.on);
}

// The most characters the window's field takes: the field's own MaxLen,
// within what a save keeps of any value.
export function fieldMaxLength(field: FormField): number {
  return field.max_len > 0 ? Math.min(field.max_len, maxFieldValue) : maxFieldValue;
}

function FieldInput({ field, zoom, value, onChange }: { field: FormField; zoom: number; value: string; onChange: (v: string) => void }) {
  const style: React.CSSProperties = {
    left: field.x * zoom,
    top: field.y * zoom,
    width: field.w * zoom,
    height: field.h * zoom,
    fontSize: Math.min(14, Math.max(9, field.h * zoom * 0.62)),
  };
  if (field.kind === "check") {
    return (
      <input
        className="ff"
        type="checkbox"
        aria-label={field.name}
        style={style}
        checked={isTicked(field, value)}
        onChange={(event) => onChange(event.target.checked ? field.on : "Off")}
      />
    );
  }
  if (field.kind === "choice" && field.options.length > 0) {
    return (
      <select className="ff" aria-label={field.name} style={style} value={value} onChange={(event) => onChange(event.target.value)}>
        <option value="" />
        {field.options.map((option) => (
          <option key={option} value={option}>
            {option}
          </option>
        ))}
      </select>
    );
  }
  const typed = {
    className: "ff",
    maxLength: fieldMaxLength(field),
    "aria-label": field.name,
    style,
    value,
    onChange: (event: ChangeEvent<HTMLInputElement | HTMLTextAreaElement>) => onChange(event.target.value),
  };
  return field.multiline ? <textarea {...typed} /> : <input type="text" {...typed} />;
}
