// The one message slot of the window: what holds it, how long a toast stays,
// and the reporter that every part of the page reports through.
import { useCallback, useEffect, useRef, useState } from "react";
import { droppedClosure, messageLifetime, nextMessage, type Message } from "../messages/messages";

export function useMessageSlot() {
  const [message, setMessage] = useState<Message | null>(null);
  const messageRef = useRef(message);
  messageRef.current = message;
  // Closes the tab of a document whose engine failure no new engine could
  // take over, when its report finds the slot held by another dialog.
  const closureRef = useRef<((docId: number) => void) | null>(null);

  const report = useCallback((next: Message) => {
    const dropped = droppedClosure(messageRef.current, next);
    if (dropped !== null) closureRef.current?.(dropped);
    setMessage((current) => nextMessage(current, next));
  }, []);

  // The toast's time to live; a new message restarts it.
  useEffect(() => {
    if (!message) return;
    const lifetime = messageLifetime(message);
    if (lifetime === null) return;
    const timer = window.setTimeout(() => setMessage((current) => (current === message ? null : current)), lifetime);
    return () => window.clearTimeout(timer);
  }, [message]);

  return { message, messageRef, setMessage, report, closureRef };
}
