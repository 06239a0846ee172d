// The status bar of the reading view: side panel switch, go to page, and the
// zoom buttons, slider and menu.
import { useEffect, useRef, useState, type RefObject } from "react";
import { Minus, PanelLeft, Plus } from "lucide-react";
import { translate } from "../i18n";
import { gotoTarget, zoomIn, zoomOut } from "./layout";

const zoomSteps = [10, 25, 50, 75, 100, 125, 150, 200, 300, 400];

interface StatusBarProps {
  panel: boolean;
  panelUsable: boolean;
  onPanel: () => void;
  current: number;
  pageCount: number;
  gotoBox: RefObject<HTMLInputElement | null>;
  onGoto: (page: number) => void;
  zoom: number;
  onZoom: (zoom: number) => void;
  onFit: () => void;
  onWholePage: () => void;
}

export function StatusBar(props: StatusBarProps) {
  const { current, pageCount, zoom, onZoom } = props;
  const [gotoText, setGotoText] = useState("1");
  useEffect(() => setGotoText(String(current + 1)), [current]);

  const onGotoKey = (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    const target = gotoTarget(gotoText, pageCount);
    if (target === null) setGotoText(String(current + 1));
    else {
      props.onGoto(target);
      event.currentTarget.blur();
    }
  };

  return (
    <footer className="status-bar">
      <button type="button" className="icon" data-act="panel" aria-pressed={props.panel && props.panelUsable} disabled={!props.panelUsable} title={translate("thumbs")} aria-label={translate("thumbs")} onClick={props.onPanel}>
        <PanelLeft size={16} />
      </button>
      <span className="goto" title={`${translate("gotoPage")} (Ctrl+G)`}>
        <input
          ref={props.gotoBox}
          className="goto-box"
          type="number"
          aria-label={translate("gotoPage")}
          value={gotoText}
          onFocus={(event) => event.currentTarget.select()}
          onChange={(event) => setGotoText(event.target.value)}
          onKeyDown={onGotoKey}
        />
        <span> / {pageCount}</span>
      </span>
      <span className="spacer" />
      <button type="button" className="icon" data-act="zoomOut" title={`${translate("zoomOut")} (Ctrl+-)`} aria-label={translate("zoomOut")} disabled={zoom <= 0.1} onClick={() => onZoom(zoomOut(zoom))}>
        <Minus size={16} />
      </button>
      <input
        className="zoom-slider"
        type="range"
        min={10}
        max={400}
        step={5}
        aria-label={translate("zoomMenu")}
        value={Math.round(zoom * 100)}
        onChange={(event) => onZoom(Number(event.target.value) / 100)}
      />
      <button type="button" className="icon" data-act="zoomIn" title={`${translate("zoomIn")} (Ctrl++)`} aria-label={translate("zoomIn")} disabled={zoom >= 4} onClick={() => onZoom(zoomIn(zoom))}>
        <Plus size={16} />
      </button>
      <ZoomMenu zoom={zoom} onZoom={onZoom} onFit={props.onFit} onWholePage={props.onWholePage} />
    </footer>
  );
}

function ZoomMenu({ zoom, onZoom, onFit, onWholePage }: { zoom: number; onZoom: (zoom: number) => void; onFit: () => void; onWholePage: () => void }) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    if (!open) return;
    const close = () => setOpen(false);
    const onPress = (event: PointerEvent) => {
      if (!anchor.current?.contains(event.target as Node)) close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        close();
      }
    };
    window.addEventListener("pointerdown", onPress, true);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("resize", close);
    window.addEventListener("blur", close);
    window.addEventListener("scroll", close, true);
    return () => {
      window.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("resize", close);
      window.removeEventListener("blur", close);
      window.removeEventListener("scroll", close, true);
    };
  }, [open]);

  return (
    <span className="zoom-menu-anchor" ref={anchor}>
      <button type="button" className="zoom-value" title={translate("zoomMenu")} aria-expanded={open} onClick={() => setOpen(!open)}>
        {Math.round(zoom * 100)} %
      </button>
      {open && (
        <div className="zoom-menu" role="menu">
          <button type="button" role="menuitem" onClick={() => (setOpen(false), onFit())}>
            {translate("fit")}
          </button>
          <button type="button" role="menuitem" onClick={() => (setOpen(false), onWholePage())}>
            {translate("fitPage")}
          </button>
          <hr />
          {zoomSteps.map((percent) => (
            <button type="button" role="menuitemcheckbox" aria-checked={Math.round(zoom * 100) === percent} key={percent} onClick={() => (setOpen(false), onZoom(percent / 100))}>
              {percent} %
            </button>
          ))}
        </div>
      )}
    </span>
  );
}
