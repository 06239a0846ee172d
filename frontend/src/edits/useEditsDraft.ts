// The draft of the pending edits: offered when one was found, written 800 ms
// behind the edits, following the document to the file it saves over its own,
// and removed when the view goes or the user drops the unsaved work.
import { useCallback, useEffect, useRef, useState } from "react";
import { docProps } from "../app/commands";
import type { DocSummary } from "../app/types";
import { draftKey, legacyDraftKey } from "../settings/format";
import { readStored, removeStored, writeStored } from "../settings/storage";
import { draftContent, draftDelayMs, draftText, draftsDiscardEvent, parseDraft, restoredEdits, writtenEdits, type Draft, type ReplacedAnn } from "./draft";
import type { EditChange, EditsCore } from "./editsApi";
import type { EditsState } from "./editsState";
import { isPending, noEdits } from "./pending";

// A draft under the old key becomes this document's: moved, so that it is
// read once, unless the document already has one of its own.
function adoptLegacyDraft(from: string, to: string) {
  const text = readStored(from);
  if (text === null || readStored(to) !== null) return;
  writeStored(to, text);
  if (readStored(to) === text) removeStored(from);
}

export function useEditsDraft(doc: DocSummary, core: EditsCore, state: EditsState, change: (f: EditChange) => void, replacedBeforeTakeUp: { readonly current: readonly ReplacedAnn[] }) {
  const { docId, opts } = core;
  // The draft belongs to the summary the view was created with, and follows
  // the document to the file it saves over its own. Only that summary names
  // the file's path.
  const [path] = useState(doc.path);
  const [storageKey, setStorageKey] = useState(() => {
    const key = draftKey(doc);
    if (opts.current.legacyDraft) adoptLegacyDraft(legacyDraftKey(doc), key);
    return key;
  });
  const [draft, setDraft] = useState<Draft | null>(() => parseDraft(readStored(storageKey), doc.pages.length));
  const edits = state.history.current;
  const pending = isPending(edits);
  const applied = state.applied.done;

  // The file's fingerprint changed with the write: a draft of later edits must
  // be found under the key the next opening of that file computes.
  const followFile = useCallback(() => {
    docProps(docId).then(
      (props) => {
        if (typeof props.fp === "string" && props.fp !== "") setStorageKey(draftKey({ ...opts.current.doc, path, fp: props.fp }));
      },
      () => undefined,
    );
  }, [docId, opts, path]);

  // Kept while a found draft is offered and nothing new is pending or
  // applied (a page change would also leave its pages behind).
  useEffect(() => {
    if (draft !== null && (pending || applied.length > 0)) setDraft(null);
  }, [draft, pending, applied]);
  // A stored draft that was not offered stays until the first change.
  const [initialEdits] = useState(edits);
  const [initialApplied] = useState(applied);
  const touched = useRef(false);
  if (edits !== initialEdits || applied !== initialApplied) touched.current = true;
  // Once the user chose to drop the unsaved work, nothing is written again.
  const discarded = useRef(false);
  // An untouched take-up is no change: the file still holds the annotation.
  const untouched = state.takeUp !== null && state.takeUp.edits === edits;
  const kept = untouched ? noEdits : edits;
  const keptReplaced = untouched ? replacedBeforeTakeUp.current : state.replaced;
  useEffect(() => {
    if (draft !== null || !touched.current || discarded.current) return;
    const timer = setTimeout(() => {
      // Removals and values named through the listings of the document as it is now.
      const { existing, forms, doc: now } = opts.current;
      const written = writtenEdits(kept, existing, forms);
      const content = draftContent(applied, { ...written, removed: [...written.removed, ...keptReplaced] }, now.pages.length);
      const text = draftText(content, applied.map((change) => change.kind), Date.now());
      if (text !== null) writeStored(storageKey, text);
      else if (draftText(content, [], 0) === null) removeStored(storageKey);
    }, draftDelayMs);
    return () => clearTimeout(timer);
  }, [kept, keptReplaced, applied, draft, storageKey, opts]);
  // A key left behind (the view closed, or the document saved under a new
  // fingerprint) goes at once.
  useEffect(() => () => removeStored(storageKey), [storageKey]);
  const keyRef = useRef(storageKey);
  keyRef.current = storageKey;
  useEffect(() => {
    const onDiscard = () => {
      discarded.current = true;
      removeStored(keyRef.current);
    };
    window.addEventListener(draftsDiscardEvent, onDiscard);
    return () => window.removeEventListener(draftsDiscardEvent, onDiscard);
  }, []);

  const restoreDraft = useCallback(() => {
    if (draft === null) return;
    setDraft(null);
    change(() => restoredEdits(draft, opts.current.existing, opts.current.forms, opts.current.doc.pages));
  }, [draft, change, opts]);
  const ignoreDraft = useCallback(() => {
    setDraft(null);
    touched.current = true;
    removeStored(storageKey);
  }, [storageKey]);

  return { followFile, draftOffer: draft, restoreDraft, ignoreDraft };
}
