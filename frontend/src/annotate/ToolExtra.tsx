// The tools' extras at the foot of the Inspector: the totals of the pending
// measurements, the stamp list, find-and-redact; and the signature pad and
// stamp dialog the tools open.
import { useState } from "react";
import type { Ann } from "../app/types";
import type { ToolStyle } from "../edits/toolStyle";
import { currentLanguage, translate } from "../i18n";
import { SignaturePad } from "../settings/SignaturePad";
import { StampDialog } from "../settings/StampDialog";
import { CalibrateDialog } from "./CalibrateDialog";
import { numberText, measureTotals } from "./measure";
import type { RedactPlace } from "./extras";
import type { AnnotateState } from "./useAnnotate";

const measureTools = new Set(["ms", "mp", "ma", "mg", "mc"]);
const kindLabels = { dist: "msDist", perim: "msPerim", area: "msArea" } as const;

export function ToolExtra({ tool, anns, style, state }: { tool: string; anns: readonly Ann[]; style: ToolStyle; state: AnnotateState }) {
  if (measureTools.has(tool)) return <Totals anns={anns} style={style} />;
  if (tool === "st")
    return (
      <section className="inspector-section tool-extra">
        <div className="stamp-list" role="radiogroup">
          {state.stamps.map((stamp, i) => (
            <button key={i} type="button" role="radio" aria-checked={i === state.stampIndex} className={i === state.stampIndex ? "chosen" : ""} onClick={() => state.setStampIndex(i)}>
              {stamp.label}
            </button>
          ))}
          <button type="button" onClick={() => state.setDialog("stamp")}>
            {translate("newStamp")}
          </button>
        </div>
      </section>
    );
  if (tool === "sg")
    return (
      <section className="inspector-section tool-extra">
        <button type="button" onClick={() => state.setDialog("pad")}>
          {state.signature ? translate("sgRedo") : `${translate("sg")}…`}
        </button>
      </section>
    );
  if (tool === "rd") return <FindRedact state={state} anns={anns} />;
  return null;
}

function Totals({ anns, style }: { anns: readonly Ann[]; style: ToolStyle }) {
  const measures = anns.filter((a) => a.k === "me");
  const groups = measureTotals(measures, style.scale);
  const lang = currentLanguage();
  return (
    <section className="inspector-section tool-extra ms-totals">
      <h4>{translate("msTotals")}</h4>
      {measures.length === 0 && <p className="muted">{translate("msNone")}</p>}
      {groups.map((g) => (
        <p key={`${g.kind}${g.unit}`}>
          {translate(kindLabels[g.kind])} ({g.count}) :{" "}
          <b>
            {numberText(g.sum, style.scale.dec, lang)} {g.unit}
          </b>
        </p>
      ))}
    </section>
  );
}

// The search, its progress page by page, then the places it marked that are
// still pending, each one a click away.
function FindRedact({ state, anns }: { state: AnnotateState; anns: readonly Ann[] }) {
  const [query, setQuery] = useState("");
  const [found, setFound] = useState<RedactPlace[] | null>(null);
  const progress = state.redactProgress;
  const pending = new Set(anns);
  const places = found?.filter((place) => pending.has(place.zones[0])) ?? [];
  return (
    <section className="inspector-section tool-extra find-redact">
      <h4>{translate("findRedact")}</h4>
      <form
        onSubmit={(event) => {
          event.preventDefault();
          if (progress === null) void state.redact(query).then(setFound);
        }}
      >
        <input
          type="search"
          maxLength={256}
          value={query}
          data-view-undo={query.trim() === "" || found !== null ? "" : undefined}
          onChange={(event) => {
            setQuery(event.target.value);
            setFound(null);
          }}
          onKeyDown={(event) => {
            // Escape hands the keys back to the document and keeps the query.
            if (event.key !== "Escape") return;
            event.preventDefault();
            event.currentTarget.blur();
          }}
        />
      </form>
      {progress !== null && (
        <p className="muted" role="status" data-redact-progress="">
          {translate("searchingPages", { done: String(progress.done), total: String(progress.total) })}
          <progress max={progress.total} value={progress.done} />
        </p>
      )}
      {progress === null && found !== null && (
        <>
          <p className="muted" data-redact-found="">{translate("rdFound", { n: String(found.reduce((sum, place) => sum + place.zones.length, 0)) })}</p>
          {places.length > 0 && (
            <ul className="redact-places">
              {places.map((place, i) => (
                <li key={i}>
                  <button type="button" title={place.text} onClick={() => state.showPlace(place)}>
                    <b>{translate("pageN", { n: String(place.page + 1) })}</b> {place.text.slice(0, place.hit[0])}
                    <mark>{place.text.slice(...place.hit)}</mark>
                    {place.text.slice(place.hit[1])}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </>
      )}
    </section>
  );
}

export function AnnotateDialogs({ state, realUnit }: { state: AnnotateState; realUnit: string }) {
  if (state.calibrating !== null) return <CalibrateDialog length={state.calibrating} unit={realUnit} onApply={state.calibrate} onCancel={state.cancelCalibration} />;
  if (state.dialog === "pad") return <SignaturePad onUse={state.takeSignature} onCancel={() => state.setDialog(null)} />;
  if (state.dialog === "stamp") return <StampDialog onUse={state.addStamp} onCancel={() => state.setDialog(null)} />;
  return null;
}
