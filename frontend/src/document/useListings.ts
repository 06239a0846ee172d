// What the side panel and the form layer list of a document: its annotations
// (whose listing also tells whether it can be changed in place), its form
// fields and, while shown, its contents. Each is fetched again at every
// revision; replies that arrive after a newer request are dropped. The
// listings wait for the first page's image: the engine answers in order, and
// the reader sees the page first.
import { useEffect, useState } from "react";
import { listAnnots, listForms, outline as loadOutline } from "../app/commands";
import type { Existing, FormField, OutlineItem } from "../app/types";
import { afterFirstImage } from "./imageCache";

// How long the listings wait for a first page that is not shown (a tab opened
// behind another).
const listingsFallbackMs = 2000;

export function useListings(docId: number, revision: number, outlineShown: boolean) {
  const [existing, setExisting] = useState<Existing[]>([]);
  const [editable, setEditable] = useState(true);
  const [forms, setForms] = useState<FormField[]>([]);
  const [contents, setContents] = useState<OutlineItem[] | null>(null);
  // Both listings of the current revision have answered.
  const [listed, setListed] = useState(false);

  useEffect(() => {
    let live = true;
    setListed(false);
    const list = () => {
      let waiting = 2;
      const settled = () => {
        waiting -= 1;
        if (live && waiting === 0) setListed(true);
      };
      listAnnots(docId).then(
        (items) => {
          if (!live) return;
          setExisting(items);
          setEditable(true);
        },
        () => {
          if (!live) return;
          setExisting([]);
          setEditable(false);
        },
      ).finally(settled);
      listForms(docId).then(
        (fields) => live && setForms(fields),
        () => live && setForms([]),
      ).finally(settled);
    };
    const stop = afterFirstImage(docId, list, listingsFallbackMs);
    return () => {
      live = false;
      stop();
    };
  }, [docId, revision]);

  useEffect(() => {
    if (!outlineShown) return;
    let live = true;
    loadOutline(docId).then(
      (list) => live && setContents(list),
      () => live && setContents([]),
    );
    return () => {
      live = false;
    };
  }, [outlineShown, docId, revision]);

  return { existing, editable, forms, contents, listed };
}
