// Saved annotations taken up for editing: the record this program stored
// with them, or, for free texts and notes of other programs, one read from
// their contents and default appearance.
import type { Ann } from "../app/types";
import type { Existing } from "../app/types";
import { hitShape, normBox, type HitShape, type Pt, type Rect } from "./geometry";
import { isValidAnn } from "../edits/annValid";
import { isFontRef } from "../edits/toolStyle";

const emptyDropped = ["bg", "color", "font", "dash", "hatch", "mode", "unit", "pressure", "rotate", "bold", "italic", "val"];

const blank = (text: string | undefined | null) => !text || text.trim() === "";

export const existingKey = (e: Existing) => `${e.oid[0]}.${e.oid[1]}`;

export function canTakeUp(e: Existing): boolean {
  return e.edit !== undefined && e.edit !== null ? true : (e.sub === "FreeText" || e.sub === "Text") && !blank(e.text);
}

// The look of a free text read from its default appearance string: the first
// font selection's size, the first rgb colour, else the first gray.
export function parseDa(da: string): { size: number; font: string; color: string | null } {
  const tf = /\/([^\s/]+)\s+(-?[\d.]+)\s+Tf\b/.exec(da);
  let size = 12;
  let font = "helv";
  if (tf) {
    const value = Number(tf[2]);
    if (Number.isFinite(value) && value >= 4 && value <= 144) size = Math.round(value * 10) / 10;
    const name = tf[1].toLowerCase();
    if (name.startsWith("tiro") || name.startsWith("times") || name.startsWith("ti")) font = "times";
    else if (name.startsWith("cour") || name.startsWith("co")) font = "cour";
  }
  const hex = (v: number) =>
    Math.round(Math.max(0, Math.min(1, v)) * 255)
      .toString(16)
      .padStart(2, "0");
  const number = "(-?(?:\\d+\\.?\\d*|\\.\\d+))";
  const rg = new RegExp(`${number}\\s+${number}\\s+${number}\\s+rg(?![\\w])`).exec(da);
  let color: string | null = null;
  if (rg) color = `#${hex(Number(rg[1]))}${hex(Number(rg[2]))}${hex(Number(rg[3]))}`;
  else {
    const g = new RegExp(`${number}\\s+g(?![\\w])`).exec(da);
    if (g) color = `#${hex(Number(g[1])).repeat(3)}`;
  }
  return { size, font, color };
}

export function annFromExisting(e: Existing, pageCount: number): Ann | null {
  if (e.edit !== undefined && e.edit !== null) {
    if (e.edit.length > 600000) return null;
    let parsed: unknown;
    try {
      parsed = JSON.parse(e.edit);
    } catch {
      return null;
    }
    if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return null;
    const r = { ...(parsed as Record<string, unknown>) };
    for (const key of emptyDropped) {
      const v = r[key];
      if (v === "" || v === null || (Array.isArray(v) && v.length === 0)) delete r[key];
    }
    if (r.rotate === 0) delete r.rotate;
    if (r.bold === false) delete r.bold;
    if (r.italic === false) delete r.italic;
    r.page = e.page;
    if (r.k === "tx") {
      if (typeof r.text !== "string" || r.text.length > 10000) return null;
      if (!blank(e.text) && e.text !== r.text) r.text = e.text;
      const font = r.font;
      if (font !== undefined && !(isFontRef(font) && font.length <= 100 && ![...font].some((c) => c.charCodeAt(0) < 32))) delete r.font;
      if (r.rotate !== undefined && ![90, 180, 270].includes(r.rotate as number)) delete r.rotate;
    }
    return isValidAnn(r, pageCount) ? r : null;
  }
  if (e.sub === "FreeText" && !blank(e.text)) {
    const text = e.text!.replace(/\r\n?/g, "\n");
    const { size, font, color } = parseDa(e.da ?? "");
    const tx: Record<string, unknown> = { k: "tx", page: e.page, x: e.x + 2, y: e.y + size + 1, text: text.slice(0, 1000), size, font };
    if (color && color !== "#000000") tx.color = color;
    return tx as Ann;
  }
  if (e.sub === "Text" && !blank(e.text)) return { k: "nt", page: e.page, x: e.x, y: e.y, text: e.text!.slice(0, 2000) } as Ann;
  return null;
}

// What a pointer must touch to pick a saved annotation: the thin shape of
// its stored record, else its box grown to at least 8 points.
export function pickShape(e: Existing): HitShape {
  if (e.edit && e.edit.length <= 600000) {
    try {
      const shape = hitShape(JSON.parse(e.edit));
      if (shape) return shape;
    } catch {
      // not JSON: the box serves
    }
  }
  return { lines: [], rects: [[e.x - 2, e.y - 2, Math.max(e.w, 8) + 4, Math.max(e.h, 8) + 4]] };
}

// Under a placing tool, shapes and signatures are picked by their outline.
export function toolOutline(record: Record<string, unknown> | null, shape: HitShape): HitShape {
  if (record && record.k === "sh" && record.shape !== "line" && record.shape !== "arrow") {
    const [x, y, w, h] = normBox(record.x as number, record.y as number, record.w as number, record.h as number);
    if (record.shape === "ellipse") {
      const ring: Pt[] = [];
      for (let i = 0; i <= 40; i++) {
        const a = (i / 40) * 2 * Math.PI;
        ring.push([x + w / 2 + (w / 2) * Math.cos(a), y + h / 2 + (h / 2) * Math.sin(a)]);
      }
      return { lines: [ring], rects: [] };
    }
    return {
      lines: [
        [
          [x, y],
          [x + w, y],
          [x + w, y + h],
          [x, y + h],
          [x, y],
        ],
      ],
      rects: [],
    };
  }
  if (record && record.k === "sg") return { lines: [], rects: [normBox(record.x as number, record.y as number, record.w as number, record.h as number) as Rect] };
  return shape;
}
