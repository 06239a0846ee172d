// Where each page of the working copy comes from in the document's own file,
// and how a point on it lies on that file's page. The application's page
// changes (turns, crops, moves, pages added or removed) end with the session,
// while the draft keeps what was drawn on the pages as they were then: taken
// back through those changes, every annotation is restored where the user put
// it, on the file's page and in its frame.
import type { Ann, PageSize } from "../app/types";
import { annBounds } from "../annotate/geometry";
import { rec } from "../annotate/records";
import { translateAnn } from "./pending";

// A point (x, y) of a page in the frame of the same page before a change:
// (a·x + c·y + e, b·x + d·y + f), page points with y downward.
export type Frame = readonly [number, number, number, number, number, number];
export const sameFrame: Frame = [1, 0, 0, 1, 0, 0];

// A page after a change: the index it had before, how its points lay on it
// (null: its layout changed in a way the page does not know, a scan
// treatment), and whether its text still has the glyphs it had (text-line
// edits name them).
export interface PageFrom {
  from: number;
  frame: Frame | null;
  text: boolean;
}

// What one change did to the pages: the count before it and, for every page
// after it, where it came from (null: a page the change added).
export interface PageStep {
  before: number;
  pages: (PageFrom | null)[];
}

// What the view asked of the application, as far as pages go.
export type PageChange =
  | { op: "rotate" | "delete"; pages: number[] }
  | { op: "move"; pages: number[]; to: number }
  | { op: "crop"; pages: number[]; margins: number[] }
  | { op: "blank"; to: number }
  | { op: "insert"; at: number }
  // drawn over pages, or a page added at the end (numbers, watermark, QR bill)
  | { op: "drawn" }
  // pages rewritten (scan treatments; empty: every page), or their content
  // cleaned
  | { op: "rewritten"; pages: number[] };

const kept = (from: number): PageFrom => ({ from, frame: sameFrame, text: true });
const range = (n: number) => Array.from({ length: n }, (_, i) => i);

// The pages after `change`, from the sizes before and after it. A change that
// left a count other than the one it should have is taken as unknown: only
// pages of the same size at the same place are kept, and only up to the
// first that differs.
export function pageStep(change: PageChange, before: readonly PageSize[], after: readonly PageSize[]): PageStep {
  const n = before.length;
  const chosen = (pages: number[]) => new Set(pages.length === 0 ? range(n) : pages);
  let pages: (PageFrom | null)[];
  switch (change.op) {
    case "rotate": {
      const turned = new Set(change.pages);
      // A quarter turn clockwise: (x, y) before lies at (h - y, x) after.
      pages = range(n).map((i) => (turned.has(i) ? { from: i, frame: [0, -1, 1, 0, 0, before[i].h] as Frame, text: true } : kept(i)));
      break;
    }
    case "crop": {
      const cut = chosen(change.pages);
      const [left = 0, , , top = 0] = change.margins;
      pages = range(n).map((i) => (cut.has(i) ? { from: i, frame: [1, 0, 0, 1, left, top] as Frame, text: true } : kept(i)));
      break;
    }
    case "delete": {
      const gone = new Set(change.pages);
      pages = range(n).filter((i) => !gone.has(i)).map(kept);
      break;
    }
    case "move": {
      // As the application moves them: out of their places, then in a run
      // where the pages before `to` that stay end.
      const moving = [...new Set(change.pages)].sort((a, b) => a - b);
      const staying = range(n).filter((i) => !moving.includes(i));
      const at = change.to - moving.filter((i) => i < change.to).length;
      pages = [...staying.slice(0, at), ...moving, ...staying.slice(at)].map(kept);
      break;
    }
    case "blank":
      pages = range(n).map(kept);
      pages.splice(change.to, 0, null);
      break;
    case "insert":
      pages = range(n).map(kept);
      pages.splice(change.at, 0, ...Array<null>(Math.max(0, after.length - n)).fill(null));
      break;
    case "drawn":
      pages = [...range(n).map(kept), ...Array<null>(Math.max(0, after.length - n)).fill(null)];
      break;
    case "rewritten": {
      const touched = chosen(change.pages);
      const sameSize = (i: number) => i < after.length && after[i].w === before[i].w && after[i].h === before[i].h;
      if (after.length === n) {
        pages = range(n).map((i) => (touched.has(i) ? { from: i, frame: sameSize(i) ? sameFrame : null, text: false } : kept(i)));
      } else {
        // Pages split in two: those before the first rewritten one stay.
        const first = Math.min(...touched);
        pages = range(after.length).map((i) => (i < first ? kept(i) : null));
      }
      break;
    }
  }
  if (pages.length !== after.length) {
    pages = range(after.length).map((i) => (i < n && after[i].w === before[i].w && after[i].h === before[i].h ? kept(i) : null));
    const firstOther = pages.indexOf(null);
    if (firstOther >= 0) pages = pages.map((page, i) => (i < firstOther ? page : null));
  }
  return { before: n, pages };
}

// The frame `outer` of the page before a change taken through the frame
// `inner` of the change: a point after it, in the frame of the first.
export function composeFrames(outer: Frame, inner: Frame): Frame {
  const [a, b, c, d, e, f] = outer;
  const [a2, b2, c2, d2, e2, f2] = inner;
  return [a * a2 + c * b2, b * a2 + d * b2, a * c2 + c * d2, b * c2 + d * d2, a * e2 + c * f2 + e, b * e2 + d * f2 + f];
}

export interface PageOrigin {
  page: number;
  frame: Frame | null;
  text: boolean;
}

export type PageOrigins = (PageOrigin | null)[];

export const fileOrigins = (count: number): PageOrigins => range(count).map((page) => ({ page, frame: sameFrame, text: true }));

// The origins of the pages after a step, from those before it.
export function originsAfter(origins: PageOrigins, step: PageStep): PageOrigins {
  return step.pages.map((from) => {
    const origin = from === null ? null : origins[from.from];
    if (!from || !origin) return null;
    const frame = origin.frame && from.frame ? composeFrames(origin.frame, from.frame) : null;
    return { page: origin.page, frame, text: origin.text && from.text };
  });
}

type Pt = [number, number];
const at = (m: Frame, [x, y]: Pt): Pt => [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];
// Rounded to a thousandth of a point: the frames' sums leave float noise.
const tidy = (v: number) => Math.round(v * 1000) / 1000 + 0;
const pt = (m: Frame, p: Pt): Pt => at(m, p).map(tidy) as Pt;

// The box [x, y, w, h] as it lies in the frame: the box of its four corners.
export function frameBox(m: Frame, [x, y, w, h]: readonly number[]): [number, number, number, number] {
  const corners = [at(m, [x, y]), at(m, [x + w, y + h])];
  const x0 = Math.min(corners[0][0], corners[1][0]);
  const y0 = Math.min(corners[0][1], corners[1][1]);
  return [tidy(x0), tidy(y0), tidy(Math.max(corners[0][0], corners[1][0]) - x0), tidy(Math.max(corners[0][1], corners[1][1]) - y0)];
}

// The quarter turns, clockwise on the page as shown, that the frame adds.
function quarterTurn(m: Frame): number {
  return ((Math.round((Math.atan2(m[1], m[0]) * 2) / Math.PI) % 4) + 4) % 4;
}

// Something of its own size (a note, a stamp, a label) keeps its size and
// upright look: its centre follows the frame.
function centred(m: Frame, x: number, y: number, w: number, h: number): Pt {
  const [cx, cy] = at(m, [x + w / 2, y + h / 2]);
  return [tidy(cx - w / 2), tidy(cy - h / 2)];
}

// The annotation as it lies on the page the frame leads to: points and boxes
// follow the frame, a free text turns with the page, a signature's strokes
// with its box; a note, a stamp and a measure's label keep their upright look.
export function annInFrame(ann: Ann, m: Frame, page: number): Ann {
  const a = rec(ann);
  const box = (x: number, y: number, w: number, h: number) => {
    const [nx, ny, nw, nh] = frameBox(m, [x, y, w, h]);
    return { x: nx, y: ny, w: nw, h: nh };
  };
  switch (a.k) {
    case "pen":
      return { ...ann, page, pts: a.pts.map((p) => pt(m, p)) };
    case "me": {
      const labelW = a.label.length * 5 + 6;
      const [lx, ly] = centred(m, a.lx, a.ly, labelW, 13);
      return { ...ann, page, pts: a.pts.map((p) => pt(m, p)), lx, ly };
    }
    case "mk":
      return { ...ann, page, rects: a.rects.map((r) => frameBox(m, r)) };
    case "tx": {
      // It turns about the corner its text starts from.
      const s = a.size || 12;
      const [x, y] = pt(m, [a.x, a.y - s - 1]);
      const rotate = ((((a.rotate ?? 0) + 90 * quarterTurn(m)) % 360) + 360) % 360;
      const turned: Record<string, unknown> = { ...ann, page, x, y: tidy(y + s + 1), rotate };
      if (rotate === 0 && a.rotate === undefined) delete turned.rotate;
      return turned as Ann;
    }
    case "nt": {
      const [x, y] = centred(m, a.x, a.y, 20, 20);
      return { ...ann, page, x, y };
    }
    case "st": {
      const [x, y] = centred(m, a.x, a.y, a.text.length * 10 + 20, 32);
      return { ...ann, page, x, y };
    }
    case "sg": {
      const placed = box(a.x, a.y, a.w, a.h);
      const strokes = a.strokes.map((stroke) =>
        stroke.map(([u, v]) => {
          const [px, py] = at(m, [a.x + u * a.w, a.y + v * a.h]);
          return [tidy((px - placed.x) / placed.w), tidy((py - placed.y) / placed.h)];
        }),
      );
      return { ...ann, page, ...placed, strokes };
    }
    default:
      return { ...ann, page, ...box(a.x, a.y, a.w, a.h) };
  }
}

// Bounds may pass the page by this much (a stroke drawn along its edge, the
// margin of a hit area).
const edgeSlack = 4;

// The annotation moved, as little as it takes, so that it lies on its page
// (one larger than the page from its top left corner): a restored annotation
// never lands where nobody sees it.
export function onItsPage(ann: Ann, size: PageSize): Ann {
  const [x, y, w, h] = annBounds(ann);
  const shift = (start: number, extent: number, room: number) => {
    const by = start < 0 || extent > room ? -start : start + extent > room ? room - start - extent : 0;
    return Math.abs(by) <= edgeSlack ? 0 : by;
  };
  const dx = shift(x, w, size.w);
  const dy = shift(y, h, size.h);
  return dx === 0 && dy === 0 ? ann : translateAnn(ann, dx, dy);
}
