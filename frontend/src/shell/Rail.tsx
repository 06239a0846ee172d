// The rail at the left edge: home, open documents, open, new, help, settings.
import { CircleQuestionMark, FilePlus, Files, FolderOpen, House, Settings } from "lucide-react";
import type { ReactNode } from "react";
import { translate } from "../i18n";
import { Logo } from "./artwork";

function RailButton(props: {
  label: string;
  hint?: string;
  icon: ReactNode;
  current?: boolean;
  pressed?: boolean;
  disabled?: boolean;
  id: string;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      className="rail-button"
      data-rail={props.id}
      aria-label={props.label}
      title={props.hint ? `${props.label} ${props.hint}` : props.label}
      aria-current={props.current ? "page" : undefined}
      aria-pressed={props.pressed}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      {props.icon}
    </button>
  );
}

export function Rail(props: {
  homeVisible: boolean;
  hasDocuments: boolean;
  opening: boolean;
  helpOpen: boolean;
  settingsOpen: boolean;
  onHome: () => void;
  onDocuments: () => void;
  onOpen: () => void;
  onNew: () => void;
  onHelp: () => void;
  onSettings: () => void;
}) {
  return (
    <nav className="rail">
      <Logo />
      <RailButton id="home" label={translate("home")} icon={<House size={20} aria-hidden="true" />} current={props.homeVisible} onClick={props.onHome} />
      <RailButton
        id="docs"
        label={translate("docsOpen")}
        icon={<Files size={20} aria-hidden="true" />}
        current={!props.homeVisible}
        disabled={!props.hasDocuments}
        onClick={props.onDocuments}
      />
      <RailButton id="open" label={translate("openPdf")} hint="(Ctrl/⌘ O)" icon={<FolderOpen size={20} aria-hidden="true" />} disabled={props.opening} onClick={props.onOpen} />
      <RailButton id="new" label={translate("newPdf")} hint="(Ctrl/⌘ N)" icon={<FilePlus size={20} aria-hidden="true" />} disabled={props.opening} onClick={props.onNew} />
      <div className="rail-gap" />
      <RailButton id="help" label={translate("help")} hint="(F1)" icon={<CircleQuestionMark size={20} aria-hidden="true" />} pressed={props.helpOpen} onClick={props.onHelp} />
      <RailButton id="settings" label={translate("settings")} icon={<Settings size={20} aria-hidden="true" />} pressed={props.settingsOpen} onClick={props.onSettings} />
    </nav>
  );
}
