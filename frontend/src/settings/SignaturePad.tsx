// Draws the user's signature on a white pad and hands back the normalised record.
import { useRef, useState } from "react";
import { translate } from "../i18n";
import { Dialog } from "../shell/Dialog";
import {
  canUseSignature,
  extendStroke,
  finishSignature,
  padHeight,
  padWidth,
  startStroke,
  type Point,
  type SignatureRecord,
} from "./signature";

function strokePath(stroke: Point[]): string {
  return stroke.map(([x, y], index) => `${index === 0 ? "M" : "L"}${x} ${y}`).join(" ");
}

export function SignaturePad(props: { onUse: (signature: SignatureRecord) => void; onCancel: () => void }) {
  const [strokes, setStrokes] = useState<Point[][]>([]);
  const drawing = useRef(false);
  const pad = useRef<SVGSVGElement>(null);

  const pointOf = (event: React.PointerEvent): Point => {
    const box = pad.current!.getBoundingClientRect();
    return [((event.clientX - box.left) / box.width) * padWidth, ((event.clientY - box.top) / box.height) * padHeight];
  };

  return (
    <Dialog title={translate("sg")} className="signature-dialog">
      <svg
        ref={pad}
        className="signature-pad"
        viewBox={`0 0 ${padWidth} ${padHeight}`}
        aria-label={translate("sg")}
        onPointerDown={(event) => {
          event.currentTarget.setPointerCapture(event.pointerId);
          drawing.current = true;
          setStrokes((current) => startStroke(current, pointOf(event)));
        }}
        onPointerMove={(event) => {
          if (drawing.current) setStrokes((current) => extendStroke(current, pointOf(event)));
        }}
        onPointerUp={() => {
          drawing.current = false;
        }}
        onPointerCancel={() => {
          drawing.current = false;
        }}
      >
        {strokes.map((stroke, index) => (
          <path key={index} d={strokePath(stroke)} fill="none" stroke="#0d1a73" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" />
        ))}
      </svg>
      <div className="dialog-buttons">
        <button type="button" onClick={() => setStrokes([])}>
          {translate("clear")}
        </button>
        <button type="button" data-cancel="" onClick={props.onCancel}>
          {translate("cancel")}
        </button>
        <button type="button" className="primary" disabled={!canUseSignature(strokes)} onClick={() => props.onUse(finishSignature(strokes))}>
          {translate("use")}
        </button>
      </div>
    </Dialog>
  );
}
