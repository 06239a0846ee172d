// A rendering failure anywhere below replaces the interface with the error
// dialog, whose one button reloads the page.
import { Component, type ReactNode } from "react";
import { translate } from "../i18n";
import { Dialog } from "./Dialog";
import { TriangleAlert } from "lucide-react";

export class ErrorBoundary extends Component<{ children: ReactNode }, { details: string | null }> {
  state = { details: null as string | null };

  static getDerivedStateFromError(error: unknown) {
    const details = error instanceof Error ? (error.stack ?? String(error)) : String(error);
    return { details };
  }

  render() {
    if (this.state.details === null) return this.props.children;
    return (
      <Dialog alert title={translate("uiT")} className="error-dialog" icon={<TriangleAlert className="warn-icon" size={22} aria-hidden="true" />}>
        <p>{translate("uiM")}</p>
        <pre className="error-details">{this.state.details}</pre>
        <div className="dialog-buttons">
          <button type="button" className="primary" autoFocus onClick={() => window.location.reload()}>
            {translate("reload")}
          </button>
        </div>
      </Dialog>
    );
  }
}
