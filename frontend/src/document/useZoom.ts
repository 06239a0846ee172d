// The zoom of the main view: chosen steps, fit to width (kept while the view
// changes size until another zoom is chosen), two pages side by side, and
// Ctrl/⌘ + wheel around the pointer. Fit to width follows from the view's
// size in the same render, so the pages are first laid out at their final
// width: `ready` says when that size is known.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { anchoredScroll, clampZoom, fitWidth, startZoom, wheelZoom, type Size } from "./layout";
import type { PageColumnHandle } from "./PageColumn";

export function useZoom(main: RefObject<PageColumnHandle | null>, active: boolean, firstPage: Size) {
  const [chosen, setChosen] = useState(startZoom);
  const [autoFit, setAutoFit] = useState(true);
  const [twoPages, setTwoPages] = useState(false);
  const [size, setSize] = useState({ w: 0, h: 0 });
  const zoom = (autoFit ? fitWidth(size.w, firstPage, twoPages) : null) ?? chosen;

  const setZoom = useCallback((value: number) => {
    setAutoFit(false);
    setChosen(clampZoom(value));
  }, []);
  const fit = useCallback(() => setAutoFit(true), []);
  const toggleTwoPages = () => {
    setTwoPages(!twoPages);
    setAutoFit(true);
  };

  // A hidden view reports no size; it keeps the last one and so its zoom.
  const onSize = useCallback((w: number, h: number) => {
    if (w > 0 && h > 0) setSize((old) => (old.w === w && old.h === h ? old : { w, h }));
  }, []);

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

  return { zoom, zoomRef, setZoom, fit, twoPages, toggleTwoPages, size, onSize, ready: size.w > 0 };
}
