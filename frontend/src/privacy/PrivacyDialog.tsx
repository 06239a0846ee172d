// The privacy dialog: what the open document passes on without showing it,
// with the cleanings it offers, the hidden text it can send to redaction and
// the earlier versions it can save.
import { useEffect, useState } from "react";
import { privacyReport } from "../app/commands";
import type { Hit, Report } from "../app/types";
import { toggled } from "../checks/parts";
import { translate } from "../i18n";
import { notifyFailure } from "../messages/messages";
import { Dialog } from "../shell/Dialog";
import { cleaningArgument, findingCount, hiddenEntries, initialCleanings, initialEntries, offeredCleanings, type CleaningCode } from "./privacy";
import { ReportSections, type Choices } from "./ReportSections";
import "./privacy.css";

export interface PrivacyDialogProps {
  docId: number;
  onClean: (codes: CleaningCode[]) => void;
  onRedact: (entries: Hit[]) => void;
  onPrev: (end: number) => void;
  onClose: () => void;
}

// The report, asked for as the dialog opens (a failure closes it), and the
// cleanings and hidden entries chosen, first those the report suggests.
function usePrivacyReport(docId: number, onClose: () => void): { report: Report | null } & Choices {
  const [report, setReport] = useState<Report | null>(null);
  const [codes, setCodes] = useState<Set<CleaningCode>>(new Set());
  const [entries, setEntries] = useState<Set<number>>(new Set());

  useEffect(() => {
    let current = true;
    privacyReport(docId).then(
      (found) => {
        if (!current) return;
        setReport(found);
        setCodes(initialCleanings(found));
        setEntries(initialEntries(found));
      },
      (failure) => {
        if (!current) return;
        notifyFailure(failure, { docId });
        onClose();
      },
    );
    return () => {
      current = false;
    };
  }, [docId, onClose]);

  return {
    report,
    codes,
    toggleCode: (code) => setCodes((now) => toggled(now, code)),
    entries,
    toggleEntry: (index) => setEntries((now) => toggled(now, index)),
  };
}

export function PrivacyDialog(props: PrivacyDialogProps) {
  const { docId, onClose } = props;
  const { report, ...choices } = usePrivacyReport(docId, onClose);
  const { codes } = choices;

  const footer = (
    <div className="dialog-buttons">
      {report && report.signatures.length > 0 && codes.size > 0 && <span className="pv-sig-break">{translate("pvSigBreak")}</span>}
      <button type="button" data-cancel="" onClick={onClose}>
        {translate("close")}
      </button>
      {report && offeredCleanings(report).length > 0 && (
        <button type="button" className="primary" data-pv="clean" disabled={codes.size === 0} onClick={() => props.onClean(cleaningArgument(codes))}>
          {translate("pvCleanBtn", { n: codes.size })}
        </button>
      )}
    </div>
  );

  if (!report)
    return (
      <Dialog title={translate("pvTitle")} className="privacy-dialog">
        <p className="muted" data-pv="working">
          {translate("pvWorking")}
        </p>
        {footer}
      </Dialog>
    );

  const count = findingCount(report);
  return (
    <Dialog title={translate("pvTitle")} className="privacy-dialog">
      <div className="pv-body">
        {(count > 0 || !report.structure_unread) && (
          <p className={count > 0 ? "pv-summary warn" : "pv-summary ok"} data-pv="summary">
            {count > 0 ? translate("pvSummary", { n: count }) : translate("pvClean")}
          </p>
        )}
        {/* A file whose structure was not read is not said to hide nothing. */}
        {report.structure_unread && (
          <p className="pv-summary warn" data-pv="unread">
            {translate("pvUnread")}
          </p>
        )}
        {report.undrawn_pages > 0 && (
          <p className="pv-summary warn" data-pv="undrawn">
            {translate("pvUndrawn", { n: report.undrawn_pages })}
          </p>
        )}
        {report.unread_pages > 0 && (
          <p className="pv-summary warn" data-pv="unread-pages">
            {translate("pvUnreadPages", { n: report.unread_pages })}
          </p>
        )}
        {report.partial && <p className="muted">{translate("pvPartial")}</p>}
        <ReportSections report={report} hidden={hiddenEntries(report)} choices={choices} onRedact={props.onRedact} onPrev={props.onPrev} />
        {report.form_values > 0 && <p data-pv-section="forms">{translate("pvForms", { n: report.form_values })}</p>}
        {report.scanned_pages > 0 && <p data-pv-section="scanned">{translate("pvScanned", { n: report.scanned_pages })}</p>}
        <p className="muted">{translate("pvLocal")}</p>
      </div>
      {footer}
    </Dialog>
  );
}
