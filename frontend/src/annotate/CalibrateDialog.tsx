// The real length of a line drawn with the calibration tool.
import { useState } from "react";
import { translate } from "../i18n";
import { parseScaleValue } from "../inspector/Inspector";
import { Dialog } from "../shell/Dialog";
import { units } from "./measure";

const realUnits = units.filter((unit) => unit !== "pt");

export function CalibrateDialog(props: { length: number; unit: string; onApply: (value: number, unit: string) => void; onCancel: () => void }) {
  const [text, setText] = useState("");
  const [unit, setUnit] = useState(props.unit === "pt" || !realUnits.includes(props.unit as never) ? "cm" : props.unit);
  const value = parseScaleValue(text);
  const cm = new Intl.NumberFormat(undefined, { maximumFractionDigits: 2 }).format((props.length / 72) * 2.54);
  return (
    <Dialog title={translate("msCalib")} className="calibrate-dialog">
      <form
        onSubmit={(event) => {
          event.preventDefault();
          if (value !== null) props.onApply(value, unit);
        }}
      >
        <p>{translate("msCalibAsk", { cm })}</p>
        <label className="field">
          <span>{translate("msReal")}</span>
          <input autoFocus inputMode="decimal" value={text} onChange={(event) => setText(event.target.value)} />
        </label>
        <select aria-label={translate("msReal")} value={unit} onChange={(event) => setUnit(event.target.value)}>
          {realUnits.map((u) => (
            <option key={u} value={u}>
              {u}
            </option>
          ))}
        </select>
        <div className="dialog-buttons">
          <button type="button" data-cancel="" onClick={props.onCancel}>
            {translate("cancel")}
          </button>
          <button type="submit" className="primary" disabled={value === null}>
            {translate("apply")}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
