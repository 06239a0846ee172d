// The view of one open document in its tab: the document view, shown only
// while its tab is, with a revision that rises at every new summary.
import { useRef } from "react";
import { DocumentView } from "./DocumentView";
import type { DocSummary } from "../app/types";
import type { OpenDoc } from "../shell/tabs";

export interface DocViewProps {
  doc: OpenDoc;
  displayed: boolean;
  // A document whose engine was lost (a partner of this view, perhaps).
  lost: { id: number } | null;
  onOpen: () => void;
  onOpenFound: (index: number, page: number) => void;
  // A file opened as this view's partner was announced as being opened; this says it ended.
  onOpenEnded: (name?: string) => void;
  onNew: () => void;
  onDirty: (dirty: boolean) => void;
  // Hands the shell a new summary of this document; it comes back as `doc`.
  onSummary: (summary: DocSummary) => void;
  onClose: () => void;
  // No other open document shares the old key of this one's draft.
  legacyDraft: boolean;
}

export function DocView(props: DocViewProps) {
  const { doc } = props;
  // Every new summary from the shell (after apply, undo or save) is a new
  // revision of the document: pages and thumbnails fetch their images again.
  const seen = useRef({ doc, revision: 0 });
  if (seen.current.doc !== doc) seen.current = { doc, revision: seen.current.revision + 1 };
  return (
    <section className="doc-view" data-doc-id={doc.id} hidden={!props.displayed}>
      <DocumentView doc={doc} active={props.displayed} revision={seen.current.revision} lost={props.lost} onOpenEnded={props.onOpenEnded} onOpenFound={props.onOpenFound} onOpen={props.onOpen} onNew={props.onNew} onSummary={props.onSummary} onDirty={props.onDirty} onClose={props.onClose} legacyDraft={props.legacyDraft} />
    </section>
  );
}
