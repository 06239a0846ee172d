// What the tools ask of the whole document view rather than of one page's
// layer: placing a picked image, cropping pages, and a snapshot of an area.
import type { RefObject } from "react";
import { imageBytes, pageOp, pickImage, renderPrint } from "../app/commands";
import type { PageSize } from "../app/types";
import type { PendingEditsApi } from "../edits/editsApi";
import { translate } from "../i18n";
import { notify, notifyFailure } from "../messages/messages";
import { cropMargins } from "./extras";
import type { Rect } from "./geometry";
import { wire } from "./records";

export const info = (message: string, docId: number) => notify({ code: "info", message }, { docId });

// Asks for an image and places it at the point, at most 200 points wide; its
// object URL is kept in `images` under its id. Nothing is placed once the view
// has gone (`live` false).
export async function placePickedImage(docId: number, page: number, x: number, y: number, images: Map<number, string>, live: RefObject<boolean>, edits: RefObject<PendingEditsApi>) {
  try {
    const id = await pickImage();
    if (id === null || !live.current) return;
    const bytes = await imageBytes(id);
    const url = URL.createObjectURL(new Blob([bytes as BlobPart]));
    const image = new Image();
    image.onload = () => {
      if (!live.current) return URL.revokeObjectURL(url);
      images.set(id, url);
      const w = Math.min(200, image.naturalWidth);
      edits.current.add(wire({ k: "im", page, x, y, w, h: Math.round((w * image.naturalHeight) / image.naturalWidth), img: id }));
    };
    image.onerror = () => {
      URL.revokeObjectURL(url);
      info(translate("e_bad_image"), docId);
    };
    image.src = url;
  } catch (error) {
    notifyFailure(error, { docId });
  }
}

// Crops the page (or every page, `pages` empty) to the box drawn on a page of
// that size, once the pending edits are applied.
export async function cropToBox(docId: number, pages: number[], box: Rect, size: PageSize, edits: RefObject<PendingEditsApi>) {
  if (!(await edits.current.applyFirst())) return;
  try {
    const margins = cropMargins(box, size.w, size.h);
    const summary = await pageOp(docId, "crop", pages, 0, margins);
    void edits.current.reload(summary, translate("op_crop"), { kind: "crop", pages: { op: "crop", pages, margins } });
  } catch (error) {
    notifyFailure(error, { docId });
  }
}

// Copies an area of the page to the clipboard as a PNG, from a print render
// at four pixels per point.
export async function snapshot(docId: number, pageWidth: number, page: number, [x, y, w, h]: Rect) {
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
