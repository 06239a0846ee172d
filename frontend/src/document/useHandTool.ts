// The hand tool: while it is chosen, the content follows a dragging pointer.
import { useRef, type RefObject } from "react";
import type { PageColumnHandle } from "./PageColumn";

export function useHandTool(main: RefObject<PageColumnHandle | null>, on: boolean) {
  const pan = useRef<{ x: number; y: number; left: number; top: number } | null>(null);
  const onPointerDown = (event: React.PointerEvent<HTMLDivElement>) => {
    const el = main.current?.element;
    if (!on || event.button !== 0 || !el) return;
    try {
      el.setPointerCapture(event.pointerId);
    } catch {
      // a pointer the browser no longer knows: panning still follows moves over the view
    }
    pan.current = { x: event.clientX, y: event.clientY, left: el.scrollLeft, top: el.scrollTop };
    el.classList.add("panning");
  };
  const onPointerMove = (event: React.PointerEvent<HTMLDivElement>) => {
    const el = main.current?.element;
    if (!pan.current || !el) return;
    el.scrollLeft = pan.current.left - (event.clientX - pan.current.x);
    el.scrollTop = pan.current.top - (event.clientY - pan.current.y);
  };
  const onPointerUp = () => {
    pan.current = null;
    main.current?.element?.classList.remove("panning");
  };
  return { onPointerDown, onPointerMove, onPointerUp, onPointerCancel: onPointerUp };
}
