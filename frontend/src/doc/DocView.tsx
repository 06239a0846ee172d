// The view of one open document. This first form shows the document's name and
// page count and closes itself when its engine failed; pages, tools, pending
// edits and saving come with the document view itself.
import { useEffect, useRef } from "react";
import { DocumentView } from "../document/DocumentView";
import type { DocSummary } from "../app/types";
import type { OpenDoc } from "../shell/tabs";

export interface DocViewProps {
  doc: OpenDoc;
  displayed: boolean;
  onClose: () => void;
  onOpen: () => void;
  onNew: () => void;
  onOpenFound: (index: number, page: number) => void;
  onDirty: (dirty: boolean) => void;
  // Hands the shell a new summary of this document; it comes back as `doc`.
  onSummary?: (summary: DocSummary) => void;
}

export function DocView(props: DocViewProps) {
  const { doc, onClose } = props;
  useEffect(() => {
    const onCrashed = (event: Event) => {
      if ((event as CustomEvent<number>).detail === doc.id) onClose();
    };
    window.addEventListener("doc-crashed", onCrashed);
    return () => {
      window.removeEventListener("doc-crashed", onCrashed);
    };
  }, [doc.id, onClose]);
  // Every new summary from the shell (after apply, undo or save) is a new
  // revision of the document: pages and thumbnails fetch their images again.
  const seen = useRef({ doc, revision: 0 });
  if (seen.current.doc !== doc) seen.current = { doc, revision: seen.current.revision + 1 };
  return (
    <section className="doc-view" data-doc-id={doc.id} hidden={!props.displayed}>
      <DocumentView doc={doc} active={props.displayed} revision={seen.current.revision} onOpenFound={props.onOpenFound} onOpen={props.onOpen} />
    </section>
  );
}
