// The settings panel at the right of the document view: the current tool's
// style with a live sample, or the style of the selected pending annotation.
import { useEffect, useState, type ReactNode } from "react";
import { Bold, ChevronsRight, Italic, Minus, Plus, RotateCcw, RotateCw, X } from "lucide-react";
import { isKey, translate, type Key } from "../i18n";
import { defaultScale, scaleText, type MeasureScale } from "../document/ribbon";
import { dashArray, shapePoints } from "../edits/drawing";
import {
  builtinFonts,
  changedFields,
  cssFontFamily,
  dashStyles,
  hatchStyles,
  inspectorTitles,
  measureUnits,
  palettes,
  quickFontSizes,
  resetFields,
  shapeKinds,
  stepFontSize,
  suggestedFontSizes,
  toolStyleFields,
  type ShapeKind,
  type ToolStyle,
} from "../edits/toolStyle";
import { ColorSwatches, SliderRow } from "./controls";
import "./inspector.css";

export interface InspectorProps {
  tool: string;
  style: ToolStyle;
  onStyle: (change: Partial<ToolStyle>) => void;
  // the style shown is that of the selected annotation
  selection: boolean;
  onClose: () => void;
  onHide: () => void;
  onCalibrate?: () => void;
  systemFonts: readonly string[];
  // the tool's own block at the foot (totals, stamps, signature, find-and-redact)
  extra?: ReactNode;
}

const measureTools = new Set(["ms", "mp", "ma", "mg", "mc"]);

export function Inspector(props: InspectorProps) {
  const { tool, style, onStyle } = props;
  const title = translate(inspectorTitles[tool] ?? "tx");
  const resettable = tool in toolStyleFields;
  const differing = resettable ? changedFields(tool, style).length : 0;
  return (
    <aside className="inspector" aria-label={title} data-inspector={tool}>
      <header className="inspector-head">
        <h3>
          {title}
          {props.selection && <span className="muted"> · {translate("selection")}</span>}
        </h3>
        {resettable && (
          <button type="button" className="tool" data-ins="reset" title={translate("styleReset")} aria-label={translate("styleReset")} disabled={differing === 0} onClick={() => onStyle(resetFields(tool, style))}>
            <RotateCcw size={15} />
          </button>
        )}
        <button type="button" className="tool" data-ins="hide" title={translate("insHide")} aria-label={translate("insHide")} onClick={props.onHide}>
          <ChevronsRight size={15} />
        </button>
        <button type="button" className="tool" data-ins="close" title={translate(props.selection ? "close" : "insCloseTool")} aria-label={translate(props.selection ? "close" : "insCloseTool")} onClick={props.onClose}>
          <X size={15} />
        </button>
      </header>
      {!measureTools.has(tool) && (
        <div className="inspector-sample">
          <Sample tool={tool} style={style} />
        </div>
      )}
      <Sections {...props} />
      {props.extra}
    </aside>
  );
}

// The panel shown where no Inspector applies, in the tabs that change things.
export function IdleInspector(props: { tool: string | null; onHide: () => void }) {
  const hint: Key = props.tool === "sel" || props.tool === "hand" ? "insIdleSel" : "insIdleTool";
  return (
    <aside className="inspector idle" aria-label={translate("insShort")}>
      <header className="inspector-head">
        <h3>{translate("insShort")}</h3>
        <button type="button" className="tool" data-ins="hide" title={translate("insHide")} aria-label={translate("insHide")} onClick={props.onHide}>
          <ChevronsRight size={15} />
        </button>
      </header>
      <p className="muted inspector-hint">{translate(hint)}</p>
    </aside>
  );
}

function Section(props: { label?: Key; children: ReactNode }) {
  return (
    <section className="inspector-section">
      {props.label && <h4>{translate(props.label)}</h4>}
      {props.children}
    </section>
  );
}

function Sections({ tool, style, onStyle, systemFonts, onCalibrate }: InspectorProps) {
  switch (tool) {
    case "hl":
    case "ul":
    case "so":
      return (
        <Section>
          <ColorSwatches value={style[tool]} colors={palettes.marker} onPick={(color) => onStyle({ [tool]: color })} />
        </Section>
      );
    case "pen":
      return (
        <>
          <SliderRow label="lineWidth" min={0.5} max={20} step={0.5} unit="pt" value={style.penW} onChange={(penW) => onStyle({ penW })} />
          <Section label="pressure">
            <Choices value={style.pressure} choices={[[true, "pressureOn"], [false, "pressureOff"]]} onPick={(pressure) => onStyle({ pressure })} />
          </Section>
          <label className="inspector-check" title={translate("straightenHint")}>
            <input type="checkbox" checked={style.straighten} onChange={(event) => onStyle({ straighten: event.target.checked })} />
            {translate("straighten")}
          </label>
          <SliderRow label="opacity" min={0.1} max={1} step={0.05} percent value={style.penA} onChange={(penA) => onStyle({ penA })} />
          <Section>
            <ColorSwatches value={style.pen} colors={palettes.ink} onPick={(pen) => onStyle({ pen })} />
          </Section>
        </>
      );
    case "tx":
    case "date":
      return <TextSections style={style} onStyle={onStyle} systemFonts={systemFonts} />;
    case "nt":
      return (
        <Section>
          <ColorSwatches value={style.note} colors={palettes.note} onPick={(note) => onStyle({ note })} />
        </Section>
      );
    case "sh":
      return <ShapeSections style={style} onStyle={onStyle} />;
    case "erp":
      return (
        <>
          <SliderRow label="erSize" min={2} max={40} step={1} unit="pt" value={style.erW} onChange={(erW) => onStyle({ erW })} />
          <p className="muted inspector-hint">{translate("erpHint")}</p>
        </>
      );
    case "rd":
      return (
        <div className="inspector-cards">
          {(
            [
              ["erase", "rdErase", "rdEraseH"],
              ["black", "rdBlack", "rdBlackH"],
            ] as const
          ).map(([mode, label, hint]) => (
            <button key={mode} type="button" className="inspector-card" data-rd-mode={mode} aria-pressed={style.rdMode === mode} onClick={() => onStyle({ rdMode: mode })}>
              <strong>{translate(label)}</strong>
              <span className="muted">{translate(hint)}</span>
            </button>
          ))}
        </div>
      );
    default:
      if (measureTools.has(tool)) return <MeasureSections tool={tool} style={style} onStyle={onStyle} onCalibrate={onCalibrate} />;
      return null;
  }
}

function Choices<T>(props: { value: T; choices: readonly (readonly [T, Key])[]; onPick: (value: T) => void }) {
  return (
    <div className="inspector-choices" role="radiogroup">
      {props.choices.map(([value, label]) => (
        <button key={label} type="button" role="radio" aria-checked={props.value === value} onClick={() => props.onPick(value)}>
          {translate(label)}
        </button>
      ))}
    </div>
  );
}

function TextSections({ style, onStyle, systemFonts }: { style: ToolStyle; onStyle: InspectorProps["onStyle"]; systemFonts: readonly string[] }) {
  const [typed, setTyped] = useState(String(style.size));
  useEffect(() => setTyped(String(style.size)), [style.size]);
  return (
    <>
      <Section>
        <select className="inspector-font" value={style.font} aria-label={translate("fontsBuiltin")} onChange={(event) => onStyle({ font: event.target.value })}>
          <optgroup label={translate("fontsBuiltin")}>
            {builtinFonts.map((font) => (
              <option key={font.key} value={font.key}>
                {font.label}
              </option>
            ))}
          </optgroup>
          {systemFonts.length > 0 && (
            <optgroup label={translate("fontsSystem")}>
              {systemFonts.map((name) => (
                <option key={name} value={`sys:${name}`}>
                  {name}
                </option>
              ))}
            </optgroup>
          )}
        </select>
      </Section>
      <Section label="fontSize">
        <div className="inspector-row">
          <button type="button" className="tool" data-ins="smaller" aria-label="−" disabled={style.size <= 4} onClick={() => onStyle({ size: stepFontSize(style.size, false) })}>
            <Minus size={14} />
          </button>
          <input
            type="number"
            className="inspector-size"
            min={4}
            max={144}
            step={1}
            list="kv-font-sizes"
            value={typed}
            aria-label={translate("fontSize")}
            onChange={(event) => {
              setTyped(event.target.value);
              const size = Number(event.target.value);
              if (event.target.value !== "" && Number.isFinite(size) && size >= 4 && size <= 144) onStyle({ size });
            }}
            onBlur={() => setTyped(String(style.size))}
          />
          <datalist id="kv-font-sizes">
            {suggestedFontSizes.map((size) => (
              <option key={size} value={size} />
            ))}
          </datalist>
          <span className="muted">pt</span>
          <button type="button" className="tool" data-ins="larger" aria-label="+" disabled={style.size >= 144} onClick={() => onStyle({ size: stepFontSize(style.size, true) })}>
            <Plus size={14} />
          </button>
        </div>
        <div className="inspector-row quick-sizes">
          {quickFontSizes.map((size) => (
            <button key={size} type="button" aria-pressed={style.size === size} onClick={() => onStyle({ size })}>
              {size}
            </button>
          ))}
        </div>
      </Section>
      <div className="inspector-row">
        <button type="button" className="tool" data-ins="bold" title={translate("bold")} aria-label={translate("bold")} aria-pressed={style.bold} onClick={() => onStyle({ bold: !style.bold })}>
          <Bold size={15} />
        </button>
        <button type="button" className="tool" data-ins="italic" title={translate("italic")} aria-label={translate("italic")} aria-pressed={style.italic} onClick={() => onStyle({ italic: !style.italic })}>
          <Italic size={15} />
        </button>
      </div>
      <Section>
        <ColorSwatches value={style.txColor} colors={palettes.ink} onPick={(txColor) => onStyle({ txColor })} />
      </Section>
      <Section>
        <ColorSwatches value={style.txBg} colors={palettes.fill} none onPick={(txBg) => onStyle({ txBg })} />
      </Section>
      <Section>
        <div className="inspector-row">
          <span>
            {translate("rotate")}
            {style.rot !== 0 && ` · ${style.rot}°`}
          </span>
          <button type="button" className="tool" data-ins="rotLeft" title={translate("rotLeft")} aria-label={translate("rotLeft")} onClick={() => onStyle({ rot: ((style.rot + 270) % 360) as ToolStyle["rot"] })}>
            <RotateCcw size={15} />
          </button>
          <button type="button" className="tool" data-ins="rotRight" title={translate("rotRight")} aria-label={translate("rotRight")} onClick={() => onStyle({ rot: ((style.rot + 90) % 360) as ToolStyle["rot"] })}>
            <RotateCw size={15} />
          </button>
        </div>
      </Section>
    </>
  );
}

function ShapeSections({ style, onStyle }: { style: ToolStyle; onStyle: InspectorProps["onStyle"] }) {
  const closed = style.shape !== "line" && style.shape !== "arrow";
  return (
    <>
      <div className="inspector-row shapes" role="radiogroup">
        {shapeKinds.map((shape) => (
          <button key={shape} type="button" role="radio" className="tool" data-shape={shape} title={translate(shape)} aria-label={translate(shape)} aria-checked={style.shape === shape} onClick={() => onStyle({ shape })}>
            <svg width="20" height="20" viewBox="0 0 20 20" aria-hidden="true">
              <ShapeFigure shape={shape} x={3} y={3} w={14} h={14} stroke="currentColor" fill="none" width={1.5} />
            </svg>
          </button>
        ))}
      </div>
      <SliderRow label="lineWidth" min={0} max={20} step={0.5} unit="pt" value={style.shW} onChange={(shW) => onStyle({ shW })} />
      <Section label="borderStyle">
        <div className="inspector-row" role="radiogroup">
          {dashStyles.map((dash) => (
            <button key={dash} type="button" role="radio" className="tool" data-dash={dash} title={translate(`dash_${dash}`)} aria-label={translate(`dash_${dash}`)} aria-checked={style.dash === dash} onClick={() => onStyle({ dash })}>
              <svg width="32" height="12" aria-hidden="true">
                <line x1="3" y1="6" x2="29" y2="6" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeDasharray={dashArray(dash, 1)} />
              </svg>
            </button>
          ))}
        </div>
      </Section>
      <SliderRow label="opacity" min={0.1} max={1} step={0.05} percent value={style.shA} onChange={(shA) => onStyle({ shA })} />
      <Section label="strokeColor">
        <ColorSwatches value={style.stroke} colors={palettes.ink} none onPick={(stroke) => onStyle({ stroke })} />
      </Section>
      {closed && (
        <>
          <Section label="hatch">
            <div className="inspector-row" role="radiogroup">
              {hatchStyles.map((hatch) => (
                <button key={hatch} type="button" role="radio" className="tool" data-hatch={hatch} title={translate(`hatch_${hatch}`)} aria-label={translate(`hatch_${hatch}`)} aria-checked={style.hatch === hatch} onClick={() => onStyle({ hatch })}>
                  <HatchSample hatch={hatch} />
                </button>
              ))}
            </div>
          </Section>
          <Section label="fillColor">
            <ColorSwatches value={style.fill} colors={palettes.fill} none onPick={(fill) => onStyle({ fill })} />
          </Section>
        </>
      )}
    </>
  );
}

function HatchSample({ hatch }: { hatch: string }) {
  const lines: Record<string, ReactNode> = {
    horizontal: [4, 8, 12].map((y) => <line key={y} x1="2" y1={y} x2="14" y2={y} />),
    vertical: [4, 8, 12].map((x) => <line key={x} x1={x} y1="2" x2={x} y2="14" />),
    diagonal: [0, 6, 12].map((d) => <line key={d} x1={2 + d} y1="14" x2={14} y2={2 + d} />),
    cross: [0, 6].flatMap((d) => [<line key={`a${d}`} x1={2 + d} y1="14" x2="14" y2={2 + d} />, <line key={`b${d}`} x1="2" y1={2 + d} x2={14 - d} y2="14" />]),
    dots: [4, 8, 12].flatMap((x) => [4, 8, 12].map((y) => <rect key={`${x}${y}`} x={x - 0.6} y={y - 0.6} width="1.2" height="1.2" fill="currentColor" />)),
  };
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true" stroke="currentColor" strokeWidth="0.8">
      <rect x="1.5" y="1.5" width="13" height="13" fill="none" strokeWidth="0.6" />
      {lines[hatch]}
    </svg>
  );
}

function ShapeFigure(props: { shape: ShapeKind; x: number; y: number; w: number; h: number; stroke: string; fill: string; width: number; dash?: string }) {
  const { shape, x, y, w, h } = props;
  const paint = { stroke: props.stroke || "none", fill: props.fill || "none", strokeWidth: props.width, strokeDasharray: props.dash, strokeLinecap: "round" as const, strokeLinejoin: "round" as const };
  if (shape === "rect") return <rect x={x} y={y} width={w} height={h} {...paint} />;
  if (shape === "ellipse") return <ellipse cx={x + w / 2} cy={y + h / 2} rx={w / 2} ry={h / 2} {...paint} />;
  if (shape === "line" || shape === "arrow") {
    const head = Math.max(4, props.width * 2.5);
    return (
      <g {...paint} fill="none">
        <line x1={x} y1={y + h} x2={x + w} y2={y} />
        {shape === "arrow" && <polyline points={`${x + w - head},${y} ${x + w},${y} ${x + w},${y + head}`} />}
      </g>
    );
  }
  return <polygon points={shapePoints(shape, x, y, w, h).map(([px, py]) => `${px},${py}`).join(" ")} {...paint} />;
}

function Sample({ tool, style }: { tool: string; style: ToolStyle }) {
  const word = translate("sample");
  switch (tool) {
    case "hl":
      return <span style={{ background: style.hl, color: "#111" }}>{word}</span>;
    case "ul":
    case "so":
      return <span style={{ textDecoration: `${tool === "ul" ? "underline" : "line-through"} ${style[tool]} 2px`, color: "#111" }}>{word}</span>;
    case "pen":
      return (
        <svg width="120" height="40" aria-hidden="true">
          <path d="M8 28 C 30 2, 50 2, 60 20 S 95 40, 112 12" fill="none" stroke={style.pen} strokeOpacity={style.penA} strokeWidth={style.penW * 1.5} strokeLinecap="round" />
        </svg>
      );
    case "tx":
    case "date":
      return (
        <span
          style={{
            fontFamily: cssFontFamily(style.font),
            fontSize: Math.min(40, style.size * 2),
            color: style.txColor,
            background: style.txBg || undefined,
            fontWeight: style.bold ? 700 : 400,
            fontStyle: style.italic ? "italic" : "normal",
            display: "inline-block",
            transform: style.rot ? `rotate(${style.rot}deg)` : undefined,
          }}
        >
          {word}
        </span>
      );
    case "nt":
      return (
        <svg width="36" height="36" viewBox="0 0 20 20" aria-hidden="true">
          <path d="M2 2h16v12H8l-4 4v-4H2z" fill={style.note} stroke="#6b5a00" strokeWidth="0.8" strokeLinejoin="round" />
        </svg>
      );
    case "sh":
      return (
        <svg width="120" height="64" aria-hidden="true" opacity={style.shA}>
          <ShapeFigure shape={style.shape} x={14} y={8} w={92} h={48} stroke={style.stroke} fill={style.fill} width={style.shW} dash={dashArray(style.dash, style.shW)} />
        </svg>
      );
    case "erp":
      return (
        <svg width="120" height="40" aria-hidden="true">
          <path d="M10 20 H 44 M 76 20 H 110" stroke="#111" strokeWidth="3" strokeLinecap="round" />
          <circle cx="60" cy="20" r={Math.min(16, style.erW)} fill="none" stroke="#e5342a" strokeDasharray="3 2" />
        </svg>
      );
    case "rd":
      return <span className="rd-sample" style={{ background: style.rdMode === "erase" ? "#fff" : "#000" }} />;
    default:
      return <span className="muted">{isKey(inspectorTitles[tool] ?? "") ? translate(inspectorTitles[tool]) : ""}</span>;
  }
}

// A decimal typed with a point or a comma; taken when finite, above 0 and
// below a billion, else the field shows the current value again.
export function parseScaleValue(text: string): number | null {
  const value = Number(text.trim().replace(",", "."));
  return text.trim() !== "" && Number.isFinite(value) && value > 0 && value < 1e9 ? value : null;
}
const fourDecimals = (value: number) => String(Math.round(value * 10000) / 10000);

function ScaleField(props: { label: Key; value: number; unit: string; onValue: (value: number) => void; onUnit: (unit: string) => void }) {
  const [text, setText] = useState(fourDecimals(props.value));
  useEffect(() => setText(fourDecimals(props.value)), [props.value]);
  return (
    <div className="inspector-row">
      <span className="scale-label">{translate(props.label)}</span>
      <input
        type="text"
        inputMode="decimal"
        className="scale-value"
        data-scale={props.label}
        value={text}
        onChange={(event) => setText(event.target.value)}
        onBlur={() => {
          const value = parseScaleValue(text);
          if (value === null) setText(fourDecimals(props.value));
          else props.onValue(value);
        }}
      />
      <select value={props.unit} aria-label={translate(props.label)} onChange={(event) => props.onUnit(event.target.value)}>
        {measureUnits.map((unit) => (
          <option key={unit} value={unit}>
            {unit}
          </option>
        ))}
      </select>
    </div>
  );
}

function MeasureSections({ tool, style, onStyle, onCalibrate }: { tool: string; style: ToolStyle; onStyle: InspectorProps["onStyle"]; onCalibrate?: () => void }) {
  const scale = style.scale ?? defaultScale;
  const setScale = (change: Partial<MeasureScale>) => onStyle({ scale: { ...scale, ...change } });
  const hint = `msHint_${tool}`;
  return (
    <>
      {isKey(hint) && <p className="muted inspector-hint">{translate(hint)}</p>}
      <p className="inspector-scale">
        {translate("msScale")}: {scaleText(scale)}
      </p>
      <ScaleField label="msOnPaper" value={scale.paper} unit={scale.paperU} onValue={(paper) => setScale({ paper })} onUnit={(paperU) => setScale({ paperU })} />
      <ScaleField label="msReal" value={scale.real} unit={scale.realU} onValue={(real) => setScale({ real })} onUnit={(realU) => setScale({ realU })} />
      <div className="inspector-row">
        <button type="button" disabled={tool === "mc"} onClick={onCalibrate}>
          {translate("msCalibrate")}
        </button>
        <button type="button" title={translate("msReset")} onClick={() => setScale({ paper: 1, real: 1, realU: scale.paperU })}>
          1:1
        </button>
      </div>
      <Section label="msDecimals">
        <div className="inspector-row" role="radiogroup">
          {[0, 1, 2, 3].map((dec) => (
            <button key={dec} type="button" role="radio" aria-checked={scale.dec === dec} onClick={() => setScale({ dec })}>
              {dec}
            </button>
          ))}
        </div>
      </Section>
      <Section>
        <ColorSwatches value={style.msColor} colors={palettes.measure} onPick={(msColor) => onStyle({ msColor })} />
      </Section>
    </>
  );
}
