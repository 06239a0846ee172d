// The shell around the documents: rail, tabs, home screen, one view per open
// document, the message slot and the shell's dialogs. It opens and closes
// documents and asks about unsaved changes before a tab or the window closes.
import { useCallback, useEffect, useRef, useState } from "react";
import { closePdf, forgetRecent, lastCrash, newPdf, openPdf, recentFiles, takeLaunchFiles } from "./app/commands";
import type { DocSummary, ErrorPayload, NewPdfRequest, RecentEntry } from "./app/types";
import { appVersion, destroyWindow, onCloseRequested, setWindowTitle } from "./app/window";
import { DocView } from "./doc/DocView";
import { HelpPanel } from "./help/HelpPanel";
import { currentLanguage, useLanguage } from "./i18n";
import { listen } from "./ipc";
import {
  closesDocument,
  droppedClosure,
  errorText,
  installReporter,
  invokeForDone,
  messageLifetime,
  nextMessage,
  normalizeError,
  type ErrorRecord,
  type Message,
} from "./messages/messages";
import { draftKey } from "./settings/format";
import { parseUpdateCheck, readStored, removeStored, writeStored, type ThemeChoice } from "./settings/storage";
import { applyTheme, effectiveTheme, storedTheme, storeTheme } from "./settings/theme";
import { dialogOpen, installDialogRules } from "./shell/dialogRules";
import { CloseDialog, NewPdfDialog, PasswordDialog, QuitDialog } from "./shell/dialogs";
import { DropOverlay, HomeScreen } from "./shell/HomeScreen";
import { shortcutFor } from "./shell/keys";
import { MessageView } from "./shell/MessageView";
import { Rail } from "./shell/Rail";
import { SettingsMenu } from "./shell/SettingsMenu";
import { TabBar } from "./shell/TabBar";
import { activeAfterClose, cycleTab, windowTitle, withDirty, withDocument, withSummary, type OpenDoc } from "./shell/tabs";

interface OpenRequest {
  password?: string;
  retry?: boolean;
  found?: number;
  recent?: number;
  page?: number;
}

const passwordCodes = new Set(["password_required", "bad_password"]);

function prefersDarkQuery(): MediaQueryList | null {
  return typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: dark)") : null;
}

// The launch files are taken once per page, even when effects run twice.
let launchFilesTaken = false;

export default function App() {
  useLanguage();
  const [docs, setDocs] = useState<OpenDoc[]>([]);
  const [active, setActive] = useState<number | null>(null);
  const [homeRequested, setHomeRequested] = useState(false);
  const [dirty, setDirty] = useState<number[]>([]);
  const [opening, setOpening] = useState(false);
  const [passwordTitle, setPasswordTitle] = useState<string | null>(null);
  const [recents, setRecents] = useState<RecentEntry[]>([]);
  const [helpOpen, setHelpOpen] = useState(false);
  const [newPdfOpen, setNewPdfOpen] = useState(false);
  const [closeQuestion, setCloseQuestion] = useState<number | null>(null);
  const [quitQuestion, setQuitQuestion] = useState(false);
  const [savingAll, setSavingAll] = useState(false);
  const [dragHover, setDragHover] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const [version, setVersion] = useState("");
  const [themeChoice, setThemeChoice] = useState<ThemeChoice>(() => storedTheme());
  const [prefersDark, setPrefersDark] = useState(() => prefersDarkQuery()?.matches ?? false);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [updateCheck, setUpdateCheck] = useState(() => parseUpdateCheck(readStored("updateCheck")));

  // Window listeners read the latest state through these.
  const docsRef = useRef(docs);
  const activeRef = useRef(active);
  const dirtyRef = useRef(dirty);
  docsRef.current = docs;
  activeRef.current = active;
  dirtyRef.current = dirty;

  const homeVisible = docs.length === 0 || homeRequested;

  const report = useCallback((next: Message) => {
    const dropped = droppedClosure(messageRef.current, next);
    if (dropped !== null) window.dispatchEvent(new CustomEvent("doc-crashed", { detail: dropped }));
    setMessage((current) => nextMessage(current, next));
  }, []);

  const refreshRecents = useCallback(() => {
    recentFiles()
      .then((list) => setRecents(Array.isArray(list) ? list : []))
      .catch(() => undefined);
  }, []);

  const opened = useCallback(
    (doc: OpenDoc) => {
      // The refs change at once: a launch result's errors may name this document.
      docsRef.current = withDocument(docsRef.current, doc);
      activeRef.current = doc.id;
      setDocs(docsRef.current);
      setActive(doc.id);
      setPasswordTitle(null);
      refreshRecents();
    },
    [refreshRecents],
  );

  const openFailure = useCallback(
    (error: ErrorRecord) => {
      if (error.code === "already_open" && typeof error.doc === "number") {
        const id = error.doc;
        if (docsRef.current.some((doc) => doc.id === id)) {
          activeRef.current = id;
          setActive(id);
        }
        return;
      }
      report({ error });
    },
    [report],
  );

  const openFlow = useCallback(
    async (request: OpenRequest = {}) => {
      setOpening(true);
      try {
        const doc = await openPdf({
          password: request.password ?? null,
          retry: request.retry ?? false,
          found: request.found ?? null,
          recent: request.recent ?? null,
        });
        if (doc) opened(request.page === undefined ? doc : { ...doc, page: request.page });
      } catch (failure) {
        const error = normalizeError(failure);
        if (passwordCodes.has(error.code)) setPasswordTitle(errorText(error.code));
        else openFailure(error);
      } finally {
        setOpening(false);
      }
    },
    [opened, openFailure],
  );

  const createPdf = useCallback(
    async (request: NewPdfRequest) => {
      setNewPdfOpen(false);
      setOpening(true);
      try {
        const doc = await newPdf(request);
        if (doc) opened(doc);
      } catch (failure) {
        report({ error: normalizeError(failure) });
      } finally {
        setOpening(false);
      }
    },
    [opened, report],
  );

  const closeNow = useCallback((id: number) => {
    setDirty((current) => withDirty(current, id, false));
    setMessage((current) => (current && current.docId === id && current.action ? null : current));
    closePdf(id).catch(() => undefined);
    activeRef.current = activeAfterClose(docsRef.current, id, activeRef.current);
    docsRef.current = docsRef.current.filter((doc) => doc.id !== id);
    setActive(activeRef.current);
    setDocs(docsRef.current);
  }, []);

  const requestClose = useCallback(
    (id: number) => {
      if (dirtyRef.current.includes(id)) setCloseQuestion(id);
      else closeNow(id);
    },
    [closeNow],
  );

  const removeDrafts = useCallback(() => {
    for (const doc of docsRef.current) removeStored(draftKey(doc));
  }, []);

  const messageRef = useRef(message);
  messageRef.current = message;
  // Closing the dialog of a failed engine also closes that document's view.
  const closeMessage = useCallback(() => {
    const current = messageRef.current;
    if (current && closesDocument(current.error)) {
      const id = current.docId;
      if (id !== undefined) window.dispatchEvent(new CustomEvent("doc-crashed", { detail: id }));
    }
    setMessage(null);
  }, []);

  // Start.
  useEffect(() => {
    installReporter(report);
    const stopRules = installDialogRules();
    const onRejection = (event: PromiseRejectionEvent) =>
      report({ error: { code: "internal", message: "" }, details: String(event.reason) });
    window.addEventListener("unhandledrejection", onRejection);
    lastCrash()
      .then((text) => {
        if (typeof text === "string" && text !== "") report({ error: { code: "crash_prev", message: "" }, details: text });
      })
      .catch(() => undefined);
    refreshRecents();
    const stops = [
      listen("pdf-opened", (doc) => opened(doc as DocSummary)),
      listen("pdf-error", (error) => openFailure(normalizeError(error as ErrorPayload))),
      listen("drag-hover", (hover) => setDragHover(hover === true)),
    ];
    if (!launchFilesTaken) {
      launchFilesTaken = true;
      takeLaunchFiles()
        .then((result) => {
          for (const doc of result?.docs ?? []) opened(doc);
          for (const error of result?.errors ?? []) openFailure(normalizeError(error));
        })
        .catch((failure) => report({ error: normalizeError(failure) }));
    }
    const onContextMenu = (event: MouseEvent) => {
      const target = event.target as HTMLElement | null;
      if (target?.closest("input, textarea, [contenteditable=''], [contenteditable='true']")) return;
      event.preventDefault();
    };
    document.addEventListener("contextmenu", onContextMenu);
    setVersion(appVersion());
    const stopClose = onCloseRequested(() => {
      if (dirtyRef.current.length === 0) destroyWindow();
      else setQuitQuestion(true);
    });
    return () => {
      installReporter(null);
      stopRules();
      window.removeEventListener("unhandledrejection", onRejection);
      for (const stop of stops) stop();
      document.removeEventListener("contextmenu", onContextMenu);
      stopClose();
    };
  }, [report, refreshRecents, opened, openFailure]);

  // Keyboard shortcuts of the whole window.
  const shortcuts = useRef({ openFlow, requestClose, setNewPdfOpen, setHelpOpen });
  shortcuts.current = { openFlow, requestClose, setNewPdfOpen, setHelpOpen };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = shortcutFor(event, {
        dialogOpen: dialogOpen(),
        documentCount: docsRef.current.length,
        hasActive: activeRef.current !== null,
      });
      if (!action) return;
      event.preventDefault();
      const run = shortcuts.current;
      switch (action.kind) {
        case "help":
          run.setHelpOpen((open) => !open);
          break;
        case "cycle":
          setActive(cycleTab(docsRef.current, activeRef.current, action.backwards));
          break;
        case "open":
          void run.openFlow();
          break;
        case "new":
          run.setNewPdfOpen(true);
          break;
        case "close":
          if (activeRef.current !== null) run.requestClose(activeRef.current);
          break;
        case "block-print":
          break;
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // Home is requested only until another document becomes active.
  useEffect(() => setHomeRequested(false), [active]);

  // The toast's time to live; a new message restarts it.
  useEffect(() => {
    if (!message) return;
    const lifetime = messageLifetime(message);
    if (lifetime === null) return;
    const timer = window.setTimeout(() => setMessage((current) => (current === message ? null : current)), lifetime);
    return () => window.clearTimeout(timer);
  }, [message]);

  const activeName = docs.find((doc) => doc.id === active)?.name ?? null;
  useEffect(() => setWindowTitle(windowTitle(activeName)), [activeName]);

  // Theme in effect, following the platform while "auto" is chosen.
  useEffect(() => {
    const query = prefersDarkQuery();
    if (!query) return;
    const onChange = () => setPrefersDark(query.matches);
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, []);
  useEffect(() => applyTheme(effectiveTheme(themeChoice, prefersDark)), [themeChoice, prefersDark]);

  // Saving everything before quitting: one dirty document after the other.
  useEffect(() => {
    if (!savingAll) return;
    if (dirty.length === 0) {
      removeDrafts();
      destroyWindow();
      return;
    }
    const id = dirty[0];
    setActive(id);
    setHomeRequested(false);
    const timer = window.setTimeout(() => window.dispatchEvent(new CustomEvent("doc-save-close", { detail: id })), 80);
    return () => window.clearTimeout(timer);
  }, [savingAll, dirty, removeDrafts]);
  useEffect(() => {
    const onFailed = () => setSavingAll(false);
    window.addEventListener("doc-save-failed", onFailed);
    return () => window.removeEventListener("doc-save-failed", onFailed);
  }, []);

  const chooseTheme = useCallback((choice: ThemeChoice) => {
    storeTheme(choice);
    setThemeChoice(choice);
  }, []);

  const changeUpdateCheck = useCallback((on: boolean) => {
    const value = on ? "on" : "off";
    writeStored("updateCheck", value);
    setUpdateCheck(value);
  }, []);

  const closeSettings = useCallback(() => setSettingsOpen(false), []);
  const closeQuestionDoc = docs.find((doc) => doc.id === closeQuestion);

  return (
    <div className="app">
      <Rail
        homeVisible={homeVisible}
        hasDocuments={docs.length > 0}
        opening={opening}
        helpOpen={helpOpen}
        settingsOpen={settingsOpen}
        onHome={() => setHomeRequested(true)}
        onDocuments={() => setHomeRequested(false)}
        onOpen={() => void openFlow()}
        onNew={() => setNewPdfOpen(true)}
        onHelp={() => setHelpOpen((open) => !open)}
        onSettings={() => setSettingsOpen((open) => !open)}
      />
      <div className="main">
        {docs.length > 0 && (
          <TabBar
            docs={docs}
            active={active}
            homeVisible={homeVisible}
            dirty={dirty}
            onActivate={(id) => {
              setActive(id);
              setHomeRequested(false);
            }}
            onClose={requestClose}
            onOpen={() => void openFlow()}
          />
        )}
        <div className="workspace">
          {homeVisible && (
            <HomeScreen
              recents={recents}
              opening={opening}
              onOpen={() => void openFlow()}
              onOpenRecent={(idx) => void openFlow({ recent: idx })}
              onForgetRecent={(idx) => {
                forgetRecent(idx)
                  .catch(() => undefined)
                  .finally(refreshRecents);
              }}
              onNew={() => setNewPdfOpen(true)}
              onConvert={() => void invokeForDone("convert_file", { docId: null, kind: "pdf", lang: currentLanguage() })}
              onHelp={() => setHelpOpen(true)}
            />
          )}
          {docs.map((doc) => (
            <DocView
              key={doc.id}
              doc={doc}
              displayed={doc.id === active && !homeVisible}
              onClose={() => closeNow(doc.id)}
              onOpen={() => void openFlow()}
              onNew={() => setNewPdfOpen(true)}
              onOpenFound={(found, page) => void openFlow({ found, page })}
              onDirty={(flag) => setDirty((current) => withDirty(current, doc.id, flag))}
              onSummary={(summary) => {
                docsRef.current = withSummary(docsRef.current, summary);
                setDocs(docsRef.current);
              }}
            />
          ))}
        </div>
      </div>
      {helpOpen && <HelpPanel onClose={() => setHelpOpen(false)} />}
      {settingsOpen && (
        <SettingsMenu
          theme={themeChoice}
          onTheme={chooseTheme}
          updateCheck={updateCheck}
          onUpdateCheck={changeUpdateCheck}
          version={version}
          onClose={closeSettings}
        />
      )}
      {message && <MessageView message={message} activeDoc={active} onClose={closeMessage} />}
      {passwordTitle !== null && (
        <PasswordDialog
          title={passwordTitle}
          onSubmit={(password) => void openFlow({ retry: true, password })}
          onCancel={() => setPasswordTitle(null)}
        />
      )}
      {newPdfOpen && <NewPdfDialog onCreate={(request) => void createPdf(request)} onCancel={() => setNewPdfOpen(false)} />}
      {closeQuestionDoc && (
        <CloseDialog
          name={closeQuestionDoc.name}
          onSave={() => {
            setCloseQuestion(null);
            window.dispatchEvent(new CustomEvent("doc-save-close", { detail: closeQuestionDoc.id }));
          }}
          onDiscard={() => {
            setCloseQuestion(null);
            closeNow(closeQuestionDoc.id);
          }}
          onCancel={() => setCloseQuestion(null)}
        />
      )}
      {quitQuestion && (
        <QuitDialog
          names={docs.filter((doc) => dirty.includes(doc.id)).map((doc) => doc.name)}
          onSave={() => {
            setQuitQuestion(false);
            setSavingAll(true);
          }}
          onDiscard={() => {
            removeDrafts();
            destroyWindow();
          }}
          onCancel={() => setQuitQuestion(false)}
        />
      )}
      {dragHover && <DropOverlay />}
    </div>
  );
}
