// The privacy dialog: what the open document passes on without showing it,
// with the cleanings it offers, the hidden text it can send to redaction and
// the earlier versions it can save.
import { useEffect, useState, type ReactNode } from "react";
import { AlertTriangle, ShieldAlert, ShieldCheck } from "lucide-react";
import { privacyReport } from "../app/commands";
import type { Hit, Report } from "../app/types";
import { currentLanguage, isKey, translate, type Key } from "../i18n";
import { notifyFailure } from "../messages/messages";
import { formatSize } from "../settings/format";
import { Dialog } from "../shell/Dialog";
import { cleaningArgument, findingCount, formatPdfDate, hiddenEntries, initialCleanings, initialEntries, linksText, metadataRows, offeredCleanings, shownEntries, signatureLook, xmpPresent, type CleaningCode } from "./privacy";
import "./privacy.css";

export interface PrivacyDialogProps {
  docId: number;
  onClean: (codes: CleaningCode[]) => void;
  onRedact: (entries: Hit[]) => void;
  onPrev: (end: number) => void;
  onClose: () => void;
}

// A key built from a report's word (pvk_<kind>, pva_<label>, pvSig_<integrity>); an unknown word shows itself.
const wordText = (prefix: string, word: string) => {
  const key = prefix + word;
  return isKey(key) ? translate(key) : word;
};

export function PrivacyDialog(props: PrivacyDialogProps) {
  const { docId, onClose } = props;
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

  const toggleCode = (code: CleaningCode) =>
    setCodes((now) => {
      const next = new Set(now);
      if (!next.delete(code)) next.add(code);
      return next;
    });
  const toggleEntry = (index: number) =>
    setEntries((now) => {
      const next = new Set(now);
      if (!next.delete(index)) next.add(index);
      return next;
    });

  const footer = (
    <div className="dialog-buttons">
      {report && report.signatures.length > 0 && codes.size > 0 && <span className="pv-sig-break">{translate("pvSigBreak")}</span>}
      <button type="button" data-cancel="" onClick={onClose}>
        {translate("close")}
      </button>
      {report && (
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

  const offered = new Set(offeredCleanings(report));
  const count = findingCount(report);
  const all = hiddenEntries(report);
  const lang = currentLanguage();
  const section = (code: CleaningCode, title: string, body: ReactNode) =>
    offered.has(code) && (
      <section className="pv-section" data-pv-section={code}>
        <label className="pv-head">
          <input type="checkbox" data-pv-code={code} checked={codes.has(code)} onChange={() => toggleCode(code)} />
          <strong>{title}</strong>
        </label>
        {body}
      </section>
    );
  const altered = report.signatures.some((s) => s.integrity === "altered");

  return (
    <Dialog title={translate("pvTitle")} className="privacy-dialog">
      <div className="pv-body">
        <p className={count > 0 ? "pv-summary warn" : "pv-summary ok"} data-pv="summary">
          {count > 0 ? translate("pvSummary", { n: count }) : translate("pvClean")}
        </p>
        {report.partial && <p className="muted">{translate("pvPartial")}</p>}

        {(report.covered.length > 0 || report.pending_redactions > 0) && (
          <section className="pv-section pv-danger" data-pv-section="covered">
            <h3>
              <ShieldAlert size={16} /> {translate("pvCovered")}
            </h3>
            {report.covered.length > 0 && <p>{translate("pvCoveredHint")}</p>}
            {report.pending_redactions > 0 && <p>{translate("pvPending", { n: report.pending_redactions })}</p>}
          </section>
        )}

        {all.length > 0 && (
          <section className="pv-section" data-pv-section="hidden">
            <h3>{translate("pvHiddenText")}</h3>
            <ul className="pv-hits">
              {all.slice(0, shownEntries).map((hit, index) => (
                <li key={index}>
                  <label>
                    <input type="checkbox" data-pv-hit={index} checked={entries.has(index)} onChange={() => toggleEntry(index)} />
                    <span className="pv-tag">{wordText("pvk_", hit.kind)}</span>
                    <span className="muted">{translate("pageN", { n: hit.page + 1 })}</span>
                    <span className="pv-text">«{hit.text}»</span>
                  </label>
                </li>
              ))}
            </ul>
            <button type="button" data-pv="redact" disabled={entries.size === 0} onClick={() => props.onRedact(all.filter((_, index) => entries.has(index)))}>
              {translate("pvRedact", { n: entries.size })}
            </button>
          </section>
        )}

        {section(
          "metadata",
          translate("pvMeta"),
          <>
            <dl className="pv-meta">
              {metadataRows(report, isKey).map((row, index) => (
                <div key={index}>
                  <dt>{(row.xmp ? "XMP " : "") + (row.titleKey ? translate(row.titleKey as Key) : row.raw)}</dt>
                  <dd title={row.tooltip}>{row.value}</dd>
                </div>
              ))}
            </dl>
            {xmpPresent(report) && <p>{translate("pvXmp")}</p>}
            {report.doc_id && <p>{translate("pvDocId")}</p>}
          </>,
        )}

        {report.signatures.length > 0 && (
          <section className={`pv-section${altered ? " pv-danger" : ""}`} data-pv-section="signatures">
            <h3>{translate("pvSigs", { n: report.signatures.length })}</h3>
            {report.signatures.map((sig, index) => {
              const look = signatureLook(sig.integrity, sig.later_updates);
              const icon = look === "ok" ? <ShieldCheck size={16} className="ok" /> : look === "warn" ? <ShieldAlert size={16} className="warn" /> : <AlertTriangle size={16} className="muted" />;
              return (
                <div key={index} className="pv-sig">
                  {icon}
                  <div>
                    <div>
                      <strong>{sig.signer || translate("pvSigUnknown")}</strong>
                      {sig.date && ` · ${formatPdfDate(sig.date)}`}
                      {sig.reason && ` · ${sig.reason}`}
                      {sig.timestamp && ` · ${translate("pvSigTimestamp")}`}
                    </div>
                    <div className={look}>{wordText("pvSig_", sig.integrity)}</div>
                    {sig.later_updates > 0 && <div>{translate("pvSigLater", { n: sig.later_updates })}</div>}
                  </div>
                </div>
              );
            })}
            <p className="muted">{translate("pvSigNote")}</p>
          </section>
        )}

        {report.revisions.length > 0 && (
          <section className="pv-section" data-pv-section="revisions">
            <h3>{translate("pvRevisions", { n: report.revisions.length })}</h3>
            <p className="muted">{translate("pvRevisionsHint")}</p>
            <div className="pv-versions">
              {report.revisions.map((end, index) => (
                <button type="button" key={end} data-pv-version={index} onClick={() => props.onPrev(end)}>
                  {translate("pvSaveVersion", { n: index + 1 })} ({formatSize(end, lang)})
                </button>
              ))}
            </div>
          </section>
        )}

        {section("layers", translate("pvLayers", { n: report.layers_off.length }), <p>{report.layers_off.join(", ")}</p>)}
        {section(
          "attachments",
          translate("pvAttach", { n: report.attachments.length }),
          <ul>
            {report.attachments.map(([name, size], index) => (
              <li key={index}>
                {name || "?"} <span className="muted">({formatSize(size, lang)})</span>
              </li>
            ))}
          </ul>,
        )}
        {section("actions", translate("pvActions"), <p>{report.actions.map((label) => wordText("pva_", label)).join(" · ")}</p>)}

        {report.links.length > 0 && (
          <section className="pv-section" data-pv-section="links">
            <h3>{translate("pvLinks", { n: report.links.length })}</h3>
            <p>{linksText(report.links)}</p>
          </section>
        )}

        {section("authors", translate("pvAuthors"), <p>{report.authors.join(", ")}</p>)}
        {section(
          "exif",
          translate("pvExif", { n: report.images_exif }),
          <>
            {report.images_gps > 0 && <p className="warn strong">{translate("pvGps", { n: report.images_gps })}</p>}
            {report.cameras.length > 0 && <p>{`${translate("pvCamera")} : ${report.cameras.join(", ")}`}</p>}
          </>,
        )}
        {section("thumbs", translate("pvThumbs", { n: report.thumbnails }), <p className="muted">{translate("pvThumbsHint")}</p>)}
        {section("appdata", translate("pvAppData"), <p className="muted">{translate("pvAppDataHint")}</p>)}

        {report.form_values > 0 && <p data-pv-section="forms">{translate("pvForms", { n: report.form_values })}</p>}
        {report.scanned_pages > 0 && <p data-pv-section="scanned">{translate("pvScanned", { n: report.scanned_pages })}</p>}
        <p className="muted">{translate("pvLocal")}</p>
      </div>
      {footer}
    </Dialog>
  );
}
