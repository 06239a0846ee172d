// Where the address of an A4 letter falls against the window of a C5 or
// C5/6 window envelope, and where a typed address is placed in it.
import type { Ann } from "../app/types";
import { normBox, textBox } from "../annotate/geometry";
import { rec, wire } from "../annotate/records";
import { datesIn, isDocumentDate, linePieces } from "./dates";
import type { TextLine } from "./pageText";

export type EnvelopeSide = "right" | "left";
export type EnvelopeStatus = "ok" | "partial" | "outside" | "empty" | "notA4";

interface Zone {
  x: number;
  y: number;
  w: number;
  h: number;
}

// Millimetres from the top-left corner of an A4 portrait page; `safe` stays
// visible however the sheet slips, `play` is the most that can show through.
export const envelopeWindows: Record<EnvelopeSide, { safe: Zone; play: Zone }> = {
  right: { safe: { x: 118, y: 47, w: 78, h: 34 }, play: { x: 113, y: 33, w: 88, h: 62 } },
  left: { safe: { x: 22, y: 47, w: 78, h: 34 }, play: { x: 17, y: 33, w: 88, h: 62 } },
};

export const pointsPerMm = 72 / 25.4;

const inside = (b: Zone, z: Zone) => b.x >= z.x - 0.5 && b.y >= z.y - 0.5 && b.x + b.w <= z.x + z.w + 0.5 && b.y + b.h <= z.y + z.h + 0.5;
const touching = (b: Zone, z: Zone) => b.x < z.x + z.w && b.x + b.w > z.x && b.y < z.y + z.h && b.y + b.h > z.y;

// Text runs of a line that stand three or more spaces apart, each with its box in points.
function pieces(line: TextLine): { text: string; box: Zone }[] {
  const found: { text: string; box: Zone | null }[] = [];
  for (const piece of linePieces(line.text)) {
    const span = line.span(piece.index, piece.index + piece.text.length);
    found.push({ text: piece.text, box: span && { x: span[0], y: span[1], w: span[2], h: span[3] } });
  }
  const boxed = found.filter((piece): piece is { text: string; box: Zone } => piece.box !== null);
  if (boxed.length === 0) return [{ text: line.text, box: { x: line.x0, y: line.y, w: line.x1 - line.x0, h: line.h } }];
  return boxed;
}

interface Piece {
  text: string;
  mm: Zone;
  // a free text placed on the page rather than the page's own print
  placed?: boolean;
}

type Box = [number, number, number, number];

const toMm = (box: Zone): Zone => ({ x: box.x / pointsPerMm, y: box.y / pointsPerMm, w: box.w / pointsPerMm, h: box.h / pointsPerMm });
const centreIn = (b: Zone, [x, y, w, h]: Box) => b.x + b.w / 2 >= x && b.x + b.w / 2 <= x + w && b.y + b.h / 2 >= y && b.y + b.h / 2 <= y + h;

// What the annotations of page 1 change in what the window shows: the boxes
// that hide the print under them (a redaction zone, a picture, a filled
// rectangle, a free text on a background) and the lines free texts add,
// each line's box as the free text sets it (baselines 1.25 sizes apart,
// the first on its y).
export function annotationsOver(anns: readonly Ann[]): { covers: Box[]; texts: { text: string; box: Zone }[] } {
  const covers: Box[] = [];
  const texts: { text: string; box: Zone }[] = [];
  for (const ann of anns) {
    const a = rec(ann);
    if (a.page !== 0) continue;
    if (a.k === "rd" || a.k === "im" || (a.k === "sh" && a.shape === "rect" && a.fill !== "" && a.opacity >= 1)) covers.push(normBox(a.x, a.y, a.w, a.h));
    if (a.k !== "tx" || ((a.rotate ?? 0) % 360 !== 0)) continue;
    if (a.bg) covers.push(textBox(a));
    const size = a.size || 12;
    a.text.split("\n").forEach((line, i) => {
      if (line.trim() !== "") texts.push({ text: line.trim(), box: { x: a.x, y: a.y + 1.25 * size * i - 0.8 * size, w: line.trim().length * 0.5 * size, h: size } });
    });
  }
  return { covers, texts };
}

// How far apart the left edges of two lines of one block may be, in mm.
const alignMm = 3;

// The blocks of text pieces, top to bottom: a piece follows a block whose
// lines start where it starts while no blank line separates them, so that a
// sender line across the page, or a column beside the address, is a block
// of its own.
function blocksOf(pieces: readonly Piece[]): Piece[][] {
  const sorted = [...pieces].sort((a, b) => a.mm.y - b.mm.y || a.mm.x - b.mm.x);
  const blocks: Piece[][] = [];
  for (const piece of sorted) {
    const block = blocks.find((b) => {
      if (Math.abs(b[0].mm.x - piece.mm.x) > alignMm) return false;
      const bottom = Math.max(...b.map((p) => p.mm.y + p.mm.h));
      const height = Math.max(piece.mm.h, ...b.map((p) => p.mm.h));
      return piece.mm.y - bottom <= 0.9 * height;
    });
    if (block) block.push(piece);
    else blocks.push([piece]);
  }
  return blocks;
}

const isDateLine = (piece: Piece) => datesIn(piece.text).some((d) => isDocumentDate(piece.text, d));
// "1003 Lausanne", "CH-8001 Zürich", "D-80331 München", "75008 Paris".
const postcodeTown = /(?:^|\s)(?:[A-Z]{1,2}-)?\d{4,5}\s+\p{Lu}/u;

// The address among the blocks near the window: the block with the most
// pieces in the safe zone (the first on a tie), up to a date line
// ("Lausanne, le 16 décembre 2026") that follows it.
function addressBlock(blocks: readonly Piece[][], safe: Zone): Piece[] {
  let best = blocks[0];
  const inSafe = (block: Piece[]) => block.filter((p) => inside(p.mm, safe)).length;
  for (const block of blocks) if (inSafe(block) > inSafe(best)) best = block;
  const dated = best.findIndex((piece, i) => i > 0 && isDateLine(piece));
  return dated > 0 ? best.slice(0, dated) : best;
}

// The box in points around the printed pieces of an address, a little
// larger; null when none of them is printed on the page.
function printedBox(address: readonly Piece[]): Box | null {
  const printed = address.filter((piece) => !piece.placed);
  if (printed.length === 0) return null;
  const x0 = Math.min(...printed.map((p) => p.mm.x)) * pointsPerMm - 2;
  const y0 = Math.min(...printed.map((p) => p.mm.y)) * pointsPerMm - 2;
  const x1 = Math.max(...printed.map((p) => p.mm.x + p.mm.w)) * pointsPerMm + 2;
  const y1 = Math.max(...printed.map((p) => p.mm.y + p.mm.h)) * pointsPerMm + 2;
  return [x0, y0, x1 - x0, y1 - y0];
}

export interface EnvelopeResult {
  status: EnvelopeStatus;
  lines: string[];
  cut: string[];
  tooMany: boolean;
  // The box in points of the printed address the window shows, which a
  // placed address covers; null when none was found.
  address: Box | null;
}

// The check of page 1 as it will print: its lines, less what annotations
// (`placed`, of any page) hide, plus the lines of free texts.
export function checkEnvelope(lines: readonly TextLine[], side: EnvelopeSide, pageWidth: number, pageHeight: number, placed: readonly Ann[] = []): EnvelopeResult {
  const none: EnvelopeResult = { status: "notA4", lines: [], cut: [], tooMany: false, address: null };
  if (Math.abs(pageWidth - 595.3) > 6 || Math.abs(pageHeight - 841.9) > 6) return none;
  const zones = envelopeWindows[side];
  const over = annotationsOver(placed);
  const printed: Piece[] = lines
    .flatMap(pieces)
    .filter(({ box }) => !over.covers.some((cover) => centreIn(box, cover)))
    .map(({ text, box }) => ({ text: text.trim(), mm: toMm(box) }));
  const all = [...printed, ...over.texts.map(({ text, box }) => ({ text, mm: toMm(box), placed: true }))];
  const inPlay = all.filter((piece) => touching(piece.mm, zones.play));
  if (inPlay.length === 0) return { ...none, status: "empty" };
  // Whole blocks, lines beside the window included: a placed address covers all of the printed one.
  const near = blocksOf(all).filter((block) => block.some((piece) => touching(piece.mm, zones.play)));
  if (!inPlay.some((piece) => inside(piece.mm, zones.safe))) {
    // Text under the window only where it may hide: an address when a line of it names a postcode and
    // town; of several, the one of most lines (a sender line across the window is one line).
    const found = near.filter((b) => b.some((piece) => postcodeTown.test(piece.text)));
    const block = found.reduce<Piece[] | null>((best, b) => (best === null || b.length > best.length ? b : best), null);
    return { status: "outside", lines: inPlay.map((piece) => piece.text), cut: [], tooMany: inPlay.length > 6, address: block ? printedBox(block) : null };
  }
  const whole = addressBlock(near, zones.safe);
  const address = whole.filter((piece) => touching(piece.mm, zones.play));
  const cut = address.filter((piece) => !inside(piece.mm, zones.safe)).map((piece) => piece.text);
  return { status: cut.length === 0 ? "ok" : "partial", lines: address.map((piece) => piece.text), cut, tooMany: address.length > 6, address: printedBox(whole) };
}

export function windowAddressPoint(side: EnvelopeSide, size = 10): { x: number; y: number } {
  const safe = envelopeWindows[side].safe;
  return { x: (safe.x + 2) * pointsPerMm, y: (safe.y + 3) * pointsPerMm + size };
}

// The typed address on page 1, on white so that what is printed below is
// hidden, over a white box on the printed address the check found: one edit.
export function placedAddress(side: EnvelopeSide, text: string, printed: Box | null = null): Ann[] {
  const { x, y } = windowAddressPoint(side, 10);
  const typed = wire({ k: "tx", page: 0, x, y, text: text.trim(), size: 10, bg: "#ffffff" });
  if (!printed) return [typed];
  const [bx, by, bw, bh] = printed;
  return [wire({ k: "sh", page: 0, shape: "rect", x: bx, y: by, w: bw, h: bh, stroke: "", fill: "#ffffff", width: 0, opacity: 1 }), typed];
}
