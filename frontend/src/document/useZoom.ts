// The zoom of the main view: chosen steps, fit to width (kept while the view
// changes size until another zoom is chosen), two pages side by side, and
// Ctrl/⌘ + wheel around the pointer.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { anchoredScroll, clampZoom, fitWidth, startZoom, wheelZoom, type Size } from "./layout";
import type { PageColumnHandle } from "./PageColumn";

export function useZoom(main: RefObject<PageColumnHandle | null>, active: boolean, firstPage: Size) {
  const [zoom, setZoomState] = useState(startZoom);
  const [autoFit, setAutoFit] = useState(true);
  const [twoPages, setTwoPages] = useState(false);
  const [size, setSize] = useState({ w: 0, h: 0 });

  const setZoom = useCallback((value: number) => {
    setAutoFit(false);
    setZoomState(clampZoom(value));
  }, []);
  const fit = useCallback(
    (two = twoPages) => {
      setAutoFit(true);
      const value = fitWidth(main.current?.element?.clientWidth ?? 0, firstPage, two);
      if (value !== null) setZoomState(value);
    },
    [main, twoPages, firstPage],
  );
  const toggleTwoPages = () => {
    const next = !twoPages;
    setTwoPages(next);
    fit(next);
  };

  // While auto-fit is on, a size change fits again (at most once per frame).
  const onSize = useCallback((w: number, h: number) => setSize({ w, h }), []);
  useEffect(() => {
    if (!active || !autoFit || size.w === 0) return;
    const frame = requestAnimationFrame(() => {
      const value = fitWidth(size.w, firstPage, twoPages);
      if (value !== null) setZoomState(value);
    });
    return () => cancelAnimationFrame(frame);
  }, [size.w, size.h, active, autoFit, twoPages, firstPage]);

  // Ctrl/⌘ + wheel zooms around the pointer, one update per frame.
  const zoomRef = useRef(zoom);
  zoomRef.current = zoom;
  useEffect(() => {
    const el = main.current?.element;
    if (!el || !active) return;
    let burst: { z0: number; sx: number; sy: number; px: number; py: number; z: number } | null = null;
    let frame = 0;
    const onWheel = (event: WheelEvent) => {
      if (!(event.ctrlKey || event.metaKey)) return;
      event.preventDefault();
      const base = burst ? burst.z : zoomRef.current;
      const next = wheelZoom(base, event.deltaY, event.deltaMode === 1);
      if (next === base) return;
      const box = el.getBoundingClientRect();
      if (!burst) burst = { z0: zoomRef.current, sx: el.scrollLeft, sy: el.scrollTop, px: 0, py: 0, z: base };
      burst.px = event.clientX - box.left;
      burst.py = event.clientY - box.top;
      burst.z = next;
      if (frame !== 0) return;
      frame = requestAnimationFrame(() => {
        const b = burst!;
        setZoom(b.z);
        frame = requestAnimationFrame(() => {
          el.scrollLeft = anchoredScroll(b.sx, b.px, b.z, b.z0);
          el.scrollTop = anchoredScroll(b.sy, b.py, b.z, b.z0);
          burst = null;
          frame = 0;
        });
      });
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => {
      el.removeEventListener("wheel", onWheel);
      cancelAnimationFrame(frame);
    };
  }, [main, active, setZoom]);

  return { zoom, zoomRef, setZoom, fit, twoPages, toggleTwoPages, size, onSize };
}
