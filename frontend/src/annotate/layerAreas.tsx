// The hit areas of an annotation layer: those of the pending annotations a
// tool picks or erases, and those of the saved ones that can be removed or
// taken up.
import type { Existing } from "../app/types";
import { translate } from "../i18n";
import { canTakeUp, existingKey, pickShape, toolOutline } from "./existing";
import { annBounds, hitShape, type HitShape, type Rect } from "./geometry";
import { wire, type AnnRecord } from "./records";

// A saved annotation as the layer offers it.
export interface Pick {
  e: Existing;
  key: string;
  shape: HitShape;
  // its converted record, for the tools' outlines
  record: Record<string, unknown> | null;
  takeable: boolean;
}

export function picksOf(existing: readonly Existing[]): Pick[] {
  return existing.map((e) => {
    let record: Record<string, unknown> | null = null;
    if (e.edit && e.edit.length <= 600000)
      try {
        record = JSON.parse(e.edit);
      } catch {
        record = null;
      }
    return { e, key: existingKey(e), shape: pickShape(e), record, takeable: canTakeUp(e) };
  });
}

const area = (r: Rect) => r[2] * r[3];

// A pending annotation's hit area: its box once chosen, else its own shape
// (for a placing tool, the outline the tool gives it).
export function hitArea(a: AnnRecord, key: string, onPress: (event: React.PointerEvent) => void, className: string, how: { chosen: boolean; tool: string; outline?: boolean }) {
  const bounds = annBounds(wire(a));
  const [bx, by, bw, bh] = [bounds[0], bounds[1], Math.max(6, bounds[2]), Math.max(6, bounds[3])];
  if (how.chosen) return <rect key={key} className={`${className} chosen`} x={bx} y={by} width={bw} height={bh} onPointerDown={onPress} />;
  const shape: HitShape | null =
    how.tool === "sel" || how.tool === "er" ? hitShape(a) : how.outline ? toolOutline(a as unknown as Record<string, unknown>, hitShape(a) ?? { lines: [], rects: [[bx, by, bw, bh]] }) : hitShape(a);
  if (!shape) return <rect key={key} className={className} x={bx} y={by} width={bw} height={bh} onPointerDown={onPress} />;
  return (
    <g key={key} className={className} onPointerDown={onPress}>
      {shape.lines.map((line, i) => (
        <polyline key={i} className="hit-line" points={line.map((p) => p.join(",")).join(" ")} />
      ))}
      {shape.rects.map(([rx, ry, rw, rh], i) => (
        <rect key={`r${i}`} x={rx} y={ry} width={rw} height={rh} />
      ))}
    </g>
  );
}

// Saved annotations: removal marks ("er") or take-up areas, those of the
// given subtypes only when a placing tool offers them; the largest first.
export function savedAreas(picks: readonly Pick[], mode: "er" | "take", subtypes: string[] | undefined, removed: readonly string[], onPress: (pick: Pick, event: React.PointerEvent) => void, onDoubleClick: () => void) {
  return picks
    .filter((p) => (mode === "er" ? true : p.takeable && !removed.includes(p.key) && (!subtypes || subtypes.includes(p.e.sub))))
    .sort((a, b) => area([a.e.x, a.e.y, a.e.w, a.e.h]) - area([b.e.x, b.e.y, b.e.w, b.e.h]))
    .reverse()
    .map((p) => {
      const shape = mode === "take" && subtypes ? toolOutline(p.record, p.shape) : p.shape;
      const title = mode === "take" ? translate(p.e.sub === "FreeText" || p.e.sub === "Text" ? "takeUpText" : "takeUpHint") : undefined;
      return (
        <g key={p.key} className={mode === "er" ? `saved-er${removed.includes(p.key) ? " marked" : ""}` : "take-up"} onPointerDown={(event) => onPress(p, event)} onDoubleClick={onDoubleClick}>
          {title && <title>{title}</title>}
          {mode === "er" && <rect className="saved-box" x={p.e.x} y={p.e.y} width={p.e.w} height={p.e.h} />}
          {shape.lines.map((line, i) => (
            <polyline key={i} className="hit-line" points={line.map((q) => q.join(",")).join(" ")} />
          ))}
          {shape.rects.map(([rx, ry, rw, rh], i) => (
            <rect key={`r${i}`} rx={2} x={rx} y={ry} width={rw} height={rh} />
          ))}
        </g>
      );
    });
}
