// The view's long operation flag, readable at once, with a promise of its end
// for whoever must wait for it (a save waits for the operation to land).
import { useCallback, useRef, useState } from "react";

export interface Busy {
  busy: boolean;
  setBusy: (on: boolean) => void;
  isBusy: () => boolean;
  // Resolves once no long operation runs (at once when none does).
  idle: () => Promise<void>;
}

export function useBusy(): Busy {
  const [busy, setBusyState] = useState(false);
  const state = useRef<{ on: boolean; waiting: (() => void)[] }>({ on: false, waiting: [] });
  const setBusy = useCallback((on: boolean) => {
    state.current.on = on;
    setBusyState(on);
    if (on) return;
    const waiting = state.current.waiting;
    state.current.waiting = [];
    for (const resolve of waiting) resolve();
  }, []);
  const isBusy = useCallback(() => state.current.on, []);
  const idle = useCallback(() => (state.current.on ? new Promise<void>((resolve) => state.current.waiting.push(resolve)) : Promise.resolve()), []);
  return { busy, setBusy, isBusy, idle };
}
