// The personal-data check: every page read in turn, the findings listed by
// kind, and the kept ones handed over as redaction zones.
import { useEffect, useMemo, useState } from "react";
import type { Ann } from "../app/types";
import { translate, type Key } from "../i18n";
import { Dialog } from "../shell/Dialog";
import { readPageChars } from "./pageText";
import { pageFindings, piiKindOrder, piiZones, type PagedFinding, type PiiKind } from "./pii";
import { toggled } from "./parts";
import "./checks.css";

export const maxDocumentFindings = 3000;

export function PiiDialog(props: { docId: number; pageCount: number; mode: string; onAdd: (zones: Ann[]) => void; onClose: () => void }) {
  const { docId, pageCount } = props;
  const [findings, setFindings] = useState<PagedFinding[] | null>(null);
  const [reading, setReading] = useState(1);
  const [hidden, setHidden] = useState<ReadonlySet<PiiKind>>(new Set(["date"]));
  const [unticked, setUnticked] = useState<ReadonlySet<PagedFinding>>(new Set());

  useEffect(() => {
    let open = true;
    void (async () => {
      const all: PagedFinding[] = [];
      for (let page = 0; page < pageCount && open && all.length < maxDocumentFindings; page++) {
        setReading(page + 1);
        all.push(...pageFindings(page, await readPageChars(docId, page)));
      }
      if (open) setFindings(all);
    })();
    return () => {
      open = false;
    };
  }, [docId, pageCount]);

  const shown = useMemo(() => (findings ?? []).filter((f) => !hidden.has(f.kind)), [findings, hidden]);
  const selected = shown.filter((f) => !unticked.has(f));

  let body: React.ReactNode;
  if (findings === null) body = <p className="muted">{translate("piiWorking", { i: reading, n: pageCount })}</p>;
  else if (findings.length === 0) body = <p>{translate("piiNone")}</p>;
  else
    body = (
      <>
        <p className="muted">{translate("piiHint")}</p>
        <div className="check-kinds">
          {piiKindOrder
            .filter((kind) => findings.some((f) => f.kind === kind))
            .map((kind) => (
              <label key={kind} data-kind={kind}>
                <input type="checkbox" checked={!hidden.has(kind)} onChange={() => setHidden(toggled(hidden, kind))} />
                {translate(`pii_${kind}` as Key)} ({findings.filter((f) => f.kind === kind).length})
              </label>
            ))}
        </div>
        <ul className="check-list pii-list">
          {shown.map((finding, i) => (
            <li key={i} data-kind={finding.kind}>
              <label>
                <input type="checkbox" checked={!unticked.has(finding)} onChange={() => setUnticked(toggled(unticked, finding))} />
                <span className="check-tag">{translate(`pii_${finding.kind}` as Key)}</span>
                <span className="muted">{translate("pageN", { n: finding.page + 1 })}</span>
                <span className="check-value">{finding.value}</span>
              </label>
            </li>
          ))}
        </ul>
        <p className="muted">{translate("piiCheckNote")}</p>
      </>
    );
  return (
    <Dialog title={translate("piiTitle")} className="check-dialog pii-dialog">
      {body}
      <div className="dialog-buttons">
        <button type="button" data-cancel="" onClick={props.onClose}>
          {translate("cancel")}
        </button>
        {findings !== null && findings.length > 0 && (
          <button type="button" className="primary" disabled={selected.length === 0} onClick={() => props.onAdd(piiZones(selected, props.mode))}>
            {translate("piiApply", { n: selected.length })}
          </button>
        )}
      </div>
    </Dialog>
  );
}
