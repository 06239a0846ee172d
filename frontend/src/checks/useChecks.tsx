// The checks of a document view: compare with the partner, read aloud, and
// the dialogs of the check and fill tabs. The view hands over the ribbon
// ids; this answers with the pages' marks and what to draw above the view.
import { useCallback, useMemo, useState } from "react";
import type { DocSummary, Existing, FormField } from "../app/types";
import { translate } from "../i18n";
import { notify, notifyFailure } from "../messages/messages";
import type { PendingEditsApi } from "../edits/editsApi";
import { CheckDialogs, type CheckDialog } from "./CheckDialogs";
import { compareDocuments, withReadMarks, type Change, type Comparison, type Mark } from "./compare";
import { ComparePanel } from "./ComparePanel";
import { ReadAloudBar } from "./ReadAloudBar";

// Ribbon ids and the dialog each opens.
const dialogOfButton: Record<string, CheckDialog> = { piiBtn: "pii", amBtn: "amounts", dlBtn: "deadlines", evBtn: "envelope", rdyBtn: "ready", pfBtn: "profile" };
const checkButtons: ReadonlySet<string> = new Set([...Object.keys(dialogOfButton), "cmpBtn", "ttsBtn"]);

export interface ChecksOptions {
  doc: DocSummary;
  revision: number;
  current: number;
  partner: DocSummary | null;
  choosePartner: () => Promise<DocSummary | null>;
  edits: PendingEditsApi;
  existing: readonly Existing[];
  forms: readonly FormField[];
  redactMode: string;
  goto: (page: number) => void;
  gotoPartner: (page: number) => void;
  // Another part of the view, by its ribbon id.
  act: (id: string) => void;
}

// The comparison with the partner (one is chosen first when none is open),
// with the pages read so far while it runs. A result holds only for the
// partner it was made with: a new partner, or none, ends it. (It is not
// cleared when the partner changes: a partner chosen for this comparison
// may be shown after the comparison has ended, which would clear its result.)
function useComparison(doc: DocSummary, partner: DocSummary | null, choosePartner: () => Promise<DocSummary | null>) {
  const [made, setMade] = useState<{ partnerId: number; comparison: Comparison } | null>(null);
  const [progress, setProgress] = useState<[number, number] | null>(null);

  const compare = async () => {
    setMade(null);
    let other = partner;
    if (!other) {
      notify({ code: "info", message: translate("cmpPick") });
      other = await choosePartner();
      if (!other) return;
    }
    const partnerId = other.id;
    setProgress([0, 1]);
    try {
      const comparison = await compareDocuments({ id: doc.id, pages: doc.pages.length }, { id: other.id, pages: other.pages.length }, (i, n) => setProgress([i, n]));
      setMade({ partnerId, comparison });
    } catch (failure) {
      notifyFailure(failure);
    } finally {
      setProgress(null);
    }
  };
  const result = made && partner && made.partnerId === partner.id ? made.comparison : null;
  return { result, progress, compare, end: () => setMade(null) };
}

// Reading aloud, on or off, and the sentence it marks on its page.
function useReadAloud() {
  const [reading, setReading] = useState(false);
  const [readMarks, setReadMarks] = useState<{ page: number; marks: Mark[] } | null>(null);
  const onMark = useCallback((page: number, marks: Mark[] | null) => setReadMarks(marks ? { page, marks } : null), []);
  const turn = (on: boolean) => {
    setReading(on);
    setReadMarks(null);
  };
  return { reading, readMarks, onMark, turn };
}

export function useChecks(options: ChecksOptions) {
  const { doc, partner } = options;
  const [dialog, setDialog] = useState<CheckDialog | null>(null);
  const { result, progress, compare, end } = useComparison(doc, partner, options.choosePartner);
  const { reading, readMarks, onMark, turn } = useReadAloud();
  const busy = progress !== null;
  const marksA = useMemo(() => withReadMarks(result, readMarks), [result, readMarks]);

  // True when the id is one of the checks.
  const act = (id: string): boolean => {
    if (!checkButtons.has(id)) return false;
    if (id === "cmpBtn") {
      if (!busy) void compare();
    } else if (id === "ttsBtn") turn(!reading);
    else setDialog(dialogOfButton[id]);
    return true;
  };

  // The differences are read side by side: closing them closes both.
  const endComparison = () => {
    end();
    if (partner) options.act("split");
  };

  const goChange = (change: Change) => {
    if (change.a) options.goto(change.a.page);
    if (change.b) options.gotoPartner(change.b.page);
  };

  const element = (
    <>
      {progress && (
        <div className="compare-progress" role="status">
          {translate("cmpReading", { i: progress[0], n: progress[1] })}
        </div>
      )}
      {result && partner && <ComparePanel result={result} nameA={doc.name} nameB={partner.name} onGo={goChange} onClose={endComparison} />}
      {reading && <ReadAloudBar docId={doc.id} pageCount={doc.pages.length} current={options.current} onMark={onMark} onClose={() => turn(false)} />}
      <CheckDialogs
        dialog={dialog}
        setDialog={setDialog}
        doc={doc}
        revision={options.revision}
        edits={options.edits}
        existing={options.existing}
        forms={options.forms}
        redactMode={options.redactMode}
        goto={options.goto}
        act={options.act}
      />
    </>
  );
  return { act, busy, reading, marksA, marksB: result?.marksB, element };
}
