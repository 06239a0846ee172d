// The text-line editors of a page (edit tab, tool et): one box over each text
// line the engine reports. At rest a box shows nothing over the rendered line,
// or the line's new text when it has a pending edit; clicked, it becomes a
// one-line input whose text is reported as an edit when it loses the focus.
import { useEffect, useMemo, useRef, useState } from "react";
import type { Block } from "../app/types";
import { textBlocks } from "../app/commands";
import { cssFontFamily } from "../edits/toolStyle";
import type { TextLineEdit } from "../edits/pending";
import { notifyFailure } from "../messages/messages";
import { cssFont, editorAfterReread, editorWidth, guessFontFamily, measureText } from "./textLines";

interface Props {
  docId: number;
  page: number;
  pageWidth: number;
  zoom: number;
  revision: number;
  near: boolean;
  texts: readonly TextLineEdit[];
  onEdit: (edit: TextLineEdit) => void;
}

let canvasContext: CanvasRenderingContext2D | null | undefined;
function measuringContext(): CanvasRenderingContext2D | null {
  if (canvasContext === undefined) {
    try {
      canvasContext = document.createElement("canvas").getContext("2d");
    } catch {
      canvasContext = null;
    }
  }
  return canvasContext;
}

export function TextLineEditors({ docId, page, pageWidth, zoom, revision, near, texts, onEdit }: Props) {
  const [blocks, setBlocks] = useState<Block[]>([]);
  const [open, setOpen] = useState<number | null>(null);
  const shown = useRef<readonly Block[]>([]);

  useEffect(() => {
    if (!near) return;
    let current = true;
    textBlocks(docId, page).then(
      (list) => {
        if (!current) return;
        const before = shown.current;
        shown.current = list;
        setOpen((was) => editorAfterReread(before, list, was));
        setBlocks(list);
      },
      (failure) => {
        if (!current) return;
        shown.current = [];
        setBlocks([]);
        notifyFailure(failure, { docId });
      },
    );
    return () => {
      current = false;
    };
  }, [near, docId, page, revision]);

  const pending = useMemo(() => {
    const byFirstId = new Map<number, TextLineEdit>();
    for (const edit of texts) if (edit.page === page) byFirstId.set(edit.ids[0], edit);
    return byFirstId;
  }, [texts, page]);

  return (
    <div className="text-lines">
      {blocks.map((block, index) => (
        <TextLine
          key={`${block.ids[0] ?? "none"}:${index}`}
          block={block}
          page={page}
          pageWidth={pageWidth}
          zoom={zoom}
          edit={block.ids.length > 0 ? pending.get(block.ids[0]) : undefined}
          editing={open === index}
          onOpen={() => setOpen(index)}
          onClose={() => setOpen((was) => (was === index ? null : was))}
          onEdit={onEdit}
        />
      ))}
    </div>
  );
}

interface LineProps {
  block: Block;
  page: number;
  pageWidth: number;
  zoom: number;
  edit: TextLineEdit | undefined;
  editing: boolean;
  onOpen: () => void;
  onClose: () => void;
  onEdit: (edit: TextLineEdit) => void;
}

function TextLine({ block, page, pageWidth, zoom, edit, editing, onOpen, onClose, onEdit }: LineProps) {
  const look = useMemo(() => guessFontFamily(block.font), [block.font]);
  const pixels = block.size * zoom;
  const family = cssFontFamily(look.family);
  const font = cssFont(look, pixels, family);
  const boxWidth = Math.max(block.w * zoom, 24);
  const widest = Math.max(boxWidth, (pageWidth - block.x) * zoom - 2);
  const widthFor = (text: string) => editorWidth(boxWidth, widest, measureText(text, font, pixels, measuringContext()));
  const style: React.CSSProperties = {
    left: block.x * zoom,
    top: block.y * zoom,
    height: block.h * zoom,
    fontSize: pixels,
    fontFamily: family,
    fontWeight: look.bold ? "bold" : undefined,
    fontStyle: look.italic ? "italic" : undefined,
  };

  if (editing) return <LineInput block={block} page={page} initial={edit?.text ?? block.text} style={style} widthFor={widthFor} onClose={onClose} onEdit={onEdit} />;
  return (
    <button
      type="button"
      className={edit ? "eb edited" : "eb"}
      aria-label={block.text}
      style={{ ...style, width: edit ? widthFor(edit.text) : boxWidth }}
      onClick={onOpen}
    >
      {edit?.text}
    </button>
  );
}

interface InputProps {
  block: Block;
  page: number;
  initial: string;
  style: React.CSSProperties;
  widthFor: (text: string) => number;
  onClose: () => void;
  onEdit: (edit: TextLineEdit) => void;
}

function LineInput({ block, page, initial, style, widthFor, onClose, onEdit }: InputProps) {
  const input = useRef<HTMLInputElement>(null);
  const [value, setValue] = useState(initial);
  const cancelled = useRef(false);
  useEffect(() => {
    input.current?.focus();
  }, []);

  const onBlur = () => {
    onClose();
    if (cancelled.current || value === initial) return;
    const { ids, text: orig, x, y, w, h, size } = block;
    onEdit({ page, ids, text: value, orig, x, y, w, h, size });
  };
  const onKeyDown = (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape") {
      cancelled.current = true;
      event.currentTarget.blur();
    } else if (event.key === "Enter") {
      event.preventDefault();
      event.currentTarget.blur();
    }
    event.stopPropagation();
  };
  return (
    <input
      ref={input}
      className="tx-in"
      type="text"
      spellCheck={false}
      aria-label={block.text}
      value={value}
      style={{ ...style, width: widthFor(value) }}
      onChange={(event) => setValue(event.target.value)}
      onBlur={onBlur}
      onKeyDown={onKeyDown}
    />
  );
}
