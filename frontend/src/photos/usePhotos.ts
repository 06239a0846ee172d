// The photos of the dialog and the requests about them: the application keeps
// the picked photos, makes each preview with the entry's settings and the
// document's mode, and builds the PDF. A preview that arrives after its entry
// changed is dropped; the previews' URLs and the application's list go when
// the dialog closes.
import { useEffect, useRef, useState, type RefObject } from "react";
import { photosAdd, photosBuild, photosClear, photosPreview } from "../app/commands";
import type { PhotoChoice } from "../app/types";
import { translate } from "../i18n";
import { notifyFailure } from "../messages/messages";
import { announceCreated } from "../messages/created";
import { changed, choices, mergePhotos, parsePhotoPreview, stillCurrent, withPreview, type PhotoEntry, type PhotoPreview } from "./photos";

export type Mode = "gray" | "color";

// The preview of a photo with these settings, or null once the failure is
// reported (to an open dialog only).
async function loadPreview(made: PhotoChoice, mode: Mode, open: RefObject<boolean>): Promise<PhotoPreview | null> {
  let bytes: Uint8Array;
  try {
    bytes = await photosPreview(made.id, made.straighten, made.rotate, mode);
  } catch (failure) {
    if (open.current) notifyFailure(failure);
    return null;
  }
  try {
    return parsePhotoPreview(bytes);
  } catch {
    if (open.current) notifyFailure({ code: "internal", message: "" });
    return null;
  }
}

export function usePhotos() {
  const [entries, setEntries] = useState<PhotoEntry[]>([]);
  const [mode, setMode] = useState<Mode>("gray");
  const [working, setWorking] = useState(false);
  const entriesRef = useRef(entries);
  entriesRef.current = entries;
  const modeRef = useRef(mode);
  modeRef.current = mode;
  const urls = useRef<string[]>([]);
  const open = useRef(true);

  const update = (next: (list: PhotoEntry[]) => PhotoEntry[]) => {
    entriesRef.current = next(entriesRef.current);
    setEntries(entriesRef.current);
  };

  const preview = async (made: PhotoChoice, withMode: Mode) => {
    const parsed = await loadPreview(made, withMode, open);
    if (!parsed || !open.current || !stillCurrent(entriesRef.current, made)) return;
    const before = URL.createObjectURL(new Blob([parsed.before], { type: "image/jpeg" }));
    const after = URL.createObjectURL(new Blob([parsed.after], { type: "image/jpeg" }));
    urls.current.push(before, after);
    update((list) => withPreview(list, made, { before, after, found: parsed.found }));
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

  // `onBuilt` runs once the PDF is made and announced
  const build = async (ocr: boolean, onBuilt: () => void) => {
    setWorking(true);
    try {
      const created = await photosBuild(choices(entriesRef.current), mode, ocr);
      if (created) {
        announceCreated(created, translate("phDone", { n: entriesRef.current.length }));
        onBuilt();
      }
    } catch (failure) {
      notifyFailure(failure);
    } finally {
      if (open.current) setWorking(false);
    }
  };

  return { entries, mode, working, add, update, change, chooseMode, build };
}
