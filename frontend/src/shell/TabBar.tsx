// One tab per open document, in the order of opening, a busy tab for each
// file the application is opening, and the "+" button.
import { FileText, LoaderCircle, Plus, X } from "lucide-react";
import { translate } from "../i18n";
import type { OpenDoc } from "./tabs";

export function TabBar(props: {
  docs: OpenDoc[];
  active: number | null;
  homeVisible: boolean;
  dirty: number[];
  opening: string[];
  onActivate: (id: number) => void;
  onClose: (id: number) => void;
  onOpen: () => void;
}) {
  return (
    <div className="tab-bar" role="tablist">
      {props.docs.map((doc) => {
        const selected = doc.id === props.active && !props.homeVisible;
        return (
          <div
            key={doc.id}
            role="tab"
            className="tab"
            data-doc-id={doc.id}
            aria-selected={selected}
            tabIndex={0}
            title={doc.name}
            onClick={() => props.onActivate(doc.id)}
            onKeyDown={(event) => {
              if (event.key === "Enter" || event.key === " ") props.onActivate(doc.id);
            }}
            onMouseDown={(event) => {
              if (event.button === 1) event.preventDefault();
            }}
            onAuxClick={(event) => {
              if (event.button === 1) props.onClose(doc.id);
            }}
          >
            <FileText size={15} aria-hidden="true" />
            <span className="tab-name">{doc.name}</span>
            {props.dirty.includes(doc.id) && <span className="unsaved-dot" title={translate("unsaved")} aria-label={translate("unsaved")} />}
            <button
              type="button"
              className="tab-close"
              aria-label={translate("close")}
              title={translate("close")}
              onClick={(event) => {
                event.stopPropagation();
                props.onClose(doc.id);
              }}
            >
              <X size={14} aria-hidden="true" />
            </button>
          </div>
        );
      })}
      {props.opening.map((name, index) => (
        <div key={`${index}:${name}`} className="tab-opening" role="tab" aria-busy="true" aria-selected={false} title={translate("openingFile", { name })}>
          <LoaderCircle size={15} className="spin" aria-hidden="true" />
          <span className="tab-name">{name}</span>
        </div>
      ))}
      <button type="button" className="tab-add" aria-label={translate("open")} title={`${translate("open")} (Ctrl/⌘ O)`} onClick={props.onOpen}>
        <Plus size={16} aria-hidden="true" />
      </button>
    </div>
  );
}
