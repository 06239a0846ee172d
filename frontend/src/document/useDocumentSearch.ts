// Search in the document (and in the side-by-side partner when one is open)
// and stepping through the hit pages. Each search runs under a ticket per
// document: the application reports its progress by it, and a newer ticket
// overtakes it, which is how a search is cancelled. A newer search or a new
// revision makes the replies of older ones stale.
import { useCallback, useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { pageChars, searchText } from "../app/commands";
import { listen } from "../ipc";
import { notifyUnlessCancelled } from "../messages/messages";
import { nextRequest } from "./imageCache";
import { stepHit } from "./layout";
import type { PageColumnHandle } from "./PageColumn";
import { occurrenceSpan } from "./text";
import { isSearchProgress, searchProgressEvent, totalProgress, withProgress, type Progress } from "./searchProgress";

export interface Hit {
  page: number;
  count: number;
  d: number;
}

// The page entry holding occurrence `index` (counted across all pages), and
// the occurrence's rank on its page: the box counts and steps through
// occurrences, not pages.
export function hitAt(hits: readonly Hit[], index: number): { hit: Hit; rank: number } | undefined {
  let left = index;
  for (const hit of hits) {
    if (left < hit.count) return { hit, rank: left };
    left -= hit.count;
  }
  return undefined;
}

export interface SearchTargets {
  docId: number;
  revision: number;
  partnerId: number | null;
  main: RefObject<PageColumnHandle | null>;
  partnerView: RefObject<PageColumnHandle | null>;
}

type Ticket = { id: number; req: number };

// The running document searches, each target with its ticket, and their
// progress summed.
function useRunningSearches() {
  const [progress, setProgress] = useState<ReadonlyMap<number, Progress> | null>(null);
  const running = useRef<Ticket[]>([]);

  useEffect(
    () =>
      listen(searchProgressEvent, (value) => {
        if (!isSearchProgress(value) || value.command === "search_folder") return;
        const tickets = running.current.map((target) => target.req);
        setProgress((seen) => (seen === null ? seen : (withProgress(seen, tickets, value) ?? seen)));
      }),
    [],
  );

  const start = useCallback((targets: Ticket[]) => {
    running.current = targets;
    setProgress(new Map());
  }, []);
  const stop = useCallback(() => {
    running.current = [];
    setProgress(null);
  }, []);
  return { running, start, stop, progress: progress === null ? null : (totalProgress(progress) ?? { done: 0, total: 0 }) };
}

export function useDocumentSearch({ docId, revision, partnerId, main, partnerView }: SearchTargets) {
  const [hits, setHits] = useState<Hit[] | null>(null);
  const [hitIndex, setHitIndex] = useState(0);
  const [findTerm, setFindTerm] = useState("");
  // The query whose hits are shown.
  const [searched, setSearched] = useState<string | null>(null);
  const searchSeq = useRef(0);
  const { running, start, stop, progress } = useRunningSearches();

  // A revision change clears the search.
  const seenRevision = useRef(revision);
  useEffect(() => {
    if (seenRevision.current === revision) return;
    seenRevision.current = revision;
    searchSeq.current += 1;
    stop();
    setHits(null);
    setSearched(null);
    setFindTerm("");
  }, [revision, stop]);

  // The occurrence itself is brought into view, wherever it stands on its
  // page, once the page's characters tell where; another page is shown at
  // once meanwhile.
  const revealed = useRef(0);
  const showHit = ({ hit, rank }: { hit: Hit; rank: number }, term: string, samePage = false) => {
    const view = () => (hit.d === docId ? main.current : partnerView.current);
    const ticket = ++revealed.current;
    if (!samePage) view()?.scrollToPage(hit.page);
    pageChars(hit.d, hit.page).then(
      (chars) => {
        const span = ticket === revealed.current ? occurrenceSpan(chars, term, rank) : null;
        if (span) view()?.showPlace(hit.page, span[0], span[1]);
      },
      () => undefined,
    );
  };

  const runSearch = (text: string) => {
    searchSeq.current += 1;
    const seq = searchSeq.current;
    const term = text.trim().toLowerCase();
    setFindTerm(term);
    if (term === "") {
      cancelSearch();
      setHits(null);
      setSearched(null);
      return;
    }
    const targets = (partnerId !== null ? [docId, partnerId] : [docId]).map((id) => ({ id, req: nextRequest() }));
    start(targets);
    setSearched(text);
    Promise.all(targets.map(({ id, req }) => searchText(id, text, req).then((list) => list.map((item) => ({ ...item, d: id })))))
      .then((lists) => {
        if (seq !== searchSeq.current) return;
        stop();
        const all = lists.flat().filter((hit) => hit.count > 0);
        setHits(all);
        setHitIndex(0);
        if (all.length > 0) showHit({ hit: all[0], rank: 0 }, term);
      })
      .catch((failure: unknown) => {
        if (seq !== searchSeq.current) return;
        stop();
        setSearched(null);
        notifyUnlessCancelled(failure);
      });
  };

  // A blank query under a newer ticket overtakes the running search; the hits
  // of an earlier query are not shown beside the stopped one.
  function cancelSearch() {
    const targets = running.current;
    if (targets.length === 0) return;
    searchSeq.current += 1;
    for (const { id } of targets) searchText(id, "", nextRequest()).catch(() => undefined);
    stop();
    setSearched(null);
    setHits(null);
  }

  const hitTotal = useMemo(() => (hits ?? []).reduce((sum, hit) => sum + hit.count, 0), [hits]);
  const step = (delta: number) => {
    if (!hits || hits.length === 0) return;
    const next = stepHit(hitIndex, delta, hitTotal);
    setHitIndex(next);
    const [from, to] = [hitAt(hits, hitIndex), hitAt(hits, next)];
    if (to) showHit(to, findTerm, to.hit === from?.hit);
  };

  const hitPages = useMemo(() => new Set((hits ?? []).filter((hit) => hit.d === docId).map((hit) => hit.page)), [hits, docId]);

  return { hits, hitIndex, hitTotal, findTerm, searched, hitPages, runSearch, cancelSearch, step, progress };
}
