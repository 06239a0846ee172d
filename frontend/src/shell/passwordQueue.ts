// Protected files waiting for their password, asked one after another: the
// dialog asks for the first. A file asked for again keeps its turn.
import type { ErrorRecord } from "../messages/messages";

export function queuedPassword(queue: readonly ErrorRecord[], error: ErrorRecord): ErrorRecord[] {
  const at = error.name === undefined ? -1 : queue.findIndex((waiting) => waiting.name === error.name);
  if (at < 0) return [...queue, error];
  return queue.map((waiting, i) => (i === at ? error : waiting));
}

// The queue without the file of that name (opened, or its question cancelled).
export function withoutPassword(queue: readonly ErrorRecord[], name: string | undefined): ErrorRecord[] {
  const at = queue.findIndex((waiting) => waiting.name === name);
  return at < 0 ? [...queue] : queue.filter((_, i) => i !== at);
}
