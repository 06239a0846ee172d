// Where reading starts and is remembered: on first activation the page asked
// for, else the page the document was last read at; the position is stored
// 600 ms after it settles.
import { useEffect, useRef } from "react";
import { docHash } from "../settings/format";
import { parseLastPages, readStored, rememberPage, resumePage, writeStored } from "../settings/storage";

export function useReadingPosition(active: boolean, doc: { name: string; page?: number }, pageCount: number, current: number, scrollToPage: (index: number) => void) {
  const started = useRef(false);
  useEffect(() => {
    if (!active || started.current) return;
    started.current = true;
    let start = doc.page ?? 0;
    if (!(start > 0)) start = resumePage(parseLastPages(readStored("lastPages")), docHash(doc.name, pageCount), pageCount);
    if (start > 0 && start < pageCount) setTimeout(() => scrollToPage(start), 300);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active]);

  useEffect(() => {
    if (!started.current) return;
    const timer = setTimeout(() => {
      const stored = parseLastPages(readStored("lastPages"));
      writeStored("lastPages", JSON.stringify(rememberPage(stored, docHash(doc.name, pageCount), current)));
    }, 600);
    return () => clearTimeout(timer);
  }, [current, doc.name, pageCount]);
}
