// The inline box for a free text, a note or a link target, over the page at
// its zoom. It commits or cancels once; if it disappears first (its page left
// the live window), it commits what was typed.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { translate } from "../i18n";
import { cssFontFamily } from "../edits/toolStyle";

export interface TextLook {
  size: number;
  font: string;
  color: string;
  bg: string;
  bold: boolean;
  italic: boolean;
}

export interface TextEntry {
  kind: "tx" | "nt" | "lk";
  x: number;
  y: number;
  // a re-edited pending annotation's position
  editing?: number;
  text: string;
  look?: TextLook;
  // note colour
  color?: string;
  // the link's box
  box?: [number, number, number, number];
}

interface Props {
  entry: TextEntry;
  zoom: number;
  onCommit: (text: string) => void;
  onCancel: () => void;
}

export function TextEntryBox({ entry, zoom, onCommit, onCancel }: Props) {
  const area = useRef<HTMLTextAreaElement>(null);
  const [text, setText] = useState(entry.text);
  const latest = useRef(entry.text);
  const done = useRef(false);
  const finish = useRef<(commit: boolean) => void>(() => undefined);
  finish.current = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    if (commit) onCommit(latest.current.trim());
    else onCancel();
  };

  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      const el = area.current;
      if (!el) return;
      el.focus();
      el.setSelectionRange(el.value.length, el.value.length);
    });
    return () => {
      cancelAnimationFrame(frame);
      finish.current(true);
    };
  }, []);

  // Grow with the content in both directions.
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${el.scrollHeight}px`;
    if (entry.kind === "tx") {
      el.style.width = "auto";
      el.style.width = `${Math.max(40, el.scrollWidth + 4)}px`;
    }
  }, [text, entry.kind]);

  const onChange = (event: React.ChangeEvent<HTMLTextAreaElement>) => {
    latest.current = event.target.value;
    setText(event.target.value);
  };
  const onKeyDown = (event: React.KeyboardEvent<HTMLTextAreaElement>) => {
    event.stopPropagation();
    if (event.key === "Escape") {
      event.preventDefault();
      finish.current(false);
    } else if (event.key === "Enter") {
      const commits = entry.kind === "nt" ? event.ctrlKey || event.metaKey : !event.shiftKey || entry.kind === "lk";
      if (commits) {
        event.preventDefault();
        finish.current(true);
      }
    }
  };
  const common = {
    ref: area,
    value: text,
    onChange,
    onKeyDown,
    onBlur: () => finish.current(true),
    spellCheck: false,
    onPointerDown: (event: React.PointerEvent) => event.stopPropagation(),
  };

  if (entry.kind === "nt")
    return (
      <div className="note-entry" style={{ left: entry.x * zoom + 6, top: entry.y * zoom + 6, background: entry.color }} onPointerDown={(event) => event.stopPropagation()}>
        <textarea {...common} className="note-text" maxLength={2000} aria-label={translate("nt")} />
        <div className="note-hint">{translate("noteHint")}</div>
      </div>
    );
  if (entry.kind === "lk")
    return <textarea {...common} className="link-entry" maxLength={2000} rows={1} placeholder="https://… | 12" style={{ left: entry.x * zoom, top: entry.y * zoom - 14 }} />;
  const look = entry.look!;
  return (
    <textarea
      {...common}
      className="text-entry"
      maxLength={1000}
      rows={1}
      style={{
        left: entry.x * zoom,
        top: (entry.y - look.size - 1) * zoom,
        fontFamily: cssFontFamily(look.font),
        fontSize: look.size * zoom,
        lineHeight: 1.25,
        color: look.color,
        caretColor: look.color,
        background: look.bg || "transparent",
        fontWeight: look.bold ? "bold" : undefined,
        fontStyle: look.italic ? "italic" : undefined,
      }}
    />
  );
}
