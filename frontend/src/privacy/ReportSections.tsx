// The sections of the privacy report, each shown only when the document has
// something of its kind: what it hides, its metadata, signatures, earlier
// versions, and the other findings with the cleaning each offers.
import type { ReactNode } from "react";
import { AlertTriangle, ShieldAlert, ShieldCheck } from "lucide-react";
import type { Hit, Report, SigInfo } from "../app/types";
import { currentLanguage, isKey, translate, type Key } from "../i18n";
import { formatSize } from "../settings/format";
import { formatPdfDate, isPictureHit, linksText, metadataRows, offeredCleanings, shownEntries, signatureLook, xmpPresent, type CleaningCode } from "./privacy";

// A key built from a report's word (pvk_<kind>, pva_<label>, pvSig_<integrity>); an unknown word shows itself.
const wordText = (prefix: string, word: string) => {
  const key = prefix + word;
  return isKey(key) ? translate(key) : word;
};

export interface Choices {
  codes: ReadonlySet<CleaningCode>;
  toggleCode: (code: CleaningCode) => void;
  // the hidden entries chosen, by their index in `hiddenEntries`
  entries: ReadonlySet<number>;
  toggleEntry: (index: number) => void;
}

export function ReportSections({ report, hidden, choices, onRedact, onPrev }: { report: Report; hidden: Hit[]; choices: Choices; onRedact: (entries: Hit[]) => void; onPrev: (end: number) => void }) {
  const offered = new Set(offeredCleanings(report));
  const lang = currentLanguage();
  const cleaning = (code: CleaningCode, title: string, body: ReactNode) =>
    offered.has(code) && (
      <section className="pv-section" data-pv-section={code}>
        <label className="pv-head">
          <input type="checkbox" data-pv-code={code} checked={choices.codes.has(code)} onChange={() => choices.toggleCode(code)} />
          <strong>{title}</strong>
        </label>
        {body}
      </section>
    );

  return (
    <>
      {(report.covered.length > 0 || report.pending_redactions > 0) && <CoveredSection report={report} />}
      {hidden.length > 0 && <HiddenText hidden={hidden} chosen={choices.entries} onToggle={choices.toggleEntry} onRedact={onRedact} />}
      {cleaning("metadata", translate("pvMeta"), <Metadata report={report} />)}
      {cleaning("source", translate("pvSource", { s: formatSize(report.source_document, lang) }), <p className="muted">{translate("pvSourceHint")}</p>)}
      {report.signatures.length > 0 && <Signatures signatures={report.signatures} />}
      {report.revisions.length > 0 && (
        <section className="pv-section" data-pv-section="revisions">
          <h3>{translate("pvRevisions", { n: report.revisions.length })}</h3>
          <p className="muted">{translate("pvRevisionsHint")}</p>
          <div className="pv-versions">
            {report.revisions.map((end, index) => (
              <button type="button" key={end} data-pv-version={index} onClick={() => onPrev(end)}>
                {translate("pvSaveVersion", { n: index + 1 })} ({formatSize(end, lang)})
              </button>
            ))}
          </div>
        </section>
      )}

      {cleaning("layers", translate("pvLayers", { n: report.layers_off.length }), <p>{report.layers_off.join(", ")}</p>)}
      {cleaning(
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
      {cleaning("actions", translate("pvActions"), <p>{report.actions.map((label) => wordText("pva_", label)).join(" · ")}</p>)}

      {report.links.length > 0 && (
        <section className="pv-section" data-pv-section="links">
          <h3>{translate("pvLinks", { n: report.links.length })}</h3>
          <p>{linksText(report.links)}</p>
        </section>
      )}

      {cleaning("authors", translate("pvAuthors"), <p>{report.authors.join(", ")}</p>)}
      {cleaning(
        "notes",
        translate("pvNotes", { n: report.hidden_notes.length }),
        <>
          <p className="muted">{translate("pvNotesHint")}</p>
          <ul className="pv-hits">
            {report.hidden_notes.slice(0, shownEntries).map((note, index) => (
              <li key={index}>
                <span className="muted">{translate("pageN", { n: note.page + 1 })}</span> <span className="pv-text">«{note.text}»</span>
              </li>
            ))}
          </ul>
        </>,
      )}
      {cleaning(
        "exif",
        report.images_exif > 0 ? translate("pvExif", { n: report.images_exif }) : translate("pvPhotoData"),
        <>
          {report.images_gps > 0 && <p className="warn strong">{translate("pvGps", { n: report.images_gps })}</p>}
          {report.cameras.length > 0 && <p>{`${translate("pvCamera")} : ${report.cameras.join(", ")}`}</p>}
          {report.unread_images > 0 && <p className="warn">{translate("pvUnreadPhotos", { n: report.unread_images })}</p>}
        </>,
      )}
      {cleaning("thumbs", translate("pvThumbs", { n: report.thumbnails }), <p className="muted">{translate("pvThumbsHint")}</p>)}
      {cleaning("appdata", translate("pvAppData"), <p className="muted">{translate("pvAppDataHint")}</p>)}
    </>
  );
}

function CoveredSection({ report }: { report: Report }) {
  return (
    <section className="pv-section pv-danger" data-pv-section="covered">
      <h3>
        <ShieldAlert size={16} /> {translate("pvCovered")}
      </h3>
      {report.covered.length > 0 && <p>{translate("pvCoveredHint")}</p>}
      {report.pending_redactions > 0 && <p>{translate("pvPending", { n: report.pending_redactions })}</p>}
    </section>
  );
}

// Covered and hidden text, the first entries shown, the chosen ones sent to redaction.
function HiddenText({ hidden, chosen, onToggle, onRedact }: { hidden: Hit[]; chosen: ReadonlySet<number>; onToggle: (index: number) => void; onRedact: (entries: Hit[]) => void }) {
  return (
    <section className="pv-section" data-pv-section="hidden">
      <h3>{translate("pvHiddenText")}</h3>
      <ul className="pv-hits">
        {hidden.slice(0, shownEntries).map((hit, index) => (
          <li key={index}>
            <label>
              <input type="checkbox" data-pv-hit={index} checked={chosen.has(index)} onChange={() => onToggle(index)} />
              <span className="pv-tag">{wordText("pvk_", hit.kind)}</span>
              <span className="muted">{translate("pageN", { n: hit.page + 1 })}</span>
              {!isPictureHit(hit) && <span className="pv-text">«{hit.text}»</span>}
            </label>
          </li>
        ))}
      </ul>
      <button type="button" data-pv="redact" disabled={chosen.size === 0} onClick={() => onRedact(hidden.filter((_, index) => chosen.has(index)))}>
        {translate("pvRedact", { n: chosen.size })}
      </button>
    </section>
  );
}

function Metadata({ report }: { report: Report }) {
  return (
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
    </>
  );
}

function Signatures({ signatures }: { signatures: SigInfo[] }) {
  const altered = signatures.some((s) => s.integrity === "altered");
  return (
    <section className={`pv-section${altered ? " pv-danger" : ""}`} data-pv-section="signatures">
      <h3>{translate("pvSigs", { n: signatures.length })}</h3>
      {signatures.map((sig, index) => (
        <Signature key={index} sig={sig} />
      ))}
      <p className="muted">{translate("pvSigNote")}</p>
    </section>
  );
}

function Signature({ sig }: { sig: SigInfo }) {
  const look = signatureLook(sig.integrity, sig.later_updates);
  const icon = look === "ok" ? <ShieldCheck size={16} className="ok" /> : look === "warn" ? <ShieldAlert size={16} className="warn" /> : <AlertTriangle size={16} className="muted" />;
  return (
    <div className="pv-sig">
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
}
