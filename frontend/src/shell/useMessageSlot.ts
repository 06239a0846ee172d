// The one message slot of the window: what holds it, what waits for it, how
// long a toast stays, and the reporter that every part of the page reports
// through.
import { useCallback, useEffect, useRef, useState } from "react";
import { dismissed, droppedClosure, emptySlot, messageLifetime, reported, type Message } from "../messages/messages";

export function useMessageSlot() {
  const [slot, setSlot] = useState(emptySlot);
  const message = slot.current;
  const messageRef = useRef(message);
  messageRef.current = message;

  const slotRef = useRef(slot);
  slotRef.current = slot;
  // Closes the tab of a document whose engine failure no new engine could
  // take over, when its report finds the slot held by another dialog.
  const closureRef = useRef<((docId: number) => void) | null>(null);

  const report = useCallback((next: Message) => {
    const dropped = droppedClosure(slotRef.current, next);
    if (dropped !== null) closureRef.current?.(dropped);
    setSlot((current) => reported(current, next));
  }, []);
  // Dismisses the current message when `which` says so (all of them by default).
  const dismiss = useCallback((which: (message: Message) => boolean = () => true) => {
    setSlot((current) => (current.current && which(current.current) ? dismissed(current) : current));
  }, []);

  // The toast's time to live; a new message restarts it.
  useEffect(() => {
    if (!message) return;
    const lifetime = messageLifetime(message);
    if (lifetime === null) return;
    const timer = window.setTimeout(() => dismiss((current) => current === message), lifetime);
    return () => window.clearTimeout(timer);
  }, [message, dismiss]);

  return { message, messageRef, dismiss, report, closureRef };
}
