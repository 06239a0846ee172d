// Search in the document (and in the side-by-side partner when one is open),
// stepping through the hit pages, and search across a folder. A newer search
// or a new revision makes the replies of older ones stale.
import { useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { searchFolder, searchText } from "../app/commands";
import type { FolderMatch } from "../app/types";
import { notifyFailure } from "../messages/messages";
import { stepHit } from "./layout";
import type { PageColumnHandle } from "./PageColumn";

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

export function useSearch({ docId, revision, partnerId, main, partnerView }: SearchTargets) {
  const [hits, setHits] = useState<Hit[] | null>(null);
  const [hitIndex, setHitIndex] = useState(0);
  const [findTerm, setFindTerm] = useState("");
  const [query, setQuery] = useState("");
  const [folder, setFolder] = useState<FolderMatch[] | null>(null);
  const searchBox = useRef<HTMLInputElement>(null);
  const searchSeq = useRef(0);

  // A revision change clears the search.
  const seenRevision = useRef(revision);
  useEffect(() => {
    if (seenRevision.current === revision) return;
    seenRevision.current = revision;
    searchSeq.current += 1;
    setHits(null);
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
      setHits(null);
      return;
    }
    const targets = partnerId !== null ? [docId, partnerId] : [docId];
    Promise.all(targets.map((id) => searchText(id, text).then((list) => list.map((item) => ({ ...item, d: id })))))
      .then((lists) => {
        if (seq !== searchSeq.current) return;
        const all = lists.flat();
        setHits(all);
        setHitIndex(0);
        if (all.length > 0) showHit(all[0]);
      })
      .catch((failure: unknown) => {
        if (seq === searchSeq.current) notifyFailure(failure);
      });
  };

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
    searchFolder(query).then(setFolder, (failure: unknown) => notifyFailure(failure));
  };

  return { query, setQuery, hits, hitIndex, findTerm, hitPages, runSearch, step, searchBox, folder, setFolder, runFolderSearch };
}

export type SearchState = ReturnType<typeof useSearch>;
