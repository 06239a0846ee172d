// The checks of a document view: compare with the partner, read aloud, and
// the dialogs of the check and fill tabs. The view hands over the ribbon
// ids; this answers with the pages' marks and what to draw above the view.
import { useCallback, useEffect, useMemo, useState } from "react";
import type { Ann, DocSummary, FormField } from "../app/types";
import { translate } from "../i18n";
import { notify, notifyFailure } from "../messages/messages";
import { mergeValues } from "../edits/pending";
import type { PendingEditsApi } from "../edits/editsApi";
import { AmountsDialog } from "./AmountsDialog";
import { compareDocuments, type Change, type Comparison, type Mark, type Marks } from "./compare";
import { ComparePanel } from "./ComparePanel";
import { DeadlinesDialog } from "./DeadlinesDialog";
import { EnvelopeDialog } from "./EnvelopeDialog";
import { PiiDialog } from "./PiiDialog";
import { ProfileDialog } from "./ProfileDialog";
import { ReadAloudBar } from "./ReadAloudBar";
import { ReadyDialog } from "./ReadyDialog";
import type { ReadyTarget } from "./ready";

export type CheckDialog = "pii" | "amounts" | "deadlines" | "envelope" | "ready" | "profile";

// Ribbon ids and the dialog each opens.
const dialogOfButton: Record<string, CheckDialog> = { piiBtn: "pii", amBtn: "amounts", dlBtn: "deadlines", evBtn: "envelope", rdyBtn: "ready", pfBtn: "profile" };
export const checkButtons: ReadonlySet<string> = new Set([...Object.keys(dialogOfButton), "cmpBtn", "ttsBtn"]);
// Checklist actions that open another part of the view, by its ribbon id.
const ribbonOfTarget: Record<Exclude<ReadyTarget, "pii" | "amounts">, string> = { privacy: "pvBtn", compress: "compress", protect: "protect" };

export interface ChecksOptions {
  doc: DocSummary;
  revision: number;
  current: number;
  partner: DocSummary | null;
  choosePartner: () => Promise<DocSummary | null>;
  edits: PendingEditsApi;
  forms: readonly FormField[];
  redactMode: string;
  goto: (page: number) => void;
  gotoPartner: (page: number) => void;
  // Another part of the view, by its ribbon id.
  act: (id: string) => void;
}

export function useChecks(options: ChecksOptions) {
  const { doc, partner, edits } = options;
  const [dialog, setDialog] = useState<CheckDialog | null>(null);
  const [result, setResult] = useState<Comparison | null>(null);
  const [progress, setProgress] = useState<[number, number] | null>(null);
  const [reading, setReading] = useState(false);
  const [readMarks, setReadMarks] = useState<{ page: number; marks: Mark[] } | null>(null);
  const busy = progress !== null;

  // A new partner, or none, ends the comparison.
  useEffect(() => setResult(null), [partner?.id]);

  const compare = async () => {
    setResult(null);
    let other = partner;
    if (!other) {
      notify({ code: "info", message: translate("cmpPick") });
      other = await options.choosePartner();
      if (!other) return;
    }
    setProgress([0, 1]);
    try {
      setResult(await compareDocuments({ id: doc.id, pages: doc.pages.length }, { id: other.id, pages: other.pages.length }, (i, n) => setProgress([i, n])));
    } catch (failure) {
      notifyFailure(failure);
    } finally {
      setProgress(null);
    }
  };

  // True when the id is one of the checks.
  const act = (id: string): boolean => {
    if (!checkButtons.has(id)) return false;
    if (id === "cmpBtn") {
      if (!busy) void compare();
    } else if (id === "ttsBtn") {
      setReading(!reading);
      setReadMarks(null);
    } else setDialog(dialogOfButton[id]);
    return true;
  };

  const onMark = useCallback((page: number, marks: Mark[] | null) => setReadMarks(marks ? { page, marks } : null), []);
  const marksA: Marks | undefined = useMemo(() => {
    if (!result && !readMarks) return undefined;
    const marks: Marks = new Map(result?.marksA ?? []);
    if (readMarks) marks.set(readMarks.page, readMarks.marks);
    return marks;
  }, [result, readMarks]);

  const close = () => setDialog(null);
  const goChange = (change: Change) => {
    if (change.a) options.goto(change.a.page);
    if (change.b) options.gotoPartner(change.b.page);
  };
  const addZones = (zones: Ann[]) => {
    close();
    edits.add(...zones);
    notify({ code: "info", message: translate("rdFound", { n: zones.length }) });
  };
  const openFromChecklist = (what: ReadyTarget) => {
    close();
    if (what === "pii") setDialog("pii");
    else if (what === "amounts") setDialog("amounts");
    else options.act(ribbonOfTarget[what]);
  };

  const pageCount = doc.pages.length;
  const element = (
    <>
      {progress && (
        <div className="compare-progress" role="status">
          {translate("cmpReading", { i: progress[0], n: progress[1] })}
        </div>
      )}
      {result && partner && <ComparePanel result={result} nameA={doc.name} nameB={partner.name} onGo={goChange} onClose={() => setResult(null)} />}
      {reading && (
        <ReadAloudBar
          docId={doc.id}
          pageCount={pageCount}
          current={options.current}
          onMark={onMark}
          onClose={() => {
            setReading(false);
            setReadMarks(null);
          }}
        />
      )}
      {dialog === "pii" && <PiiDialog docId={doc.id} pageCount={pageCount} mode={options.redactMode} onAdd={addZones} onClose={close} />}
      {dialog === "amounts" && (
        <AmountsDialog
          docId={doc.id}
          pageCount={pageCount}
          onGoto={(page) => {
            close();
            options.goto(page);
          }}
          onClose={close}
        />
      )}
      {dialog === "deadlines" && <DeadlinesDialog docId={doc.id} name={doc.name} pageCount={pageCount} onClose={close} />}
      {dialog === "envelope" && doc.pages[0] && (
        <EnvelopeDialog
          docId={doc.id}
          page={doc.pages[0]}
          revision={options.revision}
          onPlace={(ann) => {
            close();
            edits.add(ann);
            options.goto(0);
            notify({ code: "info", message: translate("evPlaced") });
          }}
          onClose={close}
        />
      )}
      {dialog === "ready" && <ReadyDialog docId={doc.id} pageCount={pageCount} dirty={edits.pending || doc.modified} locked={doc.locked} onOpen={openFromChecklist} onClose={close} />}
      {dialog === "profile" && (
        <ProfileDialog
          docId={doc.id}
          pageCount={pageCount}
          fields={options.forms}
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
  return { act, busy, reading, marksA, marksB: result?.marksB, element };
}
