// Presentation: the body class hides the chrome and the window goes full
// screen; a moment later the view shows a whole page, or fits again on leaving.
import { useEffect, useRef, useState } from "react";
import { setFullscreen } from "../app/window";

export function usePresentation(onEnter: () => void, onLeave: () => void) {
  const [presenting, setPresenting] = useState(false);
  const settle = useRef({ onEnter, onLeave });
  settle.current = { onEnter, onLeave };

  const started = useRef(false);
  useEffect(() => {
    if (!started.current && !presenting) return;
    started.current = true;
    document.body.classList.toggle("present", presenting);
    void setFullscreen(presenting);
    const timer = setTimeout(() => (presenting ? settle.current.onEnter() : settle.current.onLeave()), 250);
    return () => clearTimeout(timer);
  }, [presenting]);

  const presentingRef = useRef(presenting);
  presentingRef.current = presenting;
  useEffect(
    () => () => {
      if (presentingRef.current) {
        document.body.classList.remove("present");
        void setFullscreen(false);
      }
    },
    [],
  );

  return { presenting, presentingRef, setPresenting };
}
