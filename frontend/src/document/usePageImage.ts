// The image of one page at a width: cached, requested only while near, and
// dropped when the reply comes after the request stopped being current.
import { useEffect, useRef, useState } from "react";
import { renderPage } from "../app/commands";
import { normalizeError, notify } from "../messages/messages";
import { Debounced, imageAsked, imageKey, nextRequest, pageImages, renderWidthPx } from "./imageCache";

export function useDebouncedWidth(width: number, delayMs = 250): number {
  const [value, setValue] = useState(width);
  const debounced = useRef<Debounced<number> | null>(null);
  if (debounced.current === null) debounced.current = new Debounced<number>(delayMs, setValue);
  useEffect(() => {
    debounced.current?.push(width);
  }, [width]);
  useEffect(() => () => debounced.current?.cancel(), []);
  return value;
}

export function usePageImage(docId: number, index: number, cssWidth: number, revision: number, near: boolean) {
  const [url, setUrl] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const widthPx = renderWidthPx(cssWidth, typeof window === "undefined" ? 1 : window.devicePixelRatio);
  useEffect(() => {
    if (!near) {
      setUrl(null);
      return;
    }
    const key = imageKey(docId, index, widthPx, revision);
    const hit = pageImages.get(key);
    if (hit) {
      setUrl(hit);
      setFailed(false);
      return;
    }
    let current = true;
    const answered = imageAsked(docId);
    renderPage(docId, index, widthPx, nextRequest()).then(
      (bytes) => {
        answered();
        if (!current) return;
        setUrl(pageImages.get(key) ?? pageImages.add(key, bytes, docId));
        setFailed(false);
      },
      (failure: unknown) => {
        answered();
        if (!current) return;
        const error = normalizeError(failure);
        if (error.code === "cancelled" || error.code === "no_such_doc") return;
        setFailed(true);
        notify(error, { docId });
      },
    );
    return () => {
      current = false;
    };
  }, [docId, index, widthPx, revision, near]);
  return { url, failed };
}
