// Small pieces the check dialogs share.
import type { ReactNode } from "react";
import { translate } from "../i18n";

// The set with `item` added, or removed when it was there.
export function toggled<T>(set: ReadonlySet<T>, item: T): Set<T> {
  const next = new Set(set);
  if (!next.delete(item)) next.add(item);
  return next;
}

// A dialog's closing note and its close button, with any further buttons after it.
export function ClosingButtons({ note, onClose, children }: { note?: string; onClose: () => void; children?: ReactNode }) {
  return (
    <>
      {note && <p className="muted small">{note}</p>}
      <div className="dialog-buttons">
        <button type="button" data-cancel="" onClick={onClose}>
          {translate("close")}
        </button>
        {children}
      </div>
    </>
  );
}
