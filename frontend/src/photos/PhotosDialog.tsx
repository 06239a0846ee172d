// Photos of paper sheets into one PDF: the photos the user picks, each with a
// before/after preview, its turn and straightening, in an order the user
// sets; one mode and the text recognition for the whole document.
import { useState } from "react";
import { translate } from "../i18n";
import { Dialog } from "../shell/Dialog";
import { OrderButtons } from "../shell/OrderButtons";
import { turned, type PhotoEntry } from "./photos";
import { usePhotos, type Mode } from "./usePhotos";
import "./photos.css";

export function PhotosDialog(props: { onClose: () => void }) {
  const photos = usePhotos();
  const { entries, working } = photos;
  const [ocr, setOcr] = useState(true);

  return (
    <Dialog title={translate("phTitle")} className="photos-dialog">
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void photos.build(ocr, props.onClose);
        }}
      >
        <p className="muted">{translate("phHint")}</p>
        <ol className="ph-list">
          {entries.map((entry, index) => (
            <PhotoRow key={entry.id} entry={entry} index={index} count={entries.length} onChange={(what) => photos.change(index, what)} onOrder={photos.update} />
          ))}
        </ol>
        <button type="button" name="ph-add" onClick={() => void photos.add()}>
          {translate("phAdd")}
        </button>
        <PhotoOptions mode={photos.mode} onMode={photos.chooseMode} ocr={ocr} onOcr={setOcr} />
        <p className="muted">{translate("phNote")}</p>
        <div className="dialog-buttons">
          <button type="button" data-cancel="" onClick={props.onClose}>
            {translate("cancel")}
          </button>
          <button type="submit" className="primary" name="ph-build" disabled={entries.length === 0 || working}>
            {working ? translate("working") : translate("phBuild", { n: entries.length })}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

// One photo: its preview before and after, its settings and its place in the list.
function PhotoRow(props: { entry: PhotoEntry; index: number; count: number; onChange: (what: { straighten?: boolean; rotate?: number }) => void; onOrder: (change: (list: PhotoEntry[]) => PhotoEntry[]) => void }) {
  const { entry } = props;
  return (
    <li className="ph-entry" data-id={entry.id}>
      <span className="ph-thumbs">
        {entry.before ? <img src={entry.before} alt={translate("phBefore")} /> : <span className="ph-wait" />}
        <span aria-hidden="true">→</span>
        {entry.after ? (
          <img src={entry.after} alt={translate("phAfter")} />
        ) : (
          <span className="ph-wait">{translate("working")}</span>
        )}
      </span>
      <span className="ph-side">
        <span className="ph-name" title={entry.name}>
          {entry.name}
        </span>
        {entry.found === false && entry.straighten && <span className="muted">{translate("phNotFound")}</span>}
        <label className="choice">
          <input type="checkbox" name="ph-straighten" checked={entry.straighten} onChange={(event) => props.onChange({ straighten: event.target.checked })} />
          {translate("phStraighten")}
        </label>
        <span className="ph-buttons">
          <button type="button" name="ph-rotate" onClick={() => props.onChange({ rotate: turned(entry.rotate) })}>
            {translate("rotate")}
          </button>
          <OrderButtons index={props.index} count={props.count} onChange={props.onOrder} />
        </span>
      </span>
    </li>
  );
}

// The mode and the text recognition, for the whole document.
function PhotoOptions(props: { mode: Mode; onMode: (mode: Mode) => void; ocr: boolean; onOcr: (ocr: boolean) => void }) {
  return (
    <div className="ph-options">
      <fieldset>
        <legend>{translate("phMode")}</legend>
        <label className="choice">
          <input type="radio" name="ph-mode" value="gray" checked={props.mode === "gray"} onChange={() => props.onMode("gray")} />
          {translate("phGray")}
        </label>
        <label className="choice">
          <input type="radio" name="ph-mode" value="color" checked={props.mode === "color"} onChange={() => props.onMode("color")} />
          {translate("phColor")}
        </label>
      </fieldset>
      <label className="choice">
        <input type="checkbox" name="ph-ocr" checked={props.ocr} onChange={(event) => props.onOcr(event.target.checked)} />
        {translate("phOcr")}
      </label>
    </div>
  );
}
