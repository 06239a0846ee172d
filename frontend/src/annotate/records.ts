// The annotation records by tag, as the tools write them; the wire type only
// knows the tag and the page. Positions are page points, y downward.
import type { Ann } from "../app/types";

type P = [number, number];
type Base = { page: number };

export type HlRec = Base & { k: "hl"; x: number; y: number; w: number; h: number; color?: string };
export type PenRec = Base & { k: "pen"; pts: P[]; color?: string; width?: number; opacity?: number; pressure?: number[] };
export type TxRec = Base & {
  k: "tx";
  x: number;
  y: number;
  text: string;
  size?: number;
  color?: string;
  font?: string;
  bold?: boolean;
  italic?: boolean;
  bg?: string;
  rotate?: number;
};
export type MkRec = Base & { k: "mk"; kind: "hl" | "ul" | "so"; rects: [number, number, number, number][]; color?: string };
export type NtRec = Base & { k: "nt"; x: number; y: number; text: string; color?: string };
export type StRec = Base & { k: "st"; x: number; y: number; text: string; tone: string };
export type LkRec = Base & { k: "lk"; x: number; y: number; w: number; h: number; target: string };
export type SgRec = Base & { k: "sg"; x: number; y: number; w: number; h: number; strokes: P[][] };
export type ImRec = Base & { k: "im"; x: number; y: number; w: number; h: number; img: number };
export type RdRec = Base & { k: "rd"; x: number; y: number; w: number; h: number; mode?: string };
export type ShRec = Base & {
  k: "sh";
  shape: string;
  x: number;
  y: number;
  w: number;
  h: number;
  stroke: string;
  fill: string;
  width: number;
  opacity: number;
  dash?: string;
  hatch?: string;
};
export type MeRec = Base & {
  k: "me";
  kind: "dist" | "perim" | "area" | "angle";
  pts: P[];
  label: string;
  lx: number;
  ly: number;
  color?: string;
  val?: number;
  unit?: string;
};

export type AnnRecord = HlRec | PenRec | TxRec | MkRec | NtRec | StRec | LkRec | SgRec | ImRec | RdRec | ShRec | MeRec;
export type Of<K extends AnnRecord["k"]> = Extract<AnnRecord, { k: K }>;

// Records are built by the tools or passed `isValidAnn`, so the view by tag holds.
export const rec = (a: Ann) => a as unknown as AnnRecord;
export const wire = (a: AnnRecord) => a as unknown as Ann;
