// The document view's side of the annotation tools: what every page's layer
// receives, and the requests that need the whole view (take-up, the partial
// eraser across saved ink, images, snapshots).
import { useEffect, useMemo, useRef } from "react";
import type { Existing, PageSize } from "../app/types";
import type { PendingEditsApi } from "../edits/editsApi";
import type { ToolStyle } from "../edits/toolStyle";
import { currentLanguage, translate } from "../i18n";
import type { SignatureRecord } from "../settings/signature";
import type { CustomStamp } from "../settings/storage";
import { stampOf, type RedactPlace, type StampChoice } from "./extras";
import type { PageAnnotations } from "../document/PageView";
import type { ToolContext } from "./AnnotationLayer";
import { annFromExisting } from "./existing";
import { useCalibration } from "./useCalibration";
import { useEraser } from "./useEraser";
import { useFindAndRedact, type FindAndRedact } from "./useFindAndRedact";
import { useSignatureAndStamps, type MarkDialog } from "./useSignatureAndStamps";
import { cropToBox, info, placePickedImage, snapshot } from "./viewRequests";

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

export interface AnnotateState extends FindAndRedact {
  pages: PageAnnotations;
  stamps: StampChoice[];
  stampIndex: number;
  setStampIndex: (index: number) => void;
  signature: SignatureRecord | null;
  dialog: MarkDialog;
  setDialog: (dialog: MarkDialog) => void;
  // the length in points of a calibration line waiting for its real length
  calibrating: number | null;
  calibrate: (value: number, unit: string) => void;
  cancelCalibration: () => void;
  takeSignature: (signature: SignatureRecord) => void;
  addStamp: (stamp: CustomStamp) => void;
  showPlace: (place: RedactPlace) => void;
}

export function useAnnotate({ docId, pages, existing, edits, style, takeUp, busy, setBusy, setStyle, scope, onTool, goto }: Options): AnnotateState {
  const editsRef = useRef(edits);
  editsRef.current = edits;
  const marks = useSignatureAndStamps();
  const { stamps, stampIndex, signature, setDialog } = marks;
  const { calibrating, startCalibration, calibrate, cancelCalibration } = useCalibration(docId, style, setStyle, onTool);

  // Replies that arrive after the view has gone are dropped, and the picked
  // images' URLs go with it.
  const live = useRef(true);
  const images = useRef(new Map<number, string>());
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
  const erase = useEraser(byPage, existing, pages.length, editsRef);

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
      pickImage: (page, x, y) => void placePickedImage(docId, page, x, y, images.current, live, editsRef),
      openSignaturePad: () => setDialog("pad"),
      crop: (page, box) => {
        const size = pages[page];
        if (!size) return;
        onTool("sel");
        void cropToBox(docId, scope === "cur" ? [page] : [], box, size, editsRef);
      },
      snapshot: (page, box) => void snapshot(docId, pages[page]?.w ?? 612, page, box),
      calibrate: (length) => startCalibration(length),
      badUrl: () => info(translate("e_bad_url"), docId),
    };
  }, [style, takeUp, erase, busy, pages, docId, stamps, stampIndex, signature, scope, onTool, setDialog, startCalibration]);

  const pageAnnotations = useMemo(
    () => ({ anns: edits.edits.anns, selected: edits.selected, existing: byPage, removed: edits.edits.removed, ctx }),
    [edits.edits.anns, edits.selected, edits.edits.removed, byPage, ctx],
  );

  const { redact, redactProgress } = useFindAndRedact({ docId, pageCount: pages.length, mode: style.rdMode, setBusy, edits: editsRef, live });

  return {
    pages: pageAnnotations,
    ...marks,
    redact,
    redactProgress,
    showPlace: (place) => goto?.(place.page, place.y),
    calibrating,
    calibrate,
    cancelCalibration,
  };
}
