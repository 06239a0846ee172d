// The status bar of the reading view: side panel switch, go to page, and the
// zoom buttons, slider and menu.
import { useCallback, useRef, useState, type RefObject } from "react";
import { Minus, PanelLeft, Plus } from "lucide-react";
import { translate } from "../i18n";
import { ContextMenu } from "./ContextMenu";
import { gotoTarget, zoomIn, zoomOut } from "./layout";
import type { MenuItem } from "./menu";

const zoomSteps = [10, 25, 50, 75, 100, 125, 150, 200, 300, 400];

interface StatusBarProps {
  panel: boolean;
  panelUsable: boolean;
  onPanel: () => void;
  current: number;
  tool: string | null;
  pageCount: number;
  gotoBox: RefObject<HTMLInputElement | null>;
  onGoto: (page: number) => void;
  zoom: number;
  onZoom: (zoom: number) => void;
  onFit: () => void;
  onWholePage: () => void;
  // The organiser shows the page count in place of the go-to box.
  pagesTab?: boolean;
}

export function StatusBar(props: StatusBarProps) {
  const { current, pageCount, zoom, onZoom } = props;
  // What is typed in the go-to box until Enter or leaving it; the box shows
  // the current page otherwise. Copying the page into the box from an effect
  // instead would overwrite a number typed while that effect was still due
  // (as a document opens, or as the view moves).
  const [typed, setTyped] = useState<string | null>(null);

  const onGotoKey = (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    // What the box shows, even where a change typed just before has not
    // reached the state yet.
    const target = gotoTarget(event.currentTarget.value, pageCount);
    setTyped(null);
    if (target !== null) {
      props.onGoto(target);
      event.currentTarget.blur();
    }
  };

  return (
    <footer className="status-bar">
      <button type="button" className="icon" data-act="panel" aria-pressed={props.panel && props.panelUsable} disabled={!props.panelUsable} title={translate("thumbs")} aria-label={translate("thumbs")} onClick={props.onPanel}>
        <PanelLeft size={16} />
      </button>
      {props.pagesTab ? (
        <span className="page-count">{translate("pagesCount", { n: pageCount })}</span>
      ) : (
      <span className="goto" title={`${translate("gotoPage")} (Ctrl+G)`}>
        <input
          ref={props.gotoBox}
          className="goto-box"
          type="number"
          aria-label={translate("gotoPage")}
          value={typed ?? String(current + 1)}
          onFocus={(event) => event.currentTarget.select()}
          onBlur={() => setTyped(null)}
          onChange={(event) => setTyped(event.target.value)}
          onKeyDown={onGotoKey}
        />
        <span> / {pageCount}</span>
      </span>
      )}
      {props.tool === "et" && <span className="status-hint">{translate("editHint")}</span>}
      {props.tool === "cp" && <span className="status-hint">{translate("cropHint")}</span>}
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
      <ZoomMenu zoom={zoom} onZoom={onZoom} onFit={props.onFit} onWholePage={props.onWholePage} noWholePage={props.pagesTab} />
    </footer>
  );
}

// The zoom menu: fit to width, whole page and the steps, operated like the
// page menu (the first entry takes the focus; arrows, Enter and Escape).
function ZoomMenu({ zoom, onZoom, onFit, onWholePage, noWholePage }: { zoom: number; onZoom: (zoom: number) => void; onFit: () => void; onWholePage: () => void; noWholePage?: boolean }) {
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const percent = Math.round(zoom * 100);
  const items: MenuItem[] = [
    { id: "fit", label: translate("fit") },
    { id: "fitPage", label: translate("fitPage"), disabled: noWholePage },
    "-",
    ...zoomSteps.map((step) => ({ id: String(step), label: `${step} %`, ticked: percent === step })),
  ];
  const toggle = () => {
    const box = button.current?.getBoundingClientRect();
    setAt(at || !box ? null : { x: box.left, y: box.top });
  };
  const choose = (id: string) => {
    if (id === "fit") onFit();
    else if (id === "fitPage") onWholePage();
    else onZoom(Number(id) / 100);
  };
  const close = useCallback(() => setAt(null), []);
  return (
    <span className="zoom-menu-anchor">
      <button ref={button} type="button" className="zoom-value" title={translate("zoomMenu")} aria-haspopup="menu" aria-expanded={at !== null} onClick={toggle}>
        {percent} %
      </button>
      {at && <ContextMenu x={at.x} y={at.y} items={items} anchor={button.current} className="zoom-menu" onChoose={choose} onClose={close} />}
    </span>
  );
}
