// The shell's own questions: password, closing a tab, quitting, new PDF.
import { useState } from "react";
import { translate } from "../i18n";
import type { NewPdfRequest } from "../app/types";
import { Dialog } from "./Dialog";
import { defaultPaper, pageCountInput, validPageCount } from "./newPdf";

export function PasswordDialog(props: { title: string; name?: string; onSubmit: (password: string) => void; onCancel: () => void }) {
  const [password, setPassword] = useState("");
  return (
    <Dialog title={props.title} className="password-dialog">
      {props.name !== undefined && <p className="password-file">{props.name}</p>}
      <form
        onSubmit={(event) => {
          event.preventDefault();
          props.onSubmit(password);
        }}
      >
        <label className="field">
          <span>{translate("pw")}</span>
          <input
            type="password"
            name="pw"
            autoFocus
            autoComplete="off"
            value={password}
            onChange={(event) => setPassword(event.target.value)}
          />
        </label>
        <div className="dialog-buttons">
          <button type="button" data-cancel="" onClick={props.onCancel}>
            {translate("cancel")}
          </button>
          <button type="submit" className="primary">
            {translate("unlock")}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

// Don't save, Cancel, and the save action, as both unsaved-document questions offer them.
function SaveChoices(props: { save: "saveFile" | "saveAll"; onSave: () => void; onDiscard: () => void; onCancel: () => void }) {
  return (
    <div className="dialog-buttons">
      <button type="button" className="danger-text" onClick={props.onDiscard}>
        {translate("dontSave")}
      </button>
      <button type="button" data-cancel="" onClick={props.onCancel}>
        {translate("cancel")}
      </button>
      <button type="button" className="primary" autoFocus onClick={props.onSave}>
        {translate(props.save)}
      </button>
    </div>
  );
}

export function CloseDialog(props: { name: string; onSave: () => void; onDiscard: () => void; onCancel: () => void }) {
  return (
    <Dialog alert title={translate("closeAsk", { name: props.name })} className="close-dialog">
      <p>{translate("closeM")}</p>
      <SaveChoices save="saveFile" onSave={props.onSave} onDiscard={props.onDiscard} onCancel={props.onCancel} />
    </Dialog>
  );
}

export function QuitDialog(props: { names: string[]; onSave: () => void; onDiscard: () => void; onCancel: () => void }) {
  return (
    <Dialog alert title={translate("quitAsk")} className="quit-dialog">
      <p>{translate("quitM", { n: props.names.length })}</p>
      <ul className="quit-list">
        {props.names.map((name, index) => (
          <li key={index}>{name}</li>
        ))}
      </ul>
      <SaveChoices save="saveAll" onSave={props.onSave} onDiscard={props.onDiscard} onCancel={props.onCancel} />
    </Dialog>
  );
}

// The ISO sizes are named alike in every language; the US ones are not.
const paperFormats: { value: NewPdfRequest["format"]; label: () => string }[] = [
  { value: "a4", label: () => "A4" },
  { value: "a5", label: () => "A5" },
  { value: "a3", label: () => "A3" },
  { value: "letter", label: () => translate("paperLetter") },
  { value: "legal", label: () => translate("paperLegal") },
];

export function NewPdfDialog(props: { onCreate: (request: NewPdfRequest) => void; onCancel: () => void }) {
  const [format, setFormat] = useState(() => defaultPaper(navigator.language ?? ""));
  const [landscape, setLandscape] = useState(false);
  const [pages, setPages] = useState("1");
  const count = validPageCount(pages);
  return (
    <Dialog title={translate("newPdfT")} className="new-pdf-dialog">
      <form
        onSubmit={(event) => {
          event.preventDefault();
          if (count !== null) props.onCreate({ format, landscape, pages: count });
        }}
      >
        <label className="field">
          <span>{translate("paper")}</span>
          <select value={format} autoFocus onChange={(event) => setFormat(event.target.value as NewPdfRequest["format"])}>
            {paperFormats.map((paper) => (
              <option key={paper.value} value={paper.value}>
                {paper.label()}
              </option>
            ))}
          </select>
        </label>
        <div className="field">
          <span>{translate("orientation")}</span>
          <div className="segmented">
            <button type="button" aria-pressed={!landscape} onClick={() => setLandscape(false)}>
              {translate("portrait")}
            </button>
            <button type="button" aria-pressed={landscape} onClick={() => setLandscape(true)}>
              {translate("landscape")}
            </button>
          </div>
        </div>
        <label className="field">
          <span>{translate("pageCount")}</span>
          <input inputMode="numeric" value={pages} onChange={(event) => setPages(pageCountInput(event.target.value))} />
        </label>
        <div className="dialog-buttons">
          <button type="button" data-cancel="" onClick={props.onCancel}>
            {translate("cancel")}
          </button>
          <button type="submit" className="primary" disabled={count === null}>
            {translate("create")}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
