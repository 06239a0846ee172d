// Photos of paper sheets into one PDF: the photos the user picks, each with a
// before/after preview, its turn and straightening, in an order the user
// sets; one mode and the text recognition for the whole document.
import { useEffect, useRef, useState } from "react";
import { photosAdd, photosBuild, photosClear, photosPreview } from "../app/commands";
import type { PhotoChoice } from "../app/types";
import { translate } from "../i18n";
import { notifyFailure } from "../messages/messages";
import { announceCreated } from "../messages/created";
import { Dialog } from "../shell/Dialog";
import { changed, choices, mergePhotos, moved, parsePhotoPreview, stillCurrent, turned, type PhotoEntry } from "./photos";
import "./photos.css";

type Mode = "gray" | "color";

export function PhotosDialog(props: { onClose: () => void }) {
  const [entries, setEntries] = useState<PhotoEntry[]>([]);
  const [mode, setMode] = useState<Mode>("gray");
  const [ocr, setOcr] = useState(true);
  const [working, setWorking] = useState(false);
  const entriesRef = useRef(entries);
  entriesRef.current = entries;
  const urls = useRef<string[]>([]);
  const open = useRef(true);

  const update = (next: (list: PhotoEntry[]) => PhotoEntry[]) => {
    entriesRef.current = next(entriesRef.current);
    setEntries(entriesRef.current);
  };

  const preview = async (made: PhotoChoice, withMode: Mode) => {
    let bytes: Uint8Array;
    try {
      bytes = await photosPreview(made.id, made.straighten, made.rotate, withMode);
    } catch (failure) {
      if (open.current) notifyFailure(failure);
      return;
    }
    let parsed;
    try {
      parsed = parsePhotoPreview(bytes);
    } catch {
      if (open.current) notifyFailure({ code: "internal", message: "" });
      return;
    }
    if (!open.current || !stillCurrent(entriesRef.current, made)) return;
    const before = URL.createObjectURL(new Blob([parsed.before], { type: "image/jpeg" }));
    const after = URL.createObjectURL(new Blob([parsed.after], { type: "image/jpeg" }));
    urls.current.push(before, after);
    update((list) =>
      list.map((entry) =>
        entry.id === made.id && entry.rotate === made.rotate && entry.straighten === made.straighten
          ? { ...entry, before, after, found: parsed.found }
          : entry,
      ),
    );
  };

  const add = async () => {
    try {
      const reply = await photosAdd();
      if (!open.current) return;
      const merged = mergePhotos(entriesRef.current, reply);
      update(() => merged.entries);
      for (const entry of merged.added) await preview(entry, modeRef.current);
    } catch (failure) {
      notifyFailure(failure);
    }
  };
  const modeRef = useRef(mode);
  modeRef.current = mode;

  useEffect(() => {
    open.current = true;
    void add();
    const made = urls.current;
    return () => {
      open.current = false;
      for (const url of made) URL.revokeObjectURL(url);
      void photosClear().catch(() => undefined);
    };
    // Adds once, as the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const change = (index: number, what: { straighten?: boolean; rotate?: number }) => {
    const next = changed(entriesRef.current[index], what);
    update((list) => list.map((entry, i) => (i === index ? next : entry)));
    void preview(next, modeRef.current);
  };
  const chooseMode = (next: Mode) => {
    setMode(next);
    modeRef.current = next;
    for (const entry of entriesRef.current) void preview(entry, next);
  };
  const build = async () => {
    setWorking(true);
    try {
      const created = await photosBuild(choices(entriesRef.current), mode, ocr);
      if (created) {
        announceCreated(created, translate("phDone", { n: entriesRef.current.length }));
        props.onClose();
      }
    } catch (failure) {
      notifyFailure(failure);
    } finally {
      if (open.current) setWorking(false);
    }
  };

  return (
    <Dialog title={translate("phTitle")} className="photos-dialog">
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void build();
        }}
      >
        <p className="muted">{translate("phHint")}</p>
        <ol className="ph-list">
          {entries.map((entry, index) => (
            <li key={entry.id} className="ph-entry" data-id={entry.id}>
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
                  <input type="checkbox" name="ph-straighten" checked={entry.straighten} onChange={(event) => change(index, { straighten: event.target.checked })} />
                  {translate("phStraighten")}
                </label>
                <span className="ph-buttons">
                  <button type="button" name="ph-rotate" onClick={() => change(index, { rotate: turned(entry.rotate) })}>
                    {translate("rotate")}
                  </button>
                  <button type="button" disabled={index === 0} onClick={() => update((list) => moved(list, index, -1))}>
                    {translate("dsUp")}
                  </button>
                  <button type="button" disabled={index === entries.length - 1} onClick={() => update((list) => moved(list, index, 1))}>
                    {translate("dsDown")}
                  </button>
                  <button type="button" onClick={() => update((list) => list.filter((_, i) => i !== index))}>
                    {translate("dsRemove")}
                  </button>
                </span>
              </span>
            </li>
          ))}
        </ol>
        <button type="button" name="ph-add" onClick={() => void add()}>
          {translate("phAdd")}
        </button>
        <div className="ph-options">
          <fieldset>
            <legend>{translate("phMode")}</legend>
            <label className="choice">
              <input type="radio" name="ph-mode" value="gray" checked={mode === "gray"} onChange={() => chooseMode("gray")} />
              {translate("phGray")}
            </label>
            <label className="choice">
              <input type="radio" name="ph-mode" value="color" checked={mode === "color"} onChange={() => chooseMode("color")} />
              {translate("phColor")}
            </label>
          </fieldset>
          <label className="choice">
            <input type="checkbox" name="ph-ocr" checked={ocr} onChange={(event) => setOcr(event.target.checked)} />
            {translate("phOcr")}
          </label>
        </div>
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
