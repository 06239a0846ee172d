// The help panel along the right edge: a searchable guide in the interface's
// language and the table of keyboard shortcuts.
import { useEffect, useMemo, useState } from "react";
import { CircleQuestionMark, X } from "lucide-react";
import { storeInstall } from "../app/commands";
import { translate, useLanguage } from "../i18n";
import { dialogOpen } from "../shell/dialogRules";
import { helpFor, splitItem } from "./content";
import { helpView } from "./search";

// Asked once per run, the first time the panel shows; a failure counts as no.
let storeAnswer: Promise<boolean> | null = null;
function askStoreInstall(): Promise<boolean> {
  storeAnswer ??= storeInstall().then(
    (answer) => answer === true,
    () => false,
  );
  return storeAnswer;
}

function HelpItem(props: { item: string }) {
  const { lead, text } = splitItem(props.item);
  return (
    <li>
      {lead !== null && (
        <>
          <strong>{lead}</strong>
          {" — "}
        </>
      )}
      {text}
    </li>
  );
}

// The answer about the store, once it is known.
function useStoreInstall() {
  const [store, setStore] = useState(false);
  useEffect(() => {
    let live = true;
    void askStoreInstall().then((answer) => {
      if (live) setStore(answer);
    });
    return () => {
      live = false;
    };
  }, []);
  return store;
}

// Escape closes the panel, unless a dialog or another handler takes it.
function useEscapeCloses(onClose: () => void) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented || dialogOpen()) return;
      event.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);
}

const scrollTo = (id: string) => document.getElementById(id)?.scrollIntoView({ behavior: "smooth", block: "start" });

export function HelpPanel(props: { onClose: () => void }) {
  const lang = useLanguage();
  const [query, setQuery] = useState("");
  const platform = typeof navigator !== "undefined" ? navigator.platform : "";
  const { onClose } = props;
  const store = useStoreInstall();
  useEscapeCloses(onClose);

  const content = useMemo(() => helpFor(lang, store, platform), [lang, store, platform]);
  const view = helpView(content, query, platform);

  return (
    <aside className="help-panel" aria-label={translate("help")}>
      <header className="panel-header">
        <h2>
          <CircleQuestionMark size={18} aria-hidden="true" />
          {translate("help")}
        </h2>
        <button type="button" className="icon-button" aria-label={translate("close")} title={`${translate("close")} (Esc)`} onClick={onClose}>
          <X size={16} aria-hidden="true" />
        </button>
      </header>
      <input
        type="search"
        className="help-search"
        autoFocus
        maxLength={80}
        value={query}
        placeholder={translate("helpSearch")}
        aria-label={translate("helpSearch")}
        onChange={(event) => setQuery(event.target.value)}
      />
      <div className="help-body">
        {view.browsing && (
          <>
            <p className="help-intro">{content.intro}</p>
            <nav className="help-chips" aria-label={translate("outline")}>
              {content.sections.map((section) => (
                <button key={section.id} type="button" className="chip" data-help-chip={section.id} onClick={() => scrollTo(`help-${section.id}`)}>
                  {section.title}
                </button>
              ))}
              <button type="button" className="chip" data-help-chip="keys" onClick={() => scrollTo("help-keys")}>
                {content.keysTitle}
              </button>
            </nav>
          </>
        )}
        {view.sections.map((section) => (
          <section key={section.id} id={`help-${section.id}`} className="help-section">
            <h3>{section.title}</h3>
            <ul>
              {section.items.map((item) => (
                <HelpItem key={item} item={item} />
              ))}
            </ul>
          </section>
        ))}
        {view.keyRows.length > 0 && <KeysTable title={content.keysTitle} rows={view.keyRows} />}
        {view.sections.length === 0 && view.keyRows.length === 0 && <p className="help-none">{translate("helpNone")}</p>}
        <p className="help-contact muted small">{content.contact}</p>
      </div>
    </aside>
  );
}

function KeysTable({ title, rows }: { title: string; rows: readonly { keys: string; meaning: string }[] }) {
  return (
    <section id="help-keys" className="help-section">
      <h3>{title}</h3>
      <table className="help-keys">
        <tbody>
          {rows.map((row) => (
            <tr key={row.keys}>
              <td>
                <kbd className="keycap">{row.keys}</kbd>
              </td>
              <td>{row.meaning}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}
