// The document view's side of the annotation tools: what every page's layer
// receives, and the requests that need the whole view (take-up, the partial
// eraser across saved ink, images, snapshots).
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { imageBytes, pageChars, pageOp, pickImage, renderPrint } from "../app/commands";
import type { Ann, Existing, PageSize } from "../app/types";
import type { PendingEditsApi } from "../edits/editsApi";
import type { ToolStyle } from "../edits/toolStyle";
import { currentLanguage, translate } from "../i18n";
import { notify, notifyFailure } from "../messages/messages";
import { parseSignature, type SignatureRecord } from "../settings/signature";
import { addStamp, parseStamps, readStored, writeStored, type CustomStamp } from "../settings/storage";
import { builtinStamps, cropMargins, maxRedactZones, redactPlaces, stampList, stampOf, type RedactPlace, type StampChoice } from "./extras";
import type { PageAnnotations } from "../document/PageView";
import type { ToolContext } from "./AnnotationLayer";
import { annFromExisting, canTakeUp, existingKey, pickShape } from "./existing";
import { eraseStroke, hits, type Rect } from "./geometry";
import { calibrated } from "./measure";
import { rec, wire, type PenRec } from "./records";

const info = (message: string, docId: number) => notify({ code: "info", message }, { docId });

interface Options {
  docId: number;
  pages: readonly PageSize[];
  existing: readonly Existing[];
  edits: PendingEditsApi;
  style: ToolStyle;
  takeUp: boolean;
  // the document view is busy with a long operation
  busy?: boolean;
  setBusy?: (busy: boolean) => void;
  setStyle: (change: Partial<ToolStyle>) => void;
  // the scan tab's scope for the crop
  scope: "cur" | "all";
  onTool: (tool: string) => void;
  // shows a place of a page: its top `y` in page points near the top of the view
  goto?: (page: number, y: number) => void;
}

export interface AnnotateState {
  pages: PageAnnotations;
  stamps: StampChoice[];
  stampIndex: number;
  setStampIndex: (index: number) => void;
  signature: SignatureRecord | null;
  dialog: "pad" | "stamp" | null;
  setDialog: (dialog: "pad" | "stamp" | null) => void;
  // the length in points of a calibration line waiting for its real length
  calibrating: number | null;
  calibrate: (value: number, unit: string) => void;
  cancelCalibration: () => void;
  takeSignature: (signature: SignatureRecord) => void;
  addStamp: (stamp: CustomStamp) => void;
  // marks every occurrence as a redaction zone; the places marked, or null when nothing ran
  redact: (query: string) => Promise<RedactPlace[] | null>;
  // pages read so far by the running find-and-redact, or null
  redactProgress: { done: number; total: number } | null;
  showPlace: (place: RedactPlace) => void;
}

// Applies one partial-eraser touch to the pending strokes of a page.
export function erasePending(anns: readonly Ann[], page: number, x: number, y: number, r: number): Ann[] | null {
  let changed = false;
  const next: Ann[] = [];
  for (const ann of anns) {
    const a = rec(ann);
    if (a.k !== "pen" || a.page !== page) {
      next.push(ann);
      continue;
    }
    const pieces = eraseStroke(a as PenRec, x, y, r);
    if (pieces.length === 1 && pieces[0] === a) next.push(ann);
    else {
      changed = true;
      next.push(...pieces.map(wire));
    }
  }
  return changed ? next : null;
}

export function useAnnotate({ docId, pages, existing, edits, style, takeUp, busy, setBusy, setStyle, scope, onTool, goto }: Options): AnnotateState {
  const [stampIndex, setStampIndex] = useState(0);
  const [custom, setCustom] = useState(() => parseStamps(readStored("stamps")));
  const [signature, setSignature] = useState(() => parseSignature(readStored("sig")));
  const [dialog, setDialog] = useState<"pad" | "stamp" | null>(null);
  const [calibrating, setCalibrating] = useState<number | null>(null);
  const [redactProgress, setRedactProgress] = useState<{ done: number; total: number } | null>(null);
  const stamps = useMemo(() => stampList(custom, translate), [custom]);
  const images = useRef(new Map<number, string>());
  const queued = useRef<[number, number, number, number, number][]>([]);
  const live = useRef(true);
  const editsRef = useRef(edits);
  editsRef.current = edits;

  useEffect(() => {
    live.current = true;
    const urls = images.current;
    return () => {
      live.current = false;
      for (const url of urls.values()) URL.revokeObjectURL(url);
      urls.clear();
    };
  }, []);

  const byPage = useMemo(() => {
    const map = new Map<number, Existing[]>();
    for (const e of existing) map.set(e.page, [...(map.get(e.page) ?? []), e]);
    return map;
  }, [existing]);
  const pickShapes = useMemo(() => new Map(existing.map((e) => [existingKey(e), pickShape(e)])), [existing]);

  const erase = useCallback(
    (page: number, x: number, y: number, r: number, stroke: number) => {
      const api = editsRef.current;
      if (api.takingUp) {
        queued.current.push([page, x, y, r, stroke]);
        return;
      }
      const ink = (byPage.get(page) ?? []).filter(
        (e) => e.sub === "Ink" && canTakeUp(e) && !api.edits.removed.includes(existingKey(e)) && pickShapes.get(existingKey(e))!.lines.length > 0 && hits({ lines: pickShapes.get(existingKey(e))!.lines, rects: [] }, x, y, r + 1),
      );
      if (ink.length > 0) {
        const records = ink.map((e) => annFromExisting(e, pages.length)).filter((a): a is Ann => a !== null);
        if (records.length === 0) return;
        queued.current = [[page, x, y, r, stroke]];
        void api.takeUpForErasing(
          ink.filter((e) => annFromExisting(e, pages.length)).map((e) => e.oid),
          records,
        ).finally(() => {
          const replay = queued.current;
          queued.current = [];
          // the state after the take-up arrives with the next render
          setTimeout(() => replay.forEach(([p, qx, qy, qr, s]) => erase(p, qx, qy, qr, s)), 0);
        });
        return;
      }
      const next = erasePending(api.edits.anns, page, x, y, r);
      if (next) api.change((current) => ({ ...current, anns: erasePending(current.anns, page, x, y, r) ?? current.anns }), `erase:${stroke}`);
    },
    [byPage, pickShapes, pages.length],
  );

  const ctx = useMemo<ToolContext>(() => {
    return {
      style,
      lang: currentLanguage(),
      stamp: stampOf(stamps, stampIndex, new Date().toLocaleDateString()),
      signature,
      takeUp,
      imageUrl: (img) => images.current.get(img),
      add: (...anns) => editsRef.current.add(...anns),
      move: (i, dx, dy) => editsRef.current.move(i, dx, dy),
      remove: (i) => editsRef.current.remove(i),
      replace: (i, ann) => editsRef.current.replace(i, ann),
      select: (i) => editsRef.current.select(i),
      toggleRemoved: (key) => editsRef.current.toggleRemoved(key),
      takeUpExisting: (entry) => {
        const api = editsRef.current;
        if (api.takingUp || api.saving || busy) return Promise.resolve(false);
        const ann = annFromExisting(entry, pages.length);
        return ann ? api.takeUp(entry.oid, ann) : Promise.resolve(false);
      },
      erase,
      pickImage: (page, x, y) => {
        void (async () => {
          try {
            const id = await pickImage();
            if (id === null || !live.current) return;
            const bytes = await imageBytes(id);
            const url = URL.createObjectURL(new Blob([bytes as BlobPart]));
            const image = new Image();
            image.onload = () => {
              if (!live.current) return URL.revokeObjectURL(url);
              images.current.set(id, url);
              const w = Math.min(200, image.naturalWidth);
              editsRef.current.add(wire({ k: "im", page, x, y, w, h: Math.round((w * image.naturalHeight) / image.naturalWidth), img: id }));
            };
            image.onerror = () => {
              URL.revokeObjectURL(url);
              info(translate("e_bad_image"), docId);
            };
            image.src = url;
          } catch (error) {
            notifyFailure(error, { docId });
          }
        })();
      },
      openSignaturePad: () => setDialog("pad"),
      crop: (page, box) => {
        const size = pages[page];
        if (!size) return;
        onTool("sel");
        void (async () => {
          if (!(await editsRef.current.applyFirst())) return;
          try {
            const summary = await pageOp(docId, "crop", scope === "cur" ? [page] : [], 0, cropMargins(box, size.w, size.h));
            editsRef.current.reload(summary, translate("op_crop"));
          } catch (error) {
            notifyFailure(error, { docId });
          }
        })();
      },
      snapshot: (page, box) => void snapshot(docId, pages[page]?.w ?? 612, page, box),
      calibrate: (length) => setCalibrating(length),
      badUrl: () => info(translate("e_bad_url"), docId),
    };
  }, [style, takeUp, erase, busy, pages, docId, stamps, stampIndex, signature, scope, onTool]);

  const pageAnnotations = useMemo(
    () => ({ anns: edits.edits.anns, selected: edits.selected, existing: byPage, removed: edits.edits.removed, ctx }),
    [edits.edits.anns, edits.selected, edits.edits.removed, byPage, ctx],
  );

  const redact = useCallback(
    async (query: string) => {
      const term = query.trim().toLowerCase();
      if (!term) return null;
      setBusy?.(true);
      const total = pages.length;
      setRedactProgress({ done: 0, total });
      try {
        const places: RedactPlace[] = [];
        let zones = 0;
        for (let page = 0; page < total && zones < maxRedactZones; page++) {
          for (const place of redactPlaces(await pageChars(docId, page), term, page, style.rdMode)) {
            places.push(place);
            zones += place.zones.length;
          }
          if (live.current) setRedactProgress({ done: page + 1, total });
        }
        if (zones > 0) editsRef.current.add(...places.flatMap((place) => place.zones));
        return places;
      } catch (error) {
        notifyFailure(error, { docId });
        return null;
      } finally {
        setBusy?.(false);
        if (live.current) setRedactProgress(null);
      }
    },
    [docId, pages.length, style.rdMode, setBusy],
  );

  return {
    pages: pageAnnotations,
    stamps,
    stampIndex,
    setStampIndex,
    signature,
    dialog,
    setDialog,
    takeSignature: (record) => {
      writeStored("sig", JSON.stringify(record));
      setSignature(record);
      setDialog(null);
    },
    addStamp: (stamp) => {
      const next = addStamp(custom, stamp);
      writeStored("stamps", JSON.stringify(next));
      setCustom(next);
      setStampIndex(builtinStamps.length + next.length - 1);
      setDialog(null);
    },
    redact,
    redactProgress,
    showPlace: (place) => goto?.(place.page, place.y),
    calibrating,
    calibrate: (value, unit) => {
      if (calibrating === null) return;
      setStyle({ scale: calibrated(calibrating, value, unit, style.scale) });
      setCalibrating(null);
      onTool("ms");
      info(translate("msCalibrated"), docId);
    },
    cancelCalibration: () => setCalibrating(null),
  };
}


// Copies an area of the page to the clipboard as a PNG, from a print render
// at four pixels per point.
async function snapshot(docId: number, pageWidth: number, page: number, [x, y, w, h]: Rect) {
  try {
    const bytes = await renderPrint(docId, page, Math.max(100, Math.min(4096, Math.round(pageWidth * 4))));
    const bitmap = await createImageBitmap(new Blob([bytes as BlobPart], { type: "image/jpeg" }));
    const k = bitmap.width / pageWidth;
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, Math.round(w * k));
    canvas.height = Math.max(1, Math.round(h * k));
    canvas.getContext("2d")!.drawImage(bitmap, x * k, y * k, w * k, h * k, 0, 0, canvas.width, canvas.height);
    const png = await new Promise<Blob>((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject(new Error("png"))), "image/png"));
    await navigator.clipboard.write([new ClipboardItem({ "image/png": png })]);
    info(translate("snapDone"), docId);
  } catch {
    info(translate("snapFailed"), docId);
  }
}
