// The question before a save in place into a signed file: writing the file
// anew breaks its signatures, a copy leaves the signed file as it is.
import { translate } from "../i18n";
import { Dialog } from "../shell/Dialog";
import type { SignaturesAnswer } from "./useSave";

export function SignaturesQuestion(props: { onAnswer: (answer: SignaturesAnswer) => void }) {
  return (
    <Dialog title={translate("sigSaveT")} alert className="signatures-dialog">
      <p>{translate("sigSaveM")}</p>
      <div className="dialog-buttons">
        <button type="button" data-cancel="" onClick={() => props.onAnswer("cancel")}>
          {translate("cancel")}
        </button>
        <button type="button" data-sig-answer="save" onClick={() => props.onAnswer("save")}>
          {translate("sigSaveAnyway")}
        </button>
        <button type="button" className="primary" data-sig-answer="copy" autoFocus onClick={() => props.onAnswer("copy")}>
          {translate("saveCopy")}
        </button>
      </div>
    </Dialog>
  );
}
