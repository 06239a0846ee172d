// Where reading starts and is remembered: on first activation the page asked
// for, else the page the document was last read at; the position is stored
// 600 ms after it settles. The first place is gone to once the view knows
// its size: before that its pages are not laid out (on a busy machine, for
// a good while), and a jump would be lost.
import { useEffect, useRef } from "react";
import { docHash } from "../settings/format";
import { parseLastPages, readStored, rememberPage, resumePage, writeStored } from "../settings/storage";

export function useReadingPosition(active: boolean, ready: boolean, doc: { name: string; page?: number }, pageCount: number, current: number, scrollToPage: (index: number) => void) {
  const started = useRef(false);
  useEffect(() => {
    if (!active || !ready || started.current) return;
    started.current = true;
    let start = doc.page ?? 0;
    if (!(start > 0)) start = resumePage(parseLastPages(readStored("lastPages")), docHash(doc.name, pageCount), pageCount);
    if (start > 0 && start < pageCount) scrollToPage(start);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active, ready]);

  useEffect(() => {
    if (!started.current) return;
    const timer = setTimeout(() => {
      const stored = parseLastPages(readStored("lastPages"));
      writeStored("lastPages", JSON.stringify(rememberPage(stored, docHash(doc.name, pageCount), current)));
    }, 600);
    return () => clearTimeout(timer);
  }, [current, doc.name, pageCount]);
}
