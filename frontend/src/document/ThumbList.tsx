// Thumbnails of the side panel: slots at fixed offsets, only those near the
// panel's visible range rendered, each asking for its image 120 ms after it
// appears.
import { useEffect, useMemo, useRef, useState } from "react";
import type { PageSize } from "../app/types";
import { thumbScrollFor, thumbSlots, thumbWidth, visibleSlots } from "./thumbs";
import { usePageImage } from "./usePageImage";

interface ThumbListProps {
  docId: number;
  pages: PageSize[];
  current: number;
  revision: number;
  onChoose: (page: number) => void;
}

export function ThumbList({ docId, pages, current, revision, onChoose }: ThumbListProps) {
  const panel = useRef<HTMLDivElement>(null);
  const slots = useMemo(() => thumbSlots(pages), [pages]);
  const [view, setView] = useState({ top: 0, height: 600 });
  const frame = useRef(0);

  const update = () => {
    if (frame.current !== 0) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      const element = panel.current;
      if (element) setView({ top: element.scrollTop, height: element.clientHeight || 600 });
    });
  };
  useEffect(() => {
    const element = panel.current;
    update();
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(update);
    observer.observe(element);
    return () => {
      observer.disconnect();
      cancelAnimationFrame(frame.current);
    };
  }, []);

  useEffect(() => {
    const element = panel.current;
    if (!element) return;
    const target = thumbScrollFor(slots, current, element.scrollTop, element.clientHeight || 600);
    if (target !== null) element.scrollTop = target;
  }, [current, slots]);

  const [first, last] = visibleSlots(slots, view.top, view.height);
  const shown: number[] = [];
  for (let i = first; i <= last; i++) shown.push(i);
  return (
    <div ref={panel} className="thumbs" onScroll={update}>
      <div className="thumb-list" style={{ height: slots.total }}>
        {shown.map((i) => (
          <Thumb
            key={i}
            docId={docId}
            index={i}
            top={slots.offsets[i]}
            height={slots.heights[i]}
            revision={revision}
            current={i === current}
            onChoose={onChoose}
          />
        ))}
      </div>
    </div>
  );
}

function Thumb(props: { docId: number; index: number; top: number; height: number; revision: number; current: boolean; onChoose: (page: number) => void }) {
  const [ready, setReady] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setReady(true), 120);
    return () => clearTimeout(timer);
  }, []);
  const { url } = usePageImage(props.docId, props.index, thumbWidth, props.revision, ready);
  return (
    <button
      type="button"
      className={props.current ? "thumb current" : "thumb"}
      style={{ top: props.top }}
      data-page={props.index}
      onClick={() => props.onChoose(props.index)}
    >
      <span className="thumb-img" style={{ width: thumbWidth, height: props.height }}>
        {url && <img src={url} alt="" draggable={false} />}
      </span>
      <span className="thumb-no">{props.index + 1}</span>
    </button>
  );
}
