// The zoom and layout of the main page column: fitting, two pages, the whole
// page, presentation, and the rows the column renders.
import { useCallback, type RefObject } from "react";
import type { PageSize } from "../app/types";
import { defaultFirstPage, flow as flowOf, rowsInView, wholePage } from "./layout";
import type { PageColumnHandle } from "./PageColumn";
import { usePresentation } from "./usePresentation";
import { useZoom } from "./useZoom";

export function useViewLayout(main: RefObject<PageColumnHandle | null>, active: boolean, pages: readonly PageSize[], current: number, scrollToPage: (index: number) => void) {
  const p0 = pages[0] ?? defaultFirstPage;
  const zoom = useZoom(main, active, p0);
  const { setZoom, fit, size } = zoom;
  const showWholePage = useCallback(() => {
    const el = main.current?.element;
    const page = pages[current] ?? p0;
    setZoom(wholePage(el?.clientWidth || 1000, el?.clientHeight || 900, page));
    requestAnimationFrame(() => scrollToPage(current));
  }, [main, pages, current, p0, setZoom, scrollToPage]);
  const { presenting, setPresenting } = usePresentation(showWholePage, () => fit());
  const layout = flowOf(size.w || 1000, p0, zoom.zoom, zoom.twoPages, presenting);
  const rows = rowsInView(size.h || 900, p0, zoom.zoom, layout.columns);
  return { ...zoom, showWholePage, presenting, setPresenting, layout, rows };
}
