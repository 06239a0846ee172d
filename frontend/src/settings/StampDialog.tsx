// Creates one of the user's own stamps: a short text and a tone.
import { useState } from "react";
import { translate, type Key } from "../i18n";
import { Dialog } from "../shell/Dialog";
import type { CustomStamp } from "./storage";

const tones: readonly { value: string; key: Key }[] = [
  { value: "ok", key: "st_approved" },
  { value: "no", key: "st_rejected" },
  { value: "info", key: "st_draft" },
];

export function StampDialog(props: { onUse: (stamp: CustomStamp) => void; onCancel: () => void }) {
  const [text, setText] = useState("");
  const [tone, setTone] = useState("ok");
  const trimmed = text.trim();
  return (
    <Dialog title={translate("newStamp")} className="stamp-dialog">
      <form
        onSubmit={(event) => {
          event.preventDefault();
          if (trimmed) props.onUse({ text: trimmed, tone });
        }}
      >
        <label className="field">
          <span>{translate("st")}</span>
          <input autoFocus maxLength={24} placeholder="OK {date}" value={text} onChange={(event) => setText(event.target.value)} />
        </label>
        <label className="field">
          <span>{translate("st")}</span>
          <select value={tone} onChange={(event) => setTone(event.target.value)}>
            {tones.map((entry) => (
              <option key={entry.value} value={entry.value}>
                {translate(entry.key)}
              </option>
            ))}
          </select>
        </label>
        <div className="dialog-buttons">
          <button type="button" data-cancel="" onClick={props.onCancel}>
            {translate("cancel")}
          </button>
          <button type="submit" className="primary" disabled={!trimmed}>
            {translate("use")}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
