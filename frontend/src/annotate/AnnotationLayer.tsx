// The annotation layer of one page: the pending annotations drawn in SVG,
// the saved ones that can be removed or taken up, and the gestures of the
// placing, drawing, measuring and erasing tools.
import { memo, useMemo, useRef } from "react";
import { annLabel } from "./annLabel";
import { AnnShape, MeasurePreview } from "./AnnShape";
import { kindsOfTool, placing, subtypesOfTool } from "./gesture";
import { hitArea, picksOf, savedAreas } from "./layerAreas";
import { useLayerGestures } from "./layerGestures";
import { rec } from "./records";
import { TextEntryBox } from "./TextEntryBox";
import type { LayerProps } from "./toolContext";
import { useMeasurePoints } from "./useMeasurePoints";
import { useTextEntry } from "./useTextEntry";
import "./annotate.css";

export type { LayerProps, ToolContext } from "./toolContext";

export const AnnotationLayer = memo(function AnnotationLayer(props: LayerProps) {
  const { docId, page, w, h, zoom, tool, anns, selected, existing, removed, ctx } = props;
  const svg = useRef<SVGSVGElement>(null);
  const measure = useMeasurePoints(tool, page, ctx.style, ctx.lang, ctx.add);
  const text = useTextEntry(tool, page, anns, selected, ctx);
  const gestures = useLayerGestures(props, svg, measure, text);
  const { entry } = text;

  const mine = useMemo(() => anns.map((a, i) => [rec(a), i] as const).filter(([a]) => a.page === page), [anns, page]);
  const picks = useMemo(() => picksOf(existing), [existing]);
  const markEditNote = () => (text.editNote.current = Date.now());

  const pickTool = tool === "sel" || (placing.has(tool) && !entry);
  const live = tool !== "hand" && tool !== "et";
  const className = `ann${!live ? "" : tool === "sel" ? " pick" : tool === "tx" || tool === "date" ? " on txt" : " on"}`;
  const editing = entry?.editing;
  return (
    <>
      <svg
        ref={svg}
        className={className}
        viewBox={`0 0 ${w} ${h}`}
        preserveAspectRatio="none"
        style={{ pointerEvents: live ? undefined : "none", ["--hit" as string]: `${14 / zoom}px` }}
        onPointerDown={live ? gestures.onPointerDown : undefined}
        onPointerMove={live ? gestures.onPointerMove : undefined}
        onPointerUp={live ? gestures.onPointerUp : undefined}
        onPointerCancel={live ? gestures.onPointerUp : undefined}
        onPointerLeave={gestures.onPointerLeave}
        onDoubleClick={live ? gestures.onDoubleClick : undefined}
      >
        {picks
          .filter((p) => removed.includes(p.key) && tool !== "er")
          .map((p) => (
            <rect key={`rm${p.key}`} className="saved-removed" x={p.e.x} y={p.e.y} width={p.e.w} height={p.e.h} />
          ))}
        {tool === "er" && savedAreas(picks, "er", undefined, removed, gestures.pressSaved("er"), markEditNote)}
        {tool === "sel" && ctx.takeUp && savedAreas(picks, "take", undefined, removed, gestures.pressSaved("take"), markEditNote)}
        {mine.map(([a, i]) => (i === editing ? null : <AnnShape key={i} a={a} id={`d${docId}p${page}a${i}`} imageUrl={ctx.imageUrl} />))}
        {placing.has(tool) && !entry && ctx.takeUp && savedAreas(picks, "take", subtypesOfTool[tool] ?? [], removed, gestures.pressSaved("take", subtypesOfTool[tool] ?? []), markEditNote)}
        {pickTool &&
          mine.map(([a, i]) =>
            tool === "sel" || kindsOfTool[tool]?.includes(a.k) ? (
              // Reached by Tab: the focus selects it, the arrows move it (the view's keys).
              <g key={`h${i}`} data-ann={i} tabIndex={0} role="button" aria-label={annLabel(a)} onFocus={() => i !== selected && ctx.select(i)}>
                {hitArea(a, "hit", gestures.grab(i), "hit", { chosen: i === selected && pickTool, tool, outline: tool !== "sel" })}
              </g>
            ) : null,
          )}
        {tool === "er" &&
          mine.map(([a, i]) => hitArea(a, `e${i}`, (event) => (event.stopPropagation(), ctx.remove(i), ctx.select(null)), "hit-er", { chosen: i === selected && pickTool, tool }))}
        {gestures.preview && <AnnShape a={gestures.preview} id={`d${docId}p${page}pv`} imageUrl={ctx.imageUrl} />}
        {measure.preview && <MeasurePreview a={measure.preview} />}
        {tool === "erp" && gestures.eraser && <circle className="eraser" cx={gestures.eraser[0]} cy={gestures.eraser[1]} r={ctx.style.erW} />}
      </svg>
      {entry && <TextEntryBox key={`${entry.x},${entry.y},${entry.editing}`} entry={entry} zoom={zoom} onCommit={(t) => text.commitEntry(entry, t)} onCancel={() => text.setEntry(null)} />}
    </>
  );
});
