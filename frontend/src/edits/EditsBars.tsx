// The bars under the ribbon (a draft found, a protected document) and the
// question before saving redactions.
import { translate } from "../i18n";
import { Dialog } from "../shell/Dialog";
import { draftNotice, restorable, type Draft } from "./draft";

// Restoring waits for the listings: it keeps only removals and values that
// the document still has. A draft with nothing left to restore only tells
// what was lost.
export function DraftBar(props: { draft: Draft; ready: boolean; onRestore: () => void; onIgnore: () => void }) {
  const canRestore = restorable(props.draft);
  return (
    <div className="draft-bar" role="status" data-draft-bar="">
      <span>
        {draftNotice(props.draft, translate).map((line, index) => (
          <span key={index} className="draft-line" data-draft-line="">
            {line}
          </span>
        ))}
      </span>
      {canRestore && (
        <button type="button" className="primary" data-draft="restore" disabled={!props.ready} onClick={props.onRestore}>
          {translate("restore")}
        </button>
      )}
      <button type="button" data-draft="ignore" onClick={props.onIgnore}>
        {translate(canRestore ? "ignore" : "close")}
      </button>
    </div>
  );
}

// Before the first change of a protected document: its changes are saved
// once the protection is off, which this bar offers at once.
export function LockedBar(props: { busy: boolean; onUnprotect: () => void }) {
  return (
    <div className="draft-bar" role="note" data-locked-bar="">
      <span>{translate("lockedNote")}</span>
      <button type="button" data-locked="unprotect" disabled={props.busy} onClick={props.onUnprotect}>
        {translate("unprotect")}
      </button>
    </div>
  );
}

export function RedactionQuestion(props: { onAnswer: (save: boolean) => void }) {
  return (
    <Dialog title={translate("rdT")} alert className="redaction-dialog">
      <p>{translate("rdM")}</p>
      <div className="dialog-buttons">
        <button type="button" data-cancel="" onClick={() => props.onAnswer(false)}>
          {translate("cancel")}
        </button>
        <button type="button" className="primary" autoFocus onClick={() => props.onAnswer(true)}>
          {translate("saveIn")}
        </button>
      </div>
    </Dialog>
  );
}
