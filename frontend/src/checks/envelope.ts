// Where the address of an A4 letter falls against the window of a C5 or
// C5/6 window envelope, and where a typed address is placed in it.
import type { Ann } from "../app/types";
import { wire } from "../annotate/records";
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

export interface EnvelopeResult {
  status: EnvelopeStatus;
  lines: string[];
  cut: string[];
  tooMany: boolean;
}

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
}

// The address among the pieces near the window: pieces follow each other in
// one block while no blank line separates them; the block with the most
// pieces in the safe zone is the address (the first on a tie), without a
// date line ("Zurich, 14 December 2026") at its end.
function addressBlock(pieces: readonly Piece[], safe: Zone): Piece[] {
  const sorted = [...pieces].sort((a, b) => a.mm.y - b.mm.y || a.mm.x - b.mm.x);
  const blocks: Piece[][] = [];
  for (const piece of sorted) {
    const last = blocks[blocks.length - 1];
    if (last) {
      const bottom = Math.max(...last.map((p) => p.mm.y + p.mm.h));
      const height = Math.max(piece.mm.h, ...last.map((p) => p.mm.h));
      if (piece.mm.y - bottom <= 0.9 * height) {
        last.push(piece);
        continue;
      }
    }
    blocks.push([piece]);
  }
  let best = blocks[0];
  const inSafe = (block: Piece[]) => block.filter((p) => inside(p.mm, safe)).length;
  for (const block of blocks) if (inSafe(block) > inSafe(best)) best = block;
  const address = [...best];
  while (address.length > 1 && datesIn(address[address.length - 1].text).some((d) => isDocumentDate(address[address.length - 1].text, d))) address.pop();
  return address;
}

export function checkEnvelope(lines: readonly TextLine[], side: EnvelopeSide, pageWidth: number, pageHeight: number): EnvelopeResult {
  const none: EnvelopeResult = { status: "notA4", lines: [], cut: [], tooMany: false };
  if (Math.abs(pageWidth - 595.3) > 6 || Math.abs(pageHeight - 841.9) > 6) return none;
  const zones = envelopeWindows[side];
  const inPlay = lines
    .flatMap(pieces)
    .map(({ text, box }) => ({ text: text.trim(), mm: { x: box.x / pointsPerMm, y: box.y / pointsPerMm, w: box.w / pointsPerMm, h: box.h / pointsPerMm } }))
    .filter((piece) => touching(piece.mm, zones.play));
  if (inPlay.length === 0) return { ...none, status: "empty" };
  if (!inPlay.some((piece) => inside(piece.mm, zones.safe))) return { status: "outside", lines: inPlay.map((piece) => piece.text), cut: [], tooMany: inPlay.length > 6 };
  const address = addressBlock(inPlay, zones.safe);
  const cut = address.filter((piece) => !inside(piece.mm, zones.safe)).map((piece) => piece.text);
  return { status: cut.length === 0 ? "ok" : "partial", lines: address.map((piece) => piece.text), cut, tooMany: address.length > 6 };
}

export function windowAddressPoint(side: EnvelopeSide, size = 10): { x: number; y: number } {
  const safe = envelopeWindows[side].safe;
  return { x: (safe.x + 2) * pointsPerMm, y: (safe.y + 3) * pointsPerMm + size };
}

// The typed address on page 1, on white so that what is printed below is hidden.
export function placedAddress(side: EnvelopeSide, text: string): Ann {
  const { x, y } = windowAddressPoint(side, 10);
  return wire({ k: "tx", page: 0, x, y, text: text.trim(), size: 10, bg: "#ffffff" });
}
