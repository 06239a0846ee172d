// The one message of the window: a toast near the bottom edge, or the error
// dialog for failures that need attention.
import { useState } from "react";
import { TriangleAlert, X } from "lucide-react";
import { diagnostics } from "../app/commands";
import { translate } from "../i18n";
import {
  closesDocument,
  detailsForClipboard,
  errorRecordText,
  isBlocking,
  messageText,
  showsAction,
  type Message,
} from "../messages/messages";
import { Dialog } from "./Dialog";

export function MessageView(props: { message: Message; activeDoc: number | null; onClose: () => void }) {
  const { message } = props;
  if (isBlocking(message.error.code)) return <ErrorDialog message={message} onClose={props.onClose} />;
  const action = showsAction(message, props.activeDoc) ? message.action : undefined;
  return (
    <div className="toast" role="status" data-code={message.error.code}>
      <span className="toast-text">{messageText(message)}</span>
      {action && (
        <button
          type="button"
          className="toast-action"
          onClick={() => {
            props.onClose();
            action.run();
          }}
        >
          {action.label}
        </button>
      )}
      <button type="button" className="icon-button" aria-label={translate("close")} title={translate("close")} onClick={props.onClose}>
        <X size={16} aria-hidden="true" />
      </button>
    </div>
  );
}

async function copyDetails(details: string | undefined) {
  let text = "";
  try {
    text = await diagnostics();
  } catch {
    // the details alone still go to the clipboard
  }
  try {
    await navigator.clipboard.writeText(detailsForClipboard(details, typeof text === "string" ? text : ""));
  } catch {
    // a refused clipboard is silent
  }
}

export function ErrorDialog(props: {
  message: Message;
  onClose: () => void;
  title?: string;
  text?: string;
  primaryLabel?: string;
}) {
  const { code } = props.message.error;
  const [copied, setCopied] = useState(false);
  const documentFailure = closesDocument(props.message.error);
  const title = props.title ?? translate(documentFailure ? "docT" : "errT");
  const text = props.text ?? (code === "crash_prev" ? translate("crashPrev") : errorRecordText(props.message.error));
  // A closed document's working copy stays on disk; its path is shown.
  const details = props.message.details ?? props.message.error.detail;
  const primary = props.primaryLabel ?? translate(documentFailure ? "closeDoc" : "close");
  return (
    <Dialog alert title={title} className="error-dialog" icon={<TriangleAlert className="warn-icon" size={22} aria-hidden="true" />}>
      <p>{text}</p>
      {details && <pre className="error-details">{details}</pre>}
      <div className="dialog-buttons">
        <button
          type="button"
          onClick={() => {
            void copyDetails(details).then(() => setCopied(true));
          }}
        >
          {translate(copied ? "copied" : "copy")}
        </button>
        <button type="button" className="primary" autoFocus data-cancel={documentFailure ? undefined : ""} onClick={props.onClose}>
          {primary}
        </button>
      </div>
    </Dialog>
  );
}
