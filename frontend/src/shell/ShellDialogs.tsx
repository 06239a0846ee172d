// The shell's questions: a protected file's password, a new PDF, closing a
// dirty tab and quitting with unsaved changes.
import type { NewPdfRequest } from "../app/types";
import { errorText, type ErrorRecord } from "../messages/messages";
import { CloseDialog, NewPdfDialog, PasswordDialog, QuitDialog } from "./dialogs";
import type { OpenRequest } from "./useOpening";
import type { OpenDoc } from "./tabs";

export interface ShellDialogsProps {
  passwordAsk: ErrorRecord | null;
  cancelPassword: () => void;
  openFlow: (request?: OpenRequest) => Promise<void>;
  newPdfOpen: boolean;
  onNewPdfOpen: (open: boolean) => void;
  createPdf: (request: NewPdfRequest) => Promise<void>;
  // the dirty document whose tab asks before it closes
  closeQuestionDoc: OpenDoc | undefined;
  onCloseQuestion: (id: number | null) => void;
  closeNow: (id: number) => void;
  // the names of the dirty documents while quitting asks
  quitNames: string[] | null;
  onSaveAll: () => void;
  onDiscardAll: () => void;
  onCancelQuit: () => void;
}

export function ShellDialogs(props: ShellDialogsProps) {
  const { passwordAsk, openFlow, closeQuestionDoc, onCloseQuestion } = props;
  return (
    <>
      {passwordAsk !== null && (
        <PasswordDialog
          key={passwordAsk.name ?? ""}
          title={errorText(passwordAsk.code)}
          name={passwordAsk.name}
          onSubmit={(password) => void openFlow({ retry: true, password, name: passwordAsk.name })}
          onCancel={props.cancelPassword}
        />
      )}
      {props.newPdfOpen && (
        <NewPdfDialog
          onCreate={(request) => {
            props.onNewPdfOpen(false);
            void props.createPdf(request);
          }}
          onCancel={() => props.onNewPdfOpen(false)}
        />
      )}
      {closeQuestionDoc && (
        <CloseDialog
          name={closeQuestionDoc.name}
          onSave={() => {
            onCloseQuestion(null);
            window.dispatchEvent(new CustomEvent("doc-save-close", { detail: closeQuestionDoc.id }));
          }}
          onDiscard={() => {
            onCloseQuestion(null);
            props.closeNow(closeQuestionDoc.id);
          }}
          onCancel={() => onCloseQuestion(null)}
        />
      )}
      {props.quitNames !== null && <QuitDialog names={props.quitNames} onSave={props.onSaveAll} onDiscard={props.onDiscardAll} onCancel={props.onCancelQuit} />}
    </>
  );
}
