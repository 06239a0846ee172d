// What the side panel and the form layer list of a document: its annotations
// (whose listing also tells whether it can be changed in place), its form
// fields and, while shown, its contents. Each is fetched again at every
// revision; replies that arrive after a newer request are dropped.
import { useEffect, useState } from "react";
import { listAnnots, listForms, outline as loadOutline } from "../app/commands";
import type { Existing, FormField, OutlineItem } from "../app/types";

export function useListings(docId: number, revision: number, outlineShown: boolean) {
  const [existing, setExisting] = useState<Existing[]>([]);
  const [editable, setEditable] = useState(true);
  const [forms, setForms] = useState<FormField[]>([]);
  const [contents, setContents] = useState<OutlineItem[] | null>(null);

  useEffect(() => {
    let live = true;
    listAnnots(docId).then(
      (list) => {
        if (!live) return;
        setExisting(list);
        setEditable(true);
      },
      () => {
        if (!live) return;
        setExisting([]);
        setEditable(false);
      },
    );
    listForms(docId).then(
      (list) => live && setForms(list),
      () => live && setForms([]),
    );
    return () => {
      live = false;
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

  return { existing, editable, forms, contents };
}
