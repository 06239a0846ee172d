// The Inspector's small controls: colour swatches and a labelled slider.
import { translate, type Key } from "../i18n";

export function ColorSwatches(props: { value: string; colors: readonly string[]; none?: boolean; onPick: (color: string) => void }) {
  const value = props.value.toLowerCase();
  return (
    <div className="swatches" role="radiogroup">
      {props.none && <button type="button" role="radio" className="swatch none" aria-checked={value === ""} title={translate("noColor")} aria-label={translate("noColor")} onClick={() => props.onPick("")} />}
      {props.colors.map((color) => (
        <button key={color} type="button" role="radio" className="swatch" aria-checked={value === color} title={color} aria-label={color} style={{ background: color }} onClick={() => props.onPick(color)} />
      ))}
      <label className="swatch custom" title={translate("custom")}>
        <input type="color" aria-label={translate("custom")} value={props.value || "#000000"} onChange={(event) => props.onPick(event.target.value)} />
      </label>
    </div>
  );
}

export function sliderText(value: number, percent: boolean, unit: string): string {
  return percent ? `${Math.round(value * 100)} %` : `${value} ${unit}`;
}

export function SliderRow(props: { label: Key; min: number; max: number; step: number; value: number; unit?: string; percent?: boolean; onChange: (value: number) => void }) {
  return (
    <label className="slider-row">
      <span>{translate(props.label)}</span>
      <input type="range" min={props.min} max={props.max} step={props.step} value={props.value} onChange={(event) => props.onChange(Number(event.target.value))} />
      <output>{sliderText(props.value, !!props.percent, props.unit ?? "")}</output>
    </label>
  );
}
