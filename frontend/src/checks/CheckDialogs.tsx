// The dialogs of the check and fill tabs, one open at a time, and what each
// hands back to the document view.
import type { Ann, DocSummary, Existing, FormField } from "../app/types";
import { annFromExisting, existingKey } from "../annotate/existing";
import type { PendingEditsApi } from "../edits/editsApi";
import { mergeValues } from "../edits/pending";
import { translate } from "../i18n";
import { notify } from "../messages/messages";
import { AmountsDialog } from "./AmountsDialog";
import { DeadlinesDialog } from "./DeadlinesDialog";
import { EnvelopeDialog } from "./EnvelopeDialog";
import { PiiDialog } from "./PiiDialog";
import { ProfileDialog } from "./ProfileDialog";
import { ReadyDialog } from "./ReadyDialog";
import type { ReadyTarget } from "./ready";

export type CheckDialog = "pii" | "amounts" | "deadlines" | "envelope" | "ready" | "profile";

// Checklist actions that open another part of the view, by its ribbon id.
const ribbonOfTarget: Record<Exclude<ReadyTarget, "pii" | "amounts">, string> = { privacy: "pvBtn", compress: "compress", protect: "protect" };

export interface CheckDialogsProps {
  dialog: CheckDialog | null;
  setDialog: (dialog: CheckDialog | null) => void;
  doc: DocSummary;
  revision: number;
  edits: PendingEditsApi;
  // the document's saved annotations
  existing: readonly Existing[];
  forms: readonly FormField[];
  redactMode: string;
  goto: (page: number) => void;
  // Another part of the view, by its ribbon id.
  act: (id: string) => void;
}

export function CheckDialogs({ dialog, setDialog, doc, revision, edits, existing, forms, redactMode, goto, act }: CheckDialogsProps) {
  const close = () => setDialog(null);
  const addZones = (zones: Ann[]) => {
    close();
    edits.add(...zones);
    notify({ code: "info", message: translate("rdFound", { n: zones.length }) });
  };
  const openFromChecklist = (what: ReadyTarget) => {
    close();
    if (what === "pii") setDialog("pii");
    else if (what === "amounts") setDialog("amounts");
    else act(ribbonOfTarget[what]);
  };

  const pageCount = doc.pages.length;
  // What will print over page 1: the saved annotations kept, then the pending ones.
  const placed = [
    ...existing.filter((e) => e.page === 0 && !edits.edits.removed.includes(existingKey(e))).flatMap((e) => annFromExisting(e, pageCount) ?? []),
    ...edits.edits.anns.filter((a) => a.page === 0),
  ];
  return (
    <>
      {dialog === "pii" && <PiiDialog docId={doc.id} pageCount={pageCount} mode={redactMode} onAdd={addZones} onClose={close} />}
      {dialog === "amounts" && (
        <AmountsDialog
          docId={doc.id}
          pageCount={pageCount}
          onGoto={(page) => {
            close();
            goto(page);
          }}
          onClose={close}
        />
      )}
      {dialog === "deadlines" && <DeadlinesDialog docId={doc.id} name={doc.name} pageCount={pageCount} onClose={close} />}
      {dialog === "envelope" && doc.pages[0] && (
        <EnvelopeDialog
          docId={doc.id}
          page={doc.pages[0]}
          revision={revision}
          placed={placed}
          onPlace={(anns) => {
            close();
            edits.add(...anns);
            goto(0);
            notify({ code: "info", message: translate("evPlaced") });
          }}
          onClose={close}
        />
      )}
      {dialog === "ready" && <ReadyDialog docId={doc.id} pageCount={pageCount} modified={doc.modified} pending={edits.pending} locked={doc.locked} onOpen={openFromChecklist} onClose={close} />}
      {dialog === "profile" && (
        <ProfileDialog
          docId={doc.id}
          pageCount={pageCount}
          fields={forms}
          values={edits.edits.vals}
          onApply={(values, anns) => {
            close();
            edits.change(mergeValues(values, anns), "profile");
            notify({ code: "info", message: translate("pfApplied", { n: Object.keys(values).length + anns.length }) });
          }}
          onClose={close}
        />
      )}
    </>
  );
}
