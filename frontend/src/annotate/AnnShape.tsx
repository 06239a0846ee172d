// How the page draws one annotation record in SVG, in page points. Pending
// annotations and the gesture's preview use the same drawing.
import { memo } from "react";
import { cssFontFamily } from "../edits/toolStyle";
import { dashArray, shapePoints } from "../edits/drawing";
import type { ShapeKind } from "../edits/toolStyle";
import { normBox, type Pt } from "./geometry";
import type { AnnRecord, MeRec, ShRec } from "./records";

// Layer-only records: the crop and snapshot zones while they are drawn.
export type Zone = { k: "cp" | "zn"; page: number; x: number; y: number; w: number; h: number };
export type Drawable = AnnRecord | Zone;

const toneColors: Record<string, string> = { ok: "#1a8c40", no: "#cc2626", info: "#2659cc" };
const markDefaults: Record<string, string> = { hl: "#ffd60a", ul: "#1a59d9", so: "#d92626" };
const poly = (pts: readonly (readonly number[])[]) => pts.map(([x, y]) => `${x},${y}`).join(" ");

interface Props {
  a: Drawable;
  // unique per document, page and position: names the hatch pattern
  id: string;
  imageUrl?: (img: number) => string | undefined;
}

export const AnnShape = memo(function AnnShape({ a, id, imageUrl }: Props) {
  switch (a.k) {
    case "hl": {
      const [x, y, w, h] = normBox(a.x, a.y, a.w, a.h);
      return <rect x={x} y={y} width={w} height={h} fill={a.color || "#ffd60a"} style={{ mixBlendMode: "multiply" }} />;
    }
    case "mk": {
      const color = a.color || markDefaults[a.kind] || markDefaults.hl;
      return (
        <g className="ann-mk">
          {a.rects.map(([x, y, w, h], i) =>
            a.kind === "hl" ? (
              <rect key={i} x={x} y={y} width={w} height={h} fill={color} style={{ mixBlendMode: "multiply" }} />
            ) : (
              <line key={i} x1={x} x2={x + w} y1={y + h * (a.kind === "ul" ? 0.94 : 0.52)} y2={y + h * (a.kind === "ul" ? 0.94 : 0.52)} stroke={color} strokeWidth={Math.max(0.6, 0.07 * h)} />
            ),
          )}
        </g>
      );
    }
    case "pen": {
      const color = a.color || "#e5342a";
      const width = a.width || 2;
      const pressure = a.pressure && a.pressure.length === a.pts.length ? a.pressure : null;
      const common = { stroke: color, strokeLinecap: "round" as const, strokeLinejoin: "round" as const, fill: "none", opacity: a.opacity || 1 };
      if (!pressure) return <polyline className="ann-pen" points={poly(a.pts)} strokeWidth={width} {...common} />;
      return (
        <g className="ann-pen" {...common}>
          {a.pts.slice(1).map(([x, y], i) => (
            <line key={i} x1={a.pts[i][0]} y1={a.pts[i][1]} x2={x} y2={y} strokeWidth={width * (0.35 + 1.3 * ((pressure[i] + pressure[i + 1]) / 2))} />
          ))}
        </g>
      );
    }
    case "sh":
      return <Shape a={a} id={id} />;
    case "rd": {
      const [x, y, w, h] = normBox(a.x, a.y, a.w, a.h);
      return <rect className="ann-rd" x={x} y={y} width={w} height={h} fill={a.mode === "erase" ? "#ffffff" : "#000000"} fillOpacity={0.9} stroke="#e5342a" strokeDasharray="4 3" />;
    }
    case "lk": {
      const [x, y, w, h] = normBox(a.x, a.y, a.w, a.h);
      return <rect className="ann-lk" x={x} y={y} width={w} height={h} fill="rgba(47,111,237,.12)" stroke="#2f6fed" strokeDasharray="4 3" />;
    }
    case "cp":
    case "zn": {
      const [x, y, w, h] = normBox(a.x, a.y, a.w, a.h);
      return <rect x={x} y={y} width={w} height={h} fill="rgba(47,111,237,.10)" stroke="#2f6fed" strokeWidth={1.2} strokeDasharray="6 4" />;
    }
    case "im": {
      const [x, y, w, h] = normBox(a.x, a.y, a.w, a.h);
      const href = imageUrl?.(a.img);
      return href ? <image x={x} y={y} width={w} height={h} href={href} preserveAspectRatio="none" /> : null;
    }
    case "sg":
      return (
        <g className="ann-sg" stroke="#0d1a73" strokeWidth={1.6} strokeLinecap="round" strokeLinejoin="round" fill="none">
          {a.strokes.map((s, i) => (
            <polyline key={i} points={poly(s.map(([u, v]) => [a.x + u * a.w, a.y + v * a.h]))} />
          ))}
        </g>
      );
    case "nt":
      return (
        <g className="ann-nt">
          <title>{a.text}</title>
          <rect x={a.x} y={a.y} width={20} height={18} rx={3} fill={a.color || "#ffd60a"} stroke="rgba(0,0,0,.35)" />
          <polyline points={poly([[a.x + 6, a.y + 18], [a.x + 9, a.y + 22], [a.x + 12, a.y + 18]])} fill={a.color || "#ffd60a"} stroke="rgba(0,0,0,.35)" />
          {[6, 10, 14].map((dx) => (
            <circle key={dx} cx={a.x + dx} cy={a.y + 9} r={1.3} fill="#333333" />
          ))}
        </g>
      );
    case "st": {
      const color = toneColors[a.tone] ?? toneColors.info;
      return (
        <g className="ann-st">
          <rect x={a.x} y={a.y} width={a.text.length * 10 + 20} height={32} fill="none" stroke={color} strokeWidth={2} />
          <text x={a.x + 10} y={a.y + 21} fontSize={14} fontWeight="bold" fontFamily="Helvetica, Arial, sans-serif" fill={color}>
            {a.text}
          </text>
        </g>
      );
    }
    case "tx": {
      const s = a.size || 12;
      const lines = a.text.split("\n");
      const k = a.font === "cour" ? 0.6 : 0.55;
      const top = a.y - s - 1;
      return (
        <g className="ann-tx" transform={a.rotate ? `rotate(${a.rotate} ${a.x} ${top})` : undefined}>
          {a.bg && <rect x={a.x} y={top} width={Math.max(...lines.map((l) => l.length)) * s * k + 8} height={lines.length * s * 1.25 + 4} fill={a.bg} />}
          <text x={a.x + 2} y={a.y} fontSize={s} fontFamily={cssFontFamily(a.font ?? "helv")} fontWeight={a.bold ? "bold" : undefined} fontStyle={a.italic ? "italic" : undefined} fill={a.color || "#111111"} style={{ whiteSpace: "pre" }}>
            {lines.map((line, i) => (
              <tspan key={i} x={a.x + 2} y={a.y + i * 1.25 * s}>
                {line}
              </tspan>
            ))}
          </text>
        </g>
      );
    }
    case "me":
      return <Measure a={a} />;
  }
  return null;
});

function Shape({ a, id }: { a: ShRec; id: string }) {
  const stroke = a.stroke || "none";
  const common = {
    stroke,
    strokeWidth: a.width,
    strokeLinecap: "round" as const,
    strokeLinejoin: "round" as const,
    strokeDasharray: dashArray(a.dash ?? "solid", a.width),
  };
  if (a.shape === "line" || a.shape === "arrow") {
    const ex = a.x + a.w;
    const ey = a.y + a.h;
    const length = Math.hypot(a.w, a.h) || 1;
    const ux = a.w / length;
    const uy = a.h / length;
    const L = Math.max(8, 4 * a.width);
    return (
      <g className="ann-sh" opacity={a.opacity} fill="none">
        <line x1={a.x} y1={a.y} x2={ex} y2={ey} {...common} />
        {a.shape === "arrow" && (
          <polyline
            points={poly([
              [ex - L * ux - (L / 2) * uy, ey - L * uy + (L / 2) * ux],
              [ex, ey],
              [ex - L * ux + (L / 2) * uy, ey - L * uy - (L / 2) * ux],
            ])}
            {...common}
          />
        )}
      </g>
    );
  }
  const [x, y, w, h] = normBox(a.x, a.y, a.w, a.h);
  const outline = (fill: string, extra: object = {}) =>
    a.shape === "ellipse" ? (
      <ellipse cx={x + w / 2} cy={y + h / 2} rx={w / 2} ry={h / 2} fill={fill} {...extra} />
    ) : a.shape === "rect" ? (
      <rect x={x} y={y} width={w} height={h} fill={fill} {...extra} />
    ) : (
      <polygon points={poly(shapePoints(a.shape as ShapeKind, x, y, w, h))} fill={fill} {...extra} />
    );
  const hatch = a.hatch && a.hatch !== "none" ? a.hatch : null;
  const patternId = `${id}-${hatch}`;
  return (
    <g className="ann-sh" opacity={a.opacity}>
      {hatch && <Hatch id={patternId} kind={hatch} color={a.stroke || "#000000"} />}
      {a.fill && outline(a.fill, { stroke: "none" })}
      {hatch && outline(`url(#${patternId})`, { stroke: "none" })}
      {outline("none", common)}
    </g>
  );
}

function Hatch({ id, kind, color }: { id: string; kind: string; color: string }) {
  const size = kind === "diagonal" || kind === "cross" ? 8.4 : 6;
  const line = { stroke: color, strokeWidth: 0.6 };
  return (
    <defs>
      <pattern id={id} width={size} height={size} patternUnits="userSpaceOnUse">
        {kind === "dots" && <rect x={2.4} y={2.4} width={1.2} height={1.2} fill={color} />}
        {kind === "horizontal" && <line x1={0} y1={3} x2={6} y2={3} {...line} />}
        {kind === "vertical" && <line x1={3} y1={0} x2={3} y2={6} {...line} />}
        {(kind === "diagonal" || kind === "cross") && <line x1={0} y1={8.4} x2={8.4} y2={0} {...line} />}
        {kind === "cross" && <line x1={0} y1={0} x2={8.4} y2={8.4} {...line} />}
      </pattern>
    </defs>
  );
}

function Measure({ a, fillPreview }: { a: MeRec; fillPreview?: boolean }) {
  const color = a.color || "#d9381e";
  const pts = a.pts as Pt[];
  const common = { stroke: color, strokeWidth: 1.2, strokeLinecap: "round" as const, strokeLinejoin: "round" as const };
  const ticks: Pt[][] = [];
  if (a.kind === "dist" && pts.length === 2) {
    const [[x0, y0], [x1, y1]] = pts;
    const length = Math.hypot(x1 - x0, y1 - y0) || 1;
    const nx = (-(y1 - y0) / length) * 4;
    const ny = ((x1 - x0) / length) * 4;
    for (const [x, y] of pts)
      ticks.push([
        [x - nx, y - ny],
        [x + nx, y + ny],
      ]);
  }
  return (
    <g className="ann-me">
      {a.kind === "area" ? (
        <polygon points={poly(pts)} fill={fillPreview ? color : "none"} fillOpacity={fillPreview ? 0.08 : undefined} {...common} />
      ) : (
        <polyline points={poly(pts)} fill="none" {...common} />
      )}
      {ticks.map((t, i) => (
        <polyline key={i} points={poly(t)} fill="none" {...common} />
      ))}
      {a.label && (
        <>
          <rect x={a.lx - 2} y={a.ly} width={a.label.length * 5 + 4} height={13} fill="#ffffff" opacity={0.92} />
          <text x={a.lx} y={a.ly + 10} fontSize={9} fontFamily="Helvetica, Arial, sans-serif" fill={color}>
            {a.label}
          </text>
        </>
      )}
    </g>
  );
}

// The live preview of an area being clicked: filled faintly.
export function MeasurePreview({ a }: { a: MeRec }) {
  return <Measure a={a} fillPreview />;
}
