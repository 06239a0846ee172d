// The help panel's frame; its guide and shortcut table come with the help content.
import { X } from "lucide-react";
import { translate } from "../i18n";

export function HelpPanel(props: { onClose: () => void }) {
  return (
    <aside className="help-panel" aria-label={translate("help")}>
      <header className="panel-header">
        <h2>{translate("help")}</h2>
        <button type="button" className="icon-button" aria-label={translate("close")} title={translate("close")} onClick={props.onClose}>
          <X size={16} aria-hidden="true" />
        </button>
      </header>
    </aside>
  );
}
