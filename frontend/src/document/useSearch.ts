// Search in the document (and in the side-by-side partner when one is open),
// stepping through the hit pages, and search across a folder. Each search
// runs under a ticket: the application reports its progress by it, and a
// newer ticket overtakes it, which is how a search is cancelled. A newer
// search or a new revision makes the replies of older ones stale.
import { useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { searchFolder, searchText } from "../app/commands";
import type { FolderMatch } from "../app/types";
import { listen } from "../ipc";
import { normalizeError, notifyFailure } from "../messages/messages";
import { nextRequest } from "./imageCache";
import { stepHit } from "./layout";
import type { PageColumnHandle } from "./PageColumn";
import { isSearchProgress, searchProgressEvent, totalProgress, withProgress, type Progress } from "./searchProgress";

export interface Hit {
  page: number;
  count: number;
  d: number;
}

interface SearchTargets {
  docId: number;
  revision: number;
  partnerId: number | null;
  main: RefObject<PageColumnHandle | null>;
  partnerView: RefObject<PageColumnHandle | null>;
}

// A cancelled search says nothing; other failures are reported.
function reportUnlessCancelled(failure: unknown) {
  if (normalizeError(failure).code !== "cancelled") notifyFailure(failure);
}

export function useSearch({ docId, revision, partnerId, main, partnerView }: SearchTargets) {
  const [hits, setHits] = useState<Hit[] | null>(null);
  const [hitIndex, setHitIndex] = useState(0);
  const [findTerm, setFindTerm] = useState("");
  const [query, setQuery] = useState("");
  // The query whose hits are shown.
  const [searched, setSearched] = useState<string | null>(null);
  const [folder, setFolder] = useState<FolderMatch[] | null>(null);
  const [progress, setProgress] = useState<ReadonlyMap<number, Progress> | null>(null);
  const [folderProgress, setFolderProgress] = useState<Progress | null>(null);
  const searchBox = useRef<HTMLInputElement>(null);
  const searchSeq = useRef(0);
  // The running document searches: each target with its ticket.
  const running = useRef<{ id: number; req: number }[]>([]);
  const folderTicket = useRef<number | null>(null);

  useEffect(
    () =>
      listen(searchProgressEvent, (value) => {
        if (!isSearchProgress(value)) return;
        if (value.command === "search_folder") {
          if (value.req === folderTicket.current) setFolderProgress({ done: value.done, total: value.total });
          return;
        }
        const tickets = running.current.map((target) => target.req);
        setProgress((seen) => (seen === null ? seen : (withProgress(seen, tickets, value) ?? seen)));
      }),
    [],
  );

  const stopRunning = () => {
    running.current = [];
    setProgress(null);
  };

  // A revision change clears the search.
  const seenRevision = useRef(revision);
  useEffect(() => {
    if (seenRevision.current === revision) return;
    seenRevision.current = revision;
    searchSeq.current += 1;
    running.current = [];
    setProgress(null);
    setHits(null);
    setSearched(null);
    setFindTerm("");
  }, [revision]);

  const showHit = (hit: Hit) => {
    if (hit.d === docId) main.current?.scrollToPage(hit.page);
    else partnerView.current?.scrollToPage(hit.page);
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
    running.current = targets;
    setProgress(new Map());
    setSearched(text);
    Promise.all(targets.map(({ id, req }) => searchText(id, text, req).then((list) => list.map((item) => ({ ...item, d: id })))))
      .then((lists) => {
        if (seq !== searchSeq.current) return;
        stopRunning();
        const all = lists.flat();
        setHits(all);
        setHitIndex(0);
        if (all.length > 0) showHit(all[0]);
      })
      .catch((failure: unknown) => {
        if (seq !== searchSeq.current) return;
        stopRunning();
        setSearched(null);
        reportUnlessCancelled(failure);
      });
  };

  // A blank query under a newer ticket overtakes the running search; the hits
  // of an earlier query are not shown beside the stopped one.
  function cancelSearch() {
    const targets = running.current;
    if (targets.length === 0) return;
    searchSeq.current += 1;
    for (const { id } of targets) searchText(id, "", nextRequest()).catch(() => undefined);
    stopRunning();
    setSearched(null);
    setHits(null);
  }

  const step = (delta: number) => {
    if (!hits || hits.length === 0) return;
    const next = stepHit(hitIndex, delta, hits.length);
    setHitIndex(next);
    showHit(hits[next]);
  };

  const hitPages = useMemo(() => new Set((hits ?? []).filter((hit) => hit.d === docId).map((hit) => hit.page)), [hits, docId]);

  const runFolderSearch = () => {
    const text = query.trim();
    if (text === "") {
      searchBox.current?.focus();
      return;
    }
    const req = nextRequest();
    folderTicket.current = req;
    setFolderProgress({ done: 0, total: 0 });
    searchFolder(query, req).then(
      (matches) => {
        if (folderTicket.current !== req) return;
        folderTicket.current = null;
        setFolderProgress(null);
        setFolder(matches);
      },
      (failure: unknown) => {
        if (folderTicket.current !== req) return;
        folderTicket.current = null;
        setFolderProgress(null);
        reportUnlessCancelled(failure);
      },
    );
  };

  const cancelFolderSearch = () => {
    if (folderTicket.current === null) return;
    folderTicket.current = null;
    setFolderProgress(null);
    searchFolder("", nextRequest()).catch(() => undefined);
  };

  return {
    query,
    setQuery,
    searched: searched !== null && searched === query && hits !== null,
    hits,
    hitIndex,
    findTerm,
    hitPages,
    runSearch,
    cancelSearch,
    step,
    searchBox,
    progress: progress === null ? null : (totalProgress(progress) ?? { done: 0, total: 0 }),
    folder,
    setFolder,
    runFolderSearch,
    cancelFolderSearch,
    folderProgress,
  };
}

export type SearchState = ReturnType<typeof useSearch>;
