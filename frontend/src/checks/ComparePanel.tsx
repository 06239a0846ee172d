// The differences between two documents, listed beside the two views.
import { useState } from "react";
import { ChevronLeft, ChevronRight, X } from "lucide-react";
import { translate } from "../i18n";
import type { Change, Comparison, Mark } from "./compare";
import "./checks.css";

export const maxListedChanges = 500;

export function ComparePanel(props: { result: Comparison; nameA: string; nameB: string; onGo: (change: Change) => void; onClose: () => void }) {
  const { result } = props;
  const n = result.changes.length;
  const [index, setIndex] = useState(-1);
  const go = (i: number) => {
    setIndex(i);
    props.onGo(result.changes[i]);
  };
  let head: string;
  if (result.tooDifferent) head = translate("cmpTooDifferent");
  else if (n === 0) head = translate("cmpSame");
  else head = translate("cmpCount", { n });
  return (
    <section className="compare-panel" aria-label={translate("cmpBtn")}>
      <header>
        <b>{head}</b>
        {n > 0 && (
          <>
            <button type="button" className="icon" title={translate("prev")} aria-label={translate("prev")} data-cmp="prev" onClick={() => go((index - 1 + n) % n)}>
              <ChevronLeft size={16} />
            </button>
            <button type="button" className="icon" title={translate("next")} aria-label={translate("next")} data-cmp="next" onClick={() => go((index + 1 + n) % n)}>
              <ChevronRight size={16} />
            </button>
          </>
        )}
        <button type="button" className="icon" title={translate("close")} aria-label={translate("close")} data-cmp="close" onClick={props.onClose}>
          <X size={16} />
        </button>
      </header>
      <div className="compare-legend">
        <span>
          <i className="swatch" style={{ background: "#dc3c328c" }} /> {translate("cmpOld", { f: props.nameA })}
        </span>
        <span>
          <i className="swatch" style={{ background: "#28aa508c" }} /> {translate("cmpNew", { f: props.nameB })}
        </span>
      </div>
      <ul>
        {result.changes.slice(0, maxListedChanges).map((change, i) => (
          <li key={i}>
            <button type="button" className={i === index ? "current" : undefined} data-kind={change.kind} onClick={() => go(i)}>
              <span className="muted">{translate("pageN", { n: (change.b?.page ?? change.a?.page ?? 0) + 1 })}</span>{" "}
              {change.a && <s style={{ color: "#b3261e" }}>{change.a.text}</s>}
              {change.a && change.b && " → "}
              {change.b && <span style={{ color: "#17803d", fontWeight: 500 }}>{change.b.text}</span>}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

const markColours: Record<Mark["kind"], { fill: string; stroke?: string }> = {
  del: { fill: "#dc3c324d", stroke: "#be281eb3" },
  add: { fill: "#28aa5047", stroke: "#14823cb3" },
  read: { fill: "#ffcd2861" },
};

// The marks of one page above its image and annotations, in page points.
export function PageMarks({ marks, w, h }: { marks: readonly Mark[]; w: number; h: number }) {
  return (
    <svg className="page-marks" viewBox={`0 0 ${w} ${h}`} preserveAspectRatio="none">
      {marks.map((m, i) => (
        <rect key={i} className={`mark-${m.kind}`} x={m.x - 1} y={m.y - 1} width={m.w + 2} height={m.h + 2} rx={1.5} fill={markColours[m.kind].fill} stroke={markColours[m.kind].stroke} strokeWidth={0.6} vectorEffect="non-scaling-stroke" />
      ))}
    </svg>
  );
}
