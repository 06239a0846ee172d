// Find and redact: every occurrence of a text in the document becomes a
// redaction zone, page by page, up to the limit of zones, with the pages read
// so far shown while it runs.
import { useCallback, useState, type RefObject } from "react";
import { pageChars } from "../app/commands";
import type { PendingEditsApi } from "../edits/editsApi";
import { notifyFailure } from "../messages/messages";
import { maxRedactZones, redactPlaces, type RedactPlace } from "./extras";

export interface FindAndRedact {
  // the places marked, or null when nothing ran
  redact: (query: string) => Promise<RedactPlace[] | null>;
  // pages read so far by the running search, or null
  redactProgress: { done: number; total: number } | null;
}

interface Target {
  docId: number;
  pageCount: number;
  mode: string;
  setBusy?: (busy: boolean) => void;
  edits: RefObject<PendingEditsApi>;
  // false once the view has gone
  live: RefObject<boolean>;
}

export function useFindAndRedact({ docId, pageCount, mode, setBusy, edits, live }: Target): FindAndRedact {
  const [redactProgress, setRedactProgress] = useState<{ done: number; total: number } | null>(null);
  const redact = useCallback(
    async (query: string) => {
      const term = query.trim().toLowerCase();
      if (!term) return null;
      setBusy?.(true);
      const total = pageCount;
      setRedactProgress({ done: 0, total });
      try {
        const places: RedactPlace[] = [];
        let zones = 0;
        for (let page = 0; page < total && zones < maxRedactZones; page++) {
          for (const place of redactPlaces(await pageChars(docId, page), term, page, mode)) {
            places.push(place);
            zones += place.zones.length;
          }
          if (live.current) setRedactProgress({ done: page + 1, total });
        }
        if (zones > 0) edits.current.add(...places.flatMap((place) => place.zones));
        return places;
      } catch (error) {
        notifyFailure(error, { docId });
        return null;
      } finally {
        setBusy?.(false);
        if (live.current) setRedactProgress(null);
      }
    },
    [docId, pageCount, mode, setBusy, edits, live],
  );
  return { redact, redactProgress };
}
