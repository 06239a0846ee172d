// Progress of the searches that run: the application reports pages or files
// done for each search by its ticket ("req").
export const searchProgressEvent = "search-progress";

export interface SearchProgressEvent {
  command: "search_text" | "search_folder";
  req: number;
  docId?: number;
  done: number;
  total: number;
}

export function isSearchProgress(value: unknown): value is SearchProgressEvent {
  if (typeof value !== "object" || value === null) return false;
  const event = value as Record<string, unknown>;
  return (
    (event.command === "search_text" || event.command === "search_folder") &&
    typeof event.req === "number" &&
    typeof event.done === "number" &&
    typeof event.total === "number"
  );
}

export interface Progress {
  done: number;
  total: number;
}

// The progress of the searches whose tickets are listed, summed: an event of
// another ticket changes nothing; a ticket not heard of yet counts nothing.
export function withProgress(seen: ReadonlyMap<number, Progress>, tickets: readonly number[], event: SearchProgressEvent): Map<number, Progress> | null {
  if (!tickets.includes(event.req)) return null;
  const next = new Map(seen);
  next.set(event.req, { done: Math.min(event.done, event.total), total: event.total });
  return next;
}

export function totalProgress(seen: ReadonlyMap<number, Progress>): Progress | null {
  if (seen.size === 0) return null;
  let done = 0;
  let total = 0;
  for (const part of seen.values()) {
    done += part.done;
    total += part.total;
  }
  return { done, total };
}
