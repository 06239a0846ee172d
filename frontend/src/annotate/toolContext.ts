// What the document view hands every page's annotation layer for its tools,
// and what the layer of one page is given.
import type { Ann, Ch, Existing } from "../app/types";
import type { ToolStyle } from "../edits/toolStyle";
import type { Pt, Rect } from "./geometry";

export interface ToolContext {
  style: ToolStyle;
  lang: string;
  stamp: { text: string; tone: string };
  signature: { strokes: Pt[][]; ratio: number } | null;
  // take-up of saved annotations is offered in this tab
  takeUp: boolean;
  imageUrl: (img: number) => string | undefined;
  add: (...anns: Ann[]) => void;
  move: (index: number, dx: number, dy: number) => void;
  remove: (index: number) => void;
  replace: (index: number, ann: Ann) => void;
  select: (index: number | null) => void;
  toggleRemoved: (key: string) => void;
  // Resolves once the annotation is the one pending edit (index 0), selected.
  takeUpExisting: (entry: Existing) => Promise<boolean>;
  erase: (page: number, x: number, y: number, r: number, stroke: number) => void;
  pickImage: (page: number, x: number, y: number) => void;
  openSignaturePad: () => void;
  crop: (page: number, box: Rect) => void;
  snapshot: (page: number, box: Rect) => void;
  calibrate: (length: number) => void;
  badUrl: () => void;
}

export interface LayerProps {
  docId: number;
  page: number;
  w: number;
  h: number;
  zoom: number;
  tool: string;
  anns: readonly Ann[];
  selected: number | null;
  existing: readonly Existing[];
  removed: readonly string[];
  chars: readonly Ch[];
  ctx: ToolContext;
}
