// The amounts check of an invoice or quote: problems first, the correct
// checks on demand, each with a link to its page.
import { useEffect, useState } from "react";
import { AlertCircle, AlertTriangle, Check } from "lucide-react";
import { currentLanguage, translate, type Key } from "../i18n";
import { Dialog } from "../shell/Dialog";
import { checkAmounts, shownVars, type AmountCheck, type CheckLevel } from "./amounts";
import { collectDocumentLines, maxCollectedPages } from "./pageText";
import { ClosingButtons } from "./parts";
import "./checks.css";

export function LevelIcon({ level }: { level: CheckLevel | "info" }) {
  if (level === "ok") return <Check size={16} className="level-ok" aria-hidden />;
  if (level === "error") return <AlertCircle size={16} className="level-error" aria-hidden />;
  return <AlertTriangle size={16} className={level === "info" ? "level-info" : "level-warn"} aria-hidden />;
}

export function AmountsDialog(props: { docId: number; pageCount: number; onGoto: (page: number) => void; onClose: () => void }) {
  const { docId, pageCount } = props;
  const [results, setResults] = useState<AmountCheck[] | null>(null);
  const [reading, setReading] = useState(1);
  const [showOk, setShowOk] = useState(false);
  useEffect(() => {
    let open = true;
    void collectDocumentLines(docId, pageCount, (i) => open && setReading(i)).then(({ lines }) => open && setResults(checkAmounts(lines)));
    return () => {
      open = false;
    };
  }, [docId, pageCount]);

  const problems = (results ?? []).filter((r) => r.level !== "ok");
  const fine = (results ?? []).filter((r) => r.level === "ok");
  const errors = problems.filter((r) => r.level === "error").length;
  const item = (r: AmountCheck, i: number) => (
    <li key={i} data-level={r.level} data-code={r.code}>
      <LevelIcon level={r.level} />
      <span>{translate(`am_${r.code}` as Key, shownVars(r.vars, currentLanguage()))}</span>
      <button type="button" className="link" onClick={() => props.onGoto(r.page)}>
        {translate("pageN", { n: r.page + 1 })}
      </button>
    </li>
  );
  let body: React.ReactNode;
  if (results === null) body = <p className="muted">{translate("piiWorking", { i: reading, n: Math.min(pageCount, maxCollectedPages) })}</p>;
  else if (results.length === 0) body = <p>{translate("amNone")}</p>;
  else
    body = (
      <>
        {errors > 0 ? <p className="check-head warn">{translate("amErrors", { n: errors })}</p> : <p className="check-head good">{translate("amAllOk", { n: fine.length })}</p>}
        <ul className="check-list">
          {problems.map(item)}
          {showOk && fine.map((r, i) => item(r, problems.length + i))}
        </ul>
        {fine.length > 0 && (
          <button type="button" className="link" onClick={() => setShowOk(!showOk)}>
            {showOk ? translate("amHideOk") : translate("amShowOk", { n: fine.length })}
          </button>
        )}
      </>
    );
  return (
    <Dialog title={translate("amTitle")} className="check-dialog amounts-dialog">
      {body}
      <ClosingButtons note={translate("amNote")} onClose={props.onClose} />
    </Dialog>
  );
}
