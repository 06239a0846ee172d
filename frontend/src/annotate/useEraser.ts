// The partial eraser: it cuts the pending strokes it touches, and saved ink
// under it is taken up first. Touches that arrive while saved ink is being
// taken up wait, and are replayed on the strokes taken up.
import { useCallback, useMemo, useRef, type RefObject } from "react";
import type { Ann, Existing } from "../app/types";
import type { PendingEditsApi } from "../edits/editsApi";
import { annFromExisting, canTakeUp, existingKey, pickShape } from "./existing";
import { eraseStroke, hits, type HitShape } from "./geometry";
import { rec, wire, type PenRec } from "./records";

type Touch = [page: number, x: number, y: number, r: number, stroke: number];

// Applies one partial-eraser touch to the pending strokes of a page.
export function erasePending(anns: readonly Ann[], page: number, x: number, y: number, r: number): Ann[] | null {
  let changed = false;
  const next: Ann[] = [];
  for (const ann of anns) {
    const a = rec(ann);
    if (a.k !== "pen" || a.page !== page) {
      next.push(ann);
      continue;
    }
    const pieces = eraseStroke(a as PenRec, x, y, r);
    if (pieces.length === 1 && pieces[0] === a) next.push(ann);
    else {
      changed = true;
      next.push(...pieces.map(wire));
    }
  }
  return changed ? next : null;
}

// The saved ink strokes of a page that a touch reaches (a point beyond its
// radius), leaving out those already removed and those that cannot be taken up.
export function savedInkUnder(entries: readonly Existing[], removed: readonly string[], shapes: ReadonlyMap<string, HitShape>, x: number, y: number, r: number): Existing[] {
  return entries.filter(
    (e) => e.sub === "Ink" && canTakeUp(e) && !removed.includes(existingKey(e)) && shapes.get(existingKey(e))!.lines.length > 0 && hits({ lines: shapes.get(existingKey(e))!.lines, rects: [] }, x, y, r + 1),
  );
}

export function useEraser(byPage: ReadonlyMap<number, Existing[]>, existing: readonly Existing[], pageCount: number, edits: RefObject<PendingEditsApi>) {
  const queued = useRef<Touch[]>([]);
  const shapes = useMemo(() => new Map(existing.map((e) => [existingKey(e), pickShape(e)])), [existing]);

  const erase = useCallback(
    (page: number, x: number, y: number, r: number, stroke: number) => {
      const api = edits.current;
      if (api.takingUp) {
        queued.current.push([page, x, y, r, stroke]);
        return;
      }
      const ink = savedInkUnder(byPage.get(page) ?? [], api.edits.removed, shapes, x, y, r);
      if (ink.length > 0) {
        const records = ink.map((e) => annFromExisting(e, pageCount)).filter((a): a is Ann => a !== null);
        if (records.length === 0) return;
        queued.current = [[page, x, y, r, stroke]];
        void api.takeUpForErasing(
          ink.filter((e) => annFromExisting(e, pageCount)).map((e) => e.oid),
          records,
        ).finally(() => {
          const replay = queued.current;
          queued.current = [];
          // the state after the take-up arrives with the next render
          setTimeout(() => replay.forEach(([p, qx, qy, qr, s]) => erase(p, qx, qy, qr, s)), 0);
        });
        return;
      }
      const next = erasePending(api.edits.anns, page, x, y, r);
      if (next) api.change((current) => ({ ...current, anns: erasePending(current.anns, page, x, y, r) ?? current.anns }), `erase:${stroke}`);
    },
    [byPage, shapes, pageCount, edits],
  );
  return erase;
}
