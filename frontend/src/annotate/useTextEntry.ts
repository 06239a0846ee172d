// The text box of the text and note tools: opened on a click, on a pending
// text or note to edit it, after a take-up asked for by a double-click, and
// for a link's target once its box is drawn; its text commits on Enter or blur.
import { useEffect, useRef, useState } from "react";
import type { Ann } from "../app/types";
import type { ToolStyle } from "../edits/toolStyle";
import { newText, textFromStyle } from "./gesture";
import { rec, wire } from "./records";
import type { TextEntry } from "./TextEntryBox";

export interface TextEntryContext {
  style: ToolStyle;
  add: (...anns: Ann[]) => void;
  remove: (index: number) => void;
  replace: (index: number, ann: Ann) => void;
  badUrl: () => void;
}

export function useTextEntry(tool: string, page: number, anns: readonly Ann[], selected: number | null, ctx: TextEntryContext) {
  const [entry, setEntry] = useState<TextEntry | null>(null);
  // when a take-up press asked for the text (ms), 0 when none did
  const editNote = useRef(0);
  const style = ctx.style;

  // Switching tools drops the pending double-click note.
  useEffect(() => {
    editNote.current = 0;
  }, [tool]);

  const openEntryOn = (index: number) => {
    const a = rec(anns[index]);
    if (a.k === "tx")
      setEntry({
        kind: "tx",
        x: a.x,
        y: a.y,
        editing: index,
        text: a.text,
        look: { ...textFromStyle(style), size: a.size ?? 12, font: a.font ?? "helv", color: a.color ?? "#111111", bg: a.bg ?? "", bold: !!a.bold, italic: !!a.italic },
      });
    else if (a.k === "nt") setEntry({ kind: "nt", x: a.x, y: a.y, editing: index, text: a.text, color: a.color ?? style.note });
  };

  // A take-up press that asked for the text: once the taken-up record is
  // selected, its box opens.
  useEffect(() => {
    if (!editNote.current || selected === null || Date.now() - editNote.current > 4000) return;
    const a = anns[selected];
    if (a && a.page === page && (a.k === "tx" || a.k === "nt")) {
      editNote.current = 0;
      openEntryOn(selected);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selected, anns]);

  const commitEntry = (box: TextEntry, text: string) => {
    setEntry(null);
    if (box.editing !== undefined) {
      const old = rec(anns[box.editing]);
      if (!old || (old.k !== "tx" && old.k !== "nt")) return;
      if (!text) ctx.remove(box.editing);
      else if (text !== old.text) ctx.replace(box.editing, wire({ ...old, text }));
      return;
    }
    if (!text) return;
    if (box.kind === "lk") {
      if (!/^(\d+|https?:\/\/\S+|mailto:\S+)$/.test(text)) return ctx.badUrl();
      const [x, y, bw, bh] = box.box!;
      ctx.add(wire({ k: "lk", page, x, y, w: bw, h: bh, target: text }));
    } else if (box.kind === "nt") ctx.add(wire({ k: "nt", page, x: box.x, y: box.y, text, color: box.color || style.note }));
    else ctx.add(newText(page, box.x, box.y, text, style));
  };

  return { entry, setEntry, editNote, openEntryOn, commitEntry };
}
