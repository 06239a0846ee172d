// The ready-to-send checklist, built when the dialog opens.
import { useEffect, useState } from "react";
import { Info } from "lucide-react";
import { docProps, privacyReport } from "../app/commands";
import { currentLanguage, translate } from "../i18n";
import { formatSize } from "../settings/format";
import { Dialog } from "../shell/Dialog";
import { LevelIcon } from "./AmountsDialog";
import { collectDocumentLines } from "./pageText";
import { readyChecklist, type ReadyItem, type ReadyTarget } from "./ready";
import { ClosingButtons } from "./parts";
import "./checks.css";

export function ReadyDialog(props: { docId: number; pageCount: number; modified: boolean; pending: boolean; locked: boolean; onOpen: (what: ReadyTarget) => void; onClose: () => void }) {
  const { docId, pageCount, modified, pending, locked } = props;
  const [items, setItems] = useState<ReadyItem[] | null>(null);
  useEffect(() => {
    let open = true;
    void (async () => {
      try {
        const [report, props, collected] = await Promise.all([privacyReport(docId).catch(() => null), docProps(docId).catch(() => null), collectDocumentLines(docId, pageCount)]);
        const list = readyChecklist({ modified, pending, locked, report, size: props?.size ?? null, lines: collected.lines, chars: collected.chars }, translate, (bytes) => formatSize(bytes, currentLanguage()));
        if (open) setItems(list);
      } catch (failure) {
        console.error(failure);
        if (open) setItems([{ level: "error", text: translate("rdyFailed") }]);
      }
    })();
    return () => {
      open = false;
    };
  }, [docId, pageCount, modified, pending, locked]);

  const errors = items?.filter((item) => item.level === "error").length ?? 0;
  const warnings = items?.filter((item) => item.level === "warn").length ?? 0;
  return (
    <Dialog title={translate("rdyTitle")} className="check-dialog ready-dialog">
      {items === null ? (
        <p className="muted">{translate("pvWorking")}</p>
      ) : (
        <>
          {errors > 0 ? (
            <p className="check-head warn">{translate("rdyBad", { n: errors })}</p>
          ) : warnings > 0 ? (
            <p className="check-head">{translate("rdyWarn", { n: warnings })}</p>
          ) : (
            <p className="check-head good">{translate("rdyGood")}</p>
          )}
          <ul className="check-list">
            {items.map((item, i) => (
              <li key={i} data-level={item.level}>
                {item.level === "info" ? <Info size={16} className="level-info" aria-hidden /> : <LevelIcon level={item.level} />}
                <span>{item.text}</span>
                {item.action && (
                  <button type="button" data-open={item.action.open} onClick={() => props.onOpen(item.action!.open)}>
                    {item.action.label}
                  </button>
                )}
              </li>
            ))}
          </ul>
        </>
      )}
      <ClosingButtons note={translate("pvLocal")} onClose={props.onClose} />
    </Dialog>
  );
}
