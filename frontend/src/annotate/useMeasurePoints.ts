// The clicked points of the multi-point measuring tools (perimeter, area,
// angle) with the pointer's point after them: Enter finishes, Escape drops
// them, Backspace takes the last back, before any other key handler.
import { useEffect, useMemo, useRef, useState } from "react";
import type { ToolStyle } from "../edits/toolStyle";
import { measuring } from "./gesture";
import type { Pt } from "./geometry";
import { distinctPoints, measurement } from "./measure";
import { wire, type MeRec } from "./records";
import type { Ann } from "../app/types";

export interface MeasurePoints {
  points: Pt[];
  setPoints: (points: Pt[]) => void;
  setHover: (point: Pt | null) => void;
  // adds the measurement of the points (when there are enough) and drops them
  finish: { readonly current: () => void };
  // the measurement as it would be with the pointer's point
  preview: MeRec | null;
}

export function useMeasurePoints(tool: string, page: number, style: ToolStyle, lang: string, add: (...anns: Ann[]) => void): MeasurePoints {
  const [points, setPoints] = useState<Pt[]>([]);
  const [hover, setHover] = useState<Pt | null>(null);

  // Switching tools drops the clicked points.
  useEffect(() => {
    setPoints([]);
    setHover(null);
  }, [tool]);

  const finish = useRef<() => void>(() => undefined);
  finish.current = () => {
    const kind = measuring[tool];
    const pts = distinctPoints(points);
    const need = kind === "perim" ? 2 : 3;
    if (kind && pts.length >= need) add(wire(measurement(page, kind, kind === "angle" ? pts.slice(0, 3) : pts, style.scale, style.msColor, lang)));
    setPoints([]);
    setHover(null);
  };
  useEffect(() => {
    if (points.length === 0) return;
    const onKey = (event: KeyboardEvent) => {
      if (!["Enter", "Escape", "Backspace"].includes(event.key)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.key === "Enter") finish.current();
      else if (event.key === "Escape") setPoints([]);
      else setPoints((list) => list.slice(0, -1));
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [points.length]);

  const preview: MeRec | null = useMemo(() => {
    const kind = measuring[tool];
    if (!kind || tool === "ms" || tool === "mc" || points.length === 0) return null;
    const last = points[points.length - 1];
    const pts = hover && Math.hypot(hover[0] - last[0], hover[1] - last[1]) > 1 ? [...points, hover] : points;
    return measurement(page, kind, pts.length > 1 ? pts : [pts[0], pts[0]], style.scale, style.msColor, lang);
  }, [tool, points, hover, page, style.scale, style.msColor, lang]);

  return { points, setPoints, setHover, finish, preview };
}
