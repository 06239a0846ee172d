// The deadlines of a document, ticked and saved as a calendar file.
import { useEffect, useState } from "react";
import { saveIcs } from "../app/commands";
import { currentLanguage, translate } from "../i18n";
import { notify, notifyFailure } from "../messages/messages";
import { Dialog } from "../shell/Dialog";
import { swissDate } from "./dates";
import { buildIcs, findDeadlines, type Deadline } from "./deadlines";
import { collectDocumentLines } from "./pageText";
import { ClosingButtons, toggled } from "./parts";
import "./checks.css";

const locales: Record<string, string> = { fr: "fr-CH", de: "de-CH", it: "it-CH", en: "en-GB", es: "es-ES", pt: "pt-PT" };

// At noon local time, so that no time zone moves it to another day.
export function deadlineDateText(iso: string, lang: string): string {
  const [y, m, d] = iso.split("-").map(Number);
  return new Intl.DateTimeFormat(locales[lang] ?? "fr-CH", { weekday: "short", day: "numeric", month: "long", year: "numeric" }).format(new Date(y, m - 1, d, 12));
}

const localToday = () => {
  const now = new Date();
  return `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, "0")}-${String(now.getDate()).padStart(2, "0")}`;
};

export const reminderChoices: readonly number[] = [0, 1, 3, 7, 14];

export function DeadlinesDialog(props: { docId: number; name: string; pageCount: number; onClose: () => void }) {
  const { docId, pageCount, name } = props;
  const [found, setFound] = useState<Deadline[] | null>(null);
  const [unticked, setUnticked] = useState<ReadonlySet<number>>(new Set());
  const [prefix, setPrefix] = useState(() => name.replace(/\.pdf$/i, "").slice(0, 60));
  const [remind, setRemind] = useState(3);
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    let open = true;
    void collectDocumentLines(docId, pageCount).then(({ lines }) => open && setFound(findDeadlines(lines)));
    return () => {
      open = false;
    };
  }, [docId, pageCount]);

  const chosen = (found ?? []).filter((_, i) => !unticked.has(i));
  const today = localToday();
  const save = async () => {
    const head = prefix.trim();
    const events = chosen.map((d) => ({
      date: d.date,
      title: head !== "" ? `${head} — ${d.label}` : d.label,
      description: `${d.context}\n${translate("pageN", { n: d.page + 1 })} · ${name}`,
    }));
    setSaving(true);
    try {
      if (await saveIcs(prefix.trim() === "" ? translate("fn_deadlines") : prefix, buildIcs(events, remind, new Date(), currentLanguage()))) {
        notify({ code: "info", message: translate("dlSaved", { n: events.length }) });
        props.onClose();
      }
    } catch (failure) {
      notifyFailure(failure);
    } finally {
      setSaving(false);
    }
  };

  let body: React.ReactNode;
  if (found === null) body = <p className="muted">{translate("working")}</p>;
  else if (found.length === 0) body = <p>{translate("dlNone")}</p>;
  else
    body = (
      <>
        <ul className="check-list deadline-list">
          {found.map((d, i) => {
            const past = d.date < today;
            return (
              <li key={i} data-date={d.date}>
                <label>
                  <input
                    type="checkbox"
                    checked={!unticked.has(i)}
                    onChange={() => setUnticked(toggled(unticked, i))}
                  />
                  <b className={past ? "muted" : undefined}>{deadlineDateText(d.date, currentLanguage())}</b>
                  <span>
                    {d.label}
                    {d.relative !== undefined && d.from !== undefined && ` (${translate("dlRelative", { n: d.relative, date: swissDate(d.from) })})`}
                  </span>
                  {past && <span className="check-tag">{translate("dlPast")}</span>}
                </label>
              </li>
            );
          })}
        </ul>
        <div className="check-form">
          <label className="field">
            <span>{translate("dlPrefix")}</span>
            <input maxLength={60} value={prefix} onChange={(event) => setPrefix(event.target.value)} />
          </label>
          <label className="field">
            <span>{translate("dlRemind")}</span>
            <select value={remind} onChange={(event) => setRemind(Number(event.target.value))}>
              {reminderChoices.map((days) => (
                <option key={days} value={days}>
                  {days === 0 ? translate("dlNoRemind") : translate("dlDays", { n: days })}
                </option>
              ))}
            </select>
          </label>
        </div>
      </>
    );
  return (
    <Dialog title={translate("dlTitle")} className="check-dialog deadlines-dialog">
      {body}
      <ClosingButtons note={found && found.length > 0 ? translate("dlNote") : undefined} onClose={props.onClose}>
        {found !== null && found.length > 0 && (
          <button type="button" className="primary" disabled={chosen.length === 0 || saving} onClick={() => void save()}>
            {translate("dlSave", { n: chosen.length })}
          </button>
        )}
      </ClosingButtons>
    </Dialog>
  );
}
