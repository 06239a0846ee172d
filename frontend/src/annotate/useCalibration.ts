// Calibrating the measuring scale: a line drawn with the calibration tool
// waits for the real length it stands for, which sets the scale.
import { useState } from "react";
import type { ToolStyle } from "../edits/toolStyle";
import { translate } from "../i18n";
import { calibrated } from "./measure";
import { info } from "./viewRequests";

export function useCalibration(docId: number, style: ToolStyle, setStyle: (change: Partial<ToolStyle>) => void, onTool: (tool: string) => void) {
  // the length in points of the line drawn, or null
  const [calibrating, setCalibrating] = useState<number | null>(null);
  const calibrate = (value: number, unit: string) => {
    if (calibrating === null) return;
    setStyle({ scale: calibrated(calibrating, value, unit, style.scale) });
    setCalibrating(null);
    onTool("ms");
    info(translate("msCalibrated"), docId);
  };
  return { calibrating, startCalibration: setCalibrating, calibrate, cancelCalibration: () => setCalibrating(null) };
}
