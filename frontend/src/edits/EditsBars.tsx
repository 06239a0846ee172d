// The draft bar under the ribbon and the question before saving redactions.
import { translate } from "../i18n";
import { Dialog } from "../shell/Dialog";

// Restoring waits for the listings: it keeps only removals and values that
// the document still has.
export function DraftBar(props: { ready: boolean; onRestore: () => void; onIgnore: () => void }) {
  return (
    <div className="draft-bar" role="status" data-draft-bar="">
      <span>{translate("draftFound")}</span>
      <button type="button" className="primary" data-draft="restore" disabled={!props.ready} onClick={props.onRestore}>
        {translate("restore")}
      </button>
      <button type="button" data-draft="ignore" onClick={props.onIgnore}>
        {translate("ignore")}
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
