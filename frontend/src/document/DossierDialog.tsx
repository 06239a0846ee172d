// The document file dialog: the open document first, then added files, each
// with its title in the table of contents, in the user's order; a cover,
// contents, bookmarks and page numbers; the application assembles the file.
import { useEffect, useState } from "react";
import { dossierAdd, dossierBuild, dossierClear } from "../app/commands";
import type { ListedFile } from "../app/types";
import { currentLanguage, translate } from "../i18n";
import { notifyFailure } from "../messages/messages";
import { announceCreated } from "../messages/created";
import { Dialog } from "../shell/Dialog";
import { OrderButtons } from "../shell/OrderButtons";
import { maxEntryTitle, mergeListed, todayText, type DossierEntry } from "./dossier";

interface Cover {
  title: string;
  subtitle: string;
  author: string;
  date: string;
}

// The files of the document file: the application's list starts afresh with
// the open document; files the user adds are appended.
function useDossierEntries(docId: number) {
  const [entries, setEntries] = useState<DossierEntry[]>([]);
  const merge = (reply: ListedFile[]) => setEntries((current) => mergeListed(current, reply));
  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        await dossierClear();
        const reply = await dossierAdd(docId);
        if (live) merge(reply);
      } catch (failure) {
        notifyFailure(failure);
      }
    })();
    return () => {
      live = false;
    };
  }, [docId]);

  const addFiles = async () => {
    try {
      merge(await dossierAdd(null));
    } catch (failure) {
      notifyFailure(failure);
    }
  };
  return { entries, setEntries, addFiles };
}

export function DossierDialog(props: { docId: number; onClose: () => void }) {
  const { entries, setEntries, addFiles } = useDossierEntries(props.docId);
  const [cover, setCover] = useState<Cover>({ title: "", subtitle: "", author: "", date: todayText(currentLanguage()) });
  const [flags, setFlags] = useState({ toc: true, bookmarks: true, numbers: true });
  const [working, setWorking] = useState(false);

  const build = async () => {
    setWorking(true);
    try {
      const items = entries.map((entry): [number, string] => [entry.id, entry.title]);
      const created = await dossierBuild(items, { ...cover, ...flags, lang: currentLanguage() });
      if (created) {
        announceCreated(created, translate("dsDone"));
        props.onClose();
      }
    } catch (failure) {
      notifyFailure(failure);
    } finally {
      setWorking(false);
    }
  };
  const setTitle = (index: number, title: string) =>
    setEntries((current) => current.map((entry, i) => (i === index ? { ...entry, title } : entry)));

  return (
    <Dialog title={translate("dsTitle")} className="dossier-dialog">
      <form
        onSubmit={(event) => {
          event.preventDefault();
          if (entries.length > 0 && !working) void build();
        }}
      >
        <p className="muted">{translate("dsHint")}</p>
        <ol className="ds-list">
          {entries.map((entry, index) => (
            <li key={entry.id}>
              <input
                aria-label={translate("dsDocTitle")}
                title={entry.name}
                maxLength={maxEntryTitle}
                value={entry.title}
                onChange={(event) => setTitle(index, event.target.value)}
              />
              <OrderButtons index={index} count={entries.length} onChange={setEntries} />
            </li>
          ))}
        </ol>
        <button type="button" className="ds-add" onClick={() => void addFiles()}>
          {translate("dsAdd")}
        </button>
        <CoverFields cover={cover} onChange={setCover} />
        {(["toc", "bookmarks", "numbers"] as const).map((flag) => (
          <label key={flag} className="choice">
            <input type="checkbox" name={`ds-${flag}`} checked={flags[flag]} onChange={(event) => setFlags({ ...flags, [flag]: event.target.checked })} />
            {translate(flag === "toc" ? "dsToc" : flag === "bookmarks" ? "dsBookmarks" : "numbers")}
          </label>
        ))}
        <p className="muted">{translate("dsSavedOnly")}</p>
        <div className="dialog-buttons">
          <button type="button" data-cancel="" onClick={props.onClose}>
            {translate("cancel")}
          </button>
          <button type="submit" className="primary" disabled={entries.length === 0 || working}>
            {translate(working ? "working" : "dsBuild")}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

function CoverFields({ cover, onChange }: { cover: Cover; onChange: (cover: Cover) => void }) {
  return (
    <fieldset className="ds-cover">
      <legend>{translate("dsCover")}</legend>
      <input name="ds-title" maxLength={200} placeholder={translate("dsCoverTitle")} value={cover.title} onChange={(event) => onChange({ ...cover, title: event.target.value })} />
      <input name="ds-subtitle" maxLength={300} placeholder={translate("dsCoverSub")} value={cover.subtitle} onChange={(event) => onChange({ ...cover, subtitle: event.target.value })} />
      <input name="ds-author" maxLength={200} placeholder={translate("dsCoverAuthor")} value={cover.author} onChange={(event) => onChange({ ...cover, author: event.target.value })} />
      <label className="field">
        <span>{translate("date")}</span>
        <input name="ds-date" maxLength={60} value={cover.date} onChange={(event) => onChange({ ...cover, date: event.target.value })} />
      </label>
      <p className="muted">{translate("dsCoverHint")}</p>
    </fieldset>
  );
}
