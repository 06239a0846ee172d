// The window-envelope check: page 1 with the window drawn over it, where the
// address falls, and an address typed by the user placed in the window.
import { useEffect, useState } from "react";
import { AlertTriangle, Check } from "lucide-react";
import type { Ann, PageSize } from "../app/types";
import { usePageImage } from "../document/usePageImage";
import { translate, type Key } from "../i18n";
import { Dialog } from "../shell/Dialog";
import { annotationsOver, checkEnvelope, envelopeWindows, placedAddress, pointsPerMm, type EnvelopeSide } from "./envelope";
import { buildPageLines, readPageChars, type TextLine } from "./pageText";
import { ClosingButtons } from "./parts";
import "./checks.css";

// `placed`: the annotations the page will print over page 1, pending or saved.
export function EnvelopeDialog(props: { docId: number; page: PageSize; revision: number; placed: readonly Ann[]; onPlace: (anns: Ann[]) => void; onClose: () => void }) {
  const { docId, page, revision } = props;
  const [side, setSide] = useState<EnvelopeSide>("right");
  const [lines, setLines] = useState<TextLine[] | null>(null);
  const [address, setAddress] = useState("");
  useEffect(() => {
    let open = true;
    setLines(null);
    void readPageChars(docId, 0).then((chars) => open && setLines(buildPageLines(0, chars)));
    return () => {
      open = false;
    };
  }, [docId, revision]);

  const d = Math.round(Math.min(300, Math.max(170, ((window.innerHeight - 250) * page.w) / page.h)));
  const f = d / page.w;
  const { url } = usePageImage(docId, 0, d, revision, true);
  const result = lines && checkEnvelope(lines, side, page.w, page.h, props.placed);
  const over = annotationsOver(props.placed);
  const zones = envelopeWindows[side];
  const px = (mm: number) => mm * pointsPerMm * f;
  const good = result?.status === "ok";
  const bad = result && ["partial", "outside", "empty"].includes(result.status);
  return (
    <Dialog title={translate("evTitle")} className="check-dialog envelope-dialog">
      <div className="envelope-body">
        <div className="envelope-preview" style={{ width: d, height: page.h * f }}>
          {url && <img src={url} alt="" width={d} />}
          <svg width={d} height={page.h * f}>
            {/* the placements the page image does not show yet */}
            {over.covers.map(([x, y, w, h], i) => (
              <rect key={`c${i}`} x={x * f} y={y * f} width={w * f} height={h * f} fill="#ffffff" />
            ))}
            {over.texts.map(({ text, box }, i) => (
              <text key={`t${i}`} x={box.x * f} y={(box.y + 0.8 * box.h) * f} fontSize={box.h * f} fill="#000000">
                {text}
              </text>
            ))}
            <rect x={px(zones.play.x)} y={px(zones.play.y)} width={px(zones.play.w)} height={px(zones.play.h)} fill="none" stroke="#b36b00" strokeWidth={1} strokeDasharray="4 3" />
            <rect
              className="safe-zone"
              x={px(zones.safe.x)}
              y={px(zones.safe.y)}
              width={px(zones.safe.w)}
              height={px(zones.safe.h)}
              strokeWidth={1.5}
              stroke={good ? "#1a8c40" : bad ? "#c0392b" : "var(--accent)"}
              fill={good ? "#1a8c401a" : bad ? "#c0392b14" : "#1f4f8614"}
            />
          </svg>
        </div>
        <div className="envelope-side">
          <fieldset>
            <legend>{translate("evSide")}</legend>
            {(["right", "left"] as const).map((s) => (
              <label key={s}>
                <input type="radio" name="ev-side" checked={side === s} onChange={() => setSide(s)} />
                {translate(s === "right" ? "evRight" : "evLeft")}
              </label>
            ))}
          </fieldset>
          {!result ? (
            <p className="muted">{translate("working")}</p>
          ) : (
            <>
              <p className={`check-head ${good ? "good" : "warn"}`} data-status={result.status}>
                {good ? <Check size={16} aria-hidden /> : <AlertTriangle size={16} aria-hidden />} {translate(`ev_${result.status}` as Key)}
              </p>
              {result.lines.length > 0 && (
                <div className="envelope-lines">
                  {result.lines.map((line, i) => (
                    <div key={i}>{line}</div>
                  ))}
                </div>
              )}
              {result.status === "partial" && result.cut.length > 0 && <p className="warn">{translate("evCut", { l: result.cut.join(" · ") })}</p>}
              {result.tooMany && <p className="warn">{translate("evTooMany")}</p>}
              {result.status !== "ok" && result.status !== "notA4" && (
                <label className="field">
                  <span>{translate("evPlace")}</span>
                  <textarea maxLength={300} style={{ height: 90 }} placeholder={translate("evSample")} value={address} onChange={(event) => setAddress(event.target.value)} />
                  <button type="button" disabled={address.trim() === ""} onClick={() => props.onPlace(placedAddress(side, address, result.address))}>
                    {translate("evPlaceBtn")}
                  </button>
                  <span className="muted" data-covers={result.address ? "yes" : "no"}>
                    {translate(result.address ? "evCovers" : "evKeeps")}
                  </span>
                </label>
              )}
            </>
          )}
        </div>
      </div>
      <ClosingButtons note={translate("evNote")} onClose={props.onClose} />
    </Dialog>
  );
}
