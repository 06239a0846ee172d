// The home screen: the drop card, quick actions, recent files and a tip.
import { CircleQuestionMark, FilePlusCorner, FileText, FolderOpen, Lightbulb, X } from "lucide-react";
import { translate } from "../i18n";
import type { RecentEntry } from "../app/types";
import { Landscape } from "./artwork";
import { shellWorking } from "./features";
import { shortcutText } from "./keys";

export function HomeScreen(props: {
  recents: RecentEntry[];
  opening: boolean;
  onOpen: () => void;
  onOpenRecent: (idx: number) => void;
  onForgetRecent: (idx: number) => void;
  onNew: () => void;
  onConvert: () => void;
  onHelp: () => void;
}) {
  const platform = typeof navigator !== "undefined" ? navigator.platform : "";
  return (
    <div className="home-screen">
      <header className="home-header">
        <p className="eyebrow">{translate("homeEyebrow")}</p>
        <h1 className="home-title">{translate("homeTitle")}</h1>
        <p className="home-sub">{translate("homeSub")}</p>
      </header>
      <div className="home-grid">
        <section className="card drop-card">
          <h2 className="card-title">{translate("dropTitle")}</h2>
          <p>{translate("dropSub")}</p>
          <div className="drop-actions">
            <button type="button" className="primary big" data-home="open" disabled={props.opening} onClick={props.onOpen}>
              <FolderOpen size={18} aria-hidden="true" />
              {translate("openPdf")}
            </button>
            <kbd className="keycap">{shortcutText("⌘ O", platform)}</kbd>
          </div>
          <Landscape />
        </section>
        <section className="card quick-card">
          <h2 className="card-title">{translate("quick")}</h2>
          <div className="quick-grid">
            <button type="button" className="quick" disabled={props.opening} onClick={props.onOpen}>
              <span className="disc"><FolderOpen size={18} aria-hidden="true" /></span>
              {translate("openPdf")}
            </button>
            <button type="button" className="quick" disabled={props.opening} onClick={props.onNew}>
              <span className="disc"><FilePlusCorner size={18} aria-hidden="true" /></span>
              {translate("newPdf")}
            </button>
            <button type="button" className="quick" data-home="convert" disabled={!shellWorking.convert} onClick={props.onConvert}>
              <span className="disc"><FileText size={18} aria-hidden="true" /></span>
              {translate("toPdf")}
            </button>
            <button type="button" className="quick" data-home="help" onClick={props.onHelp}>
              <span className="disc"><CircleQuestionMark size={18} aria-hidden="true" /></span>
              {translate("help")}
            </button>
          </div>
        </section>
        <section className="card recent-card">
          <h2 className="card-title">{translate("recent")}</h2>
          {props.recents.length === 0 ? (
            <p className="muted">{translate("noRecent")}</p>
          ) : (
            <ul className="recent-list">
              {props.recents.map((entry) => (
                <li key={entry.idx} className="recent-entry">
                  <button
                    type="button"
                    className="recent-open"
                    title={entry.dir ? `${entry.dir} › ${entry.name}` : entry.name}
                    onClick={() => props.onOpenRecent(entry.idx)}
                  >
                    <span className="page-shape" aria-hidden="true" />
                    <span className="recent-name">{entry.name}</span>
                    {entry.dir && <span className="recent-dir">{entry.dir}</span>}
                  </button>
                  <button
                    type="button"
                    className="recent-forget icon-button"
                    aria-label={translate("forgetRecent")}
                    title={translate("forgetRecent")}
                    onClick={() => props.onForgetRecent(entry.idx)}
                  >
                    <X size={14} aria-hidden="true" />
                  </button>
                </li>
              ))}
            </ul>
          )}
          <p className="muted small">{translate("dropHint")}</p>
        </section>
        <section className="card tip-card">
          <h2 className="card-title">
            <Lightbulb size={16} aria-hidden="true" /> {translate("tipLabel")}
          </h2>
          <p>{translate("homeTip")}</p>
        </section>
      </div>
    </div>
  );
}

export function DropOverlay() {
  return (
    <div className="drop-overlay" aria-hidden="true">
      <div className="drop-box">{translate("dropHere")}</div>
    </div>
  );
}
