// The protect dialog: a password with its confirmation and strength, and an
// optional owner password. It only gathers them; the document view sends them.
import { useState } from "react";
import { translate } from "../i18n";
import { Dialog } from "../shell/Dialog";
import { maxPasswordUnits, passwordStrength, protectionValid } from "./protect";
import "./privacy.css";

const strengthKeys = ["pwWeak", "pwFair", "pwStrong"] as const;

export function ProtectDialog(props: { onProtect: (user: string, owner: string) => void; onCancel: () => void }) {
  const [password, setPassword] = useState("");
  const [again, setAgain] = useState("");
  const [owner, setOwner] = useState("");
  const [shown, setShown] = useState(false);
  const valid = protectionValid(password, again, owner);
  const type = shown ? "text" : "password";
  const strength = passwordStrength(password);
  return (
    <Dialog title={translate("protect")} className="protect-dialog">
      <form
        onSubmit={(event) => {
          event.preventDefault();
          if (valid) props.onProtect(password, owner);
        }}
      >
        <p>{translate("protectIntro")}</p>
        <label className="field">
          <span>{translate("pwNew")}</span>
          <span className="pw-row">
            <input type={type} name="pwNew" autoFocus autoComplete="new-password" maxLength={maxPasswordUnits} value={password} onChange={(event) => setPassword(event.target.value)} />
            <button type="button" data-pw="show" onClick={() => setShown(!shown)}>
              {translate(shown ? "pwHide" : "pwShow")}
            </button>
          </span>
        </label>
        {password !== "" && (
          <p className={`pw-strength-${strength}`} data-pw="strength">
            {translate(strengthKeys[strength])}
          </p>
        )}
        <label className="field">
          <span>{translate("pwAgain")}</span>
          <input type={type} name="pwAgain" autoComplete="new-password" maxLength={maxPasswordUnits} value={again} onChange={(event) => setAgain(event.target.value)} />
        </label>
        {again !== "" && again !== password && (
          <p className="pw-strength-0" data-pw="mismatch">
            {translate("pwMismatch")}
          </p>
        )}
        <details>
          <summary>{translate("pwOwner")}</summary>
          <p className="muted">{translate("pwOwnerHint")}</p>
          <input type={type} name="pwOwner" aria-label={translate("pwOwner")} autoComplete="new-password" maxLength={maxPasswordUnits} value={owner} onChange={(event) => setOwner(event.target.value)} />
        </details>
        <p className="warn-text">{translate("pwWarn")}</p>
        <div className="dialog-buttons">
          <button type="button" data-cancel="" onClick={props.onCancel}>
            {translate("cancel")}
          </button>
          <button type="submit" className="primary" data-pw="save" disabled={!valid}>
            {translate("protectSave")}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
