// The shell around the documents: rail, tabs, home screen, one view per open
// document, the message slot and the shell's dialogs. It opens and closes
// documents and asks about unsaved changes before a tab or the window closes.
import { useCallback, useEffect, useState } from "react";
import { flushSync } from "react-dom";
import { closePdf, convertFile, forgetRecent, lastCrash, recentFiles, takeLaunchFiles } from "./app/commands";
import type { DocSummary, ErrorPayload, RecentEntry } from "./app/types";
import { appVersion, destroyWindow, onCloseRequested, setWindowTitle } from "./app/window";
import { DocView } from "./document/DocView";
import { HelpPanel } from "./help/HelpPanel";
import { currentLanguage, useLanguage } from "./i18n";
import { listen } from "./ipc";
import {
  closesDocument,
  errorText,
  installReporter,
  normalizeError,
} from "./messages/messages";
import { draftsDiscardEvent } from "./edits/draft";
import { confirmCreated, openCreatedEvent } from "./messages/created";
import { useSettings } from "./settings/useSettings";
import { installDialogRules } from "./shell/dialogRules";
import { CloseDialog, NewPdfDialog, PasswordDialog, QuitDialog } from "./shell/dialogs";
import { DropOverlay, HomeScreen } from "./shell/HomeScreen";
import { useShortcuts } from "./shell/keys";
import { MessageView } from "./shell/MessageView";
import { useMessageSlot } from "./shell/useMessageSlot";
import { Rail } from "./shell/Rail";
import { SettingsMenu } from "./shell/SettingsMenu";
import { TabBar } from "./shell/TabBar";
import { homeVisible as homeShown, windowTitle } from "./shell/tabs";
import { useOpening } from "./shell/useOpening";
import { useTabs } from "./shell/useTabs";
import { UpdateOfferBar, UpdateQuestion } from "./shell/UpdateBar";
import { updateCheckAvailable, useUpdateOffer } from "./shell/update";

// The launch files are taken once per page, even when effects run twice.
let launchFilesTaken = false;

// Where the update check does not exist, its setting counts as off.
const updatesHere = updateCheckAvailable(typeof navigator !== "undefined" ? navigator.platform : "");

export default function App() {
  const lang = useLanguage();
  const { tabs, tabsRef, dispatch } = useTabs();
  const [recents, setRecents] = useState<RecentEntry[]>([]);
  const [helpOpen, setHelpOpen] = useState(false);
  const [newPdfOpen, setNewPdfOpen] = useState(false);
  const [closeQuestion, setCloseQuestion] = useState<number | null>(null);
  const [quitQuestion, setQuitQuestion] = useState(false);
  const [savingAll, setSavingAll] = useState(false);
  const [dragHover, setDragHover] = useState(false);
  const { message, messageRef, dismiss, report, closureRef } = useMessageSlot();
  const [version, setVersion] = useState("");
  const [settingsOpen, setSettingsOpen] = useState(false);
  const { themeChoice, chooseTheme, updateCheck, changeUpdateCheck } = useSettings();
  const updateSetting = updatesHere ? updateCheck : "off";
  const update = useUpdateOffer(updateSetting, version, lang);

  const { docs, active, dirty } = tabs;
  const homeVisible = homeShown(tabs);

  const refreshRecents = useCallback(() => {
    recentFiles()
      .then((list) => setRecents(Array.isArray(list) ? list : []))
      .catch(() => undefined);
  }, []);

  const { opening, passwordAsk, cancelPassword, opened, openFailure, openFlow, createPdf } = useOpening(dispatch, report, refreshRecents);

  const closeNow = useCallback(
    (id: number) => {
      dismiss((current) => current.docId === id && current.action !== undefined);
      closePdf(id).catch(() => undefined);
      dispatch({ type: "closed", id });
    },
    [dispatch, dismiss],
  );

  const requestClose = useCallback(
    (id: number) => {
      if (tabsRef.current.dirty.includes(id)) setCloseQuestion(id);
      else closeNow(id);
    },
    [closeNow, tabsRef],
  );

  // Each view knows the key its draft is stored under (the summaries the
  // shell holds change with every edit).
  const removeDrafts = useCallback(() => {
    window.dispatchEvent(new Event(draftsDiscardEvent));
  }, []);

  // A document whose engine was lost; the views drop it where it is their partner.
  const [lost, setLost] = useState<{ id: number } | null>(null);
  const loseDocument = useCallback(
    (id: number) => {
      if (tabsRef.current.docs.some((doc) => doc.id === id)) closeNow(id);
      setLost({ id });
    },
    [closeNow, tabsRef],
  );
  closureRef.current = loseDocument;
  // Closing the dialog of an engine failure that closed its document also
  // closes that document's view; a document taken over by a new engine stays.
  const closeMessage = useCallback(() => {
    const current = messageRef.current;
    if (current && closesDocument(current.error) && current.docId !== undefined) loseDocument(current.docId);
    dismiss();
  }, [loseDocument, messageRef, dismiss]);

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
      listen("pdf-opening", (value) => {
        const name = (value as { name?: unknown } | null)?.name;
        // At once, even when the document follows in the same moment.
        if (typeof name === "string") flushSync(() => dispatch({ type: "opening", name }));
      }),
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
      if (tabsRef.current.dirty.length > 0) return setQuitQuestion(true);
      // A draft written just before its edits were undone goes too.
      removeDrafts();
      destroyWindow();
    });
    return () => {
      installReporter(null);
      stopRules();
      window.removeEventListener("unhandledrejection", onRejection);
      for (const stop of stops) stop();
      document.removeEventListener("contextmenu", onContextMenu);
      stopClose();
    };
  }, [dispatch, report, refreshRecents, opened, openFailure, tabsRef, removeDrafts]);

  // Keyboard shortcuts of the whole window.
  useShortcuts(
    () => ({ documentCount: tabsRef.current.docs.length, active: tabsRef.current.active }),
    (action) => {
      switch (action.kind) {
        case "help":
          setHelpOpen((open) => !open);
          break;
        case "cycle":
          dispatch({ type: "cycle", backwards: action.backwards });
          break;
        case "open":
          void openFlow();
          break;
        case "new":
          setNewPdfOpen(true);
          break;
        case "close":
          if (tabsRef.current.active !== null) requestClose(tabsRef.current.active);
          break;
        case "block-print":
          break;
      }
    },
  );

  const activeName = docs.find((doc) => doc.id === active)?.name ?? null;
  useEffect(() => setWindowTitle(windowTitle(activeName)), [activeName]);

  // Saving everything before quitting: one dirty document after the other.
  useEffect(() => {
    if (!savingAll) return;
    if (dirty.length === 0) {
      removeDrafts();
      destroyWindow();
      return;
    }
    const id = dirty[0];
    dispatch({ type: "activate", id, leaveHome: true });
    const timer = window.setTimeout(() => window.dispatchEvent(new CustomEvent("doc-save-close", { detail: id })), 80);
    return () => window.clearTimeout(timer);
  }, [savingAll, dirty, dispatch, removeDrafts]);
  // A toast's button opens a file a command created.
  useEffect(() => {
    const onOpenCreated = (event: Event) => {
      const out = (event as CustomEvent<unknown>).detail;
      if (typeof out === "number") void openFlow({ out });
    };
    window.addEventListener(openCreatedEvent, onOpenCreated);
    return () => window.removeEventListener(openCreatedEvent, onOpenCreated);
  }, [openFlow]);
  useEffect(() => {
    const onFailed = () => setSavingAll(false);
    window.addEventListener("doc-save-failed", onFailed);
    return () => window.removeEventListener("doc-save-failed", onFailed);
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
        onHome={() => dispatch({ type: "home", requested: true })}
        onDocuments={() => dispatch({ type: "home", requested: false })}
        onOpen={() => void openFlow()}
        onNew={() => setNewPdfOpen(true)}
        onHelp={() => setHelpOpen((open) => !open)}
        onSettings={() => setSettingsOpen((open) => !open)}
      />
      <div className="main">
        {(docs.length > 0 || tabs.opening.length > 0) && (
          <TabBar
            docs={docs}
            active={active}
            homeVisible={homeVisible}
            dirty={dirty}
            opening={tabs.opening}
            onActivate={(id) => dispatch({ type: "activate", id, leaveHome: true })}
            onClose={requestClose}
            onOpen={() => void openFlow()}
          />
        )}
        {updateSetting === null && <UpdateQuestion onAnswer={changeUpdateCheck} />}
        {update.offer && <UpdateOfferBar offer={update.offer} running={version} onHide={update.hide} />}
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
              onConvert={() => void confirmCreated(convertFile(null, "pdf", currentLanguage()))}
              onHelp={() => setHelpOpen(true)}
            />
          )}
          {docs.map((doc) => (
            <DocView
              key={doc.id}
              doc={doc}
              displayed={doc.id === active && !homeVisible}
              lost={lost}
              onOpenEnded={(name) => dispatch({ type: "openEnded", name })}
              onOpen={() => void openFlow()}
              onNew={() => setNewPdfOpen(true)}
              onOpenFound={(found, page) => void openFlow({ found, page })}
              onDirty={(flag) => dispatch({ type: "dirty", id: doc.id, flag })}
              onSummary={(summary) => dispatch({ type: "summary", summary })}
              onClose={() => closeNow(doc.id)}
            />
          ))}
        </div>
      </div>
      {helpOpen && <HelpPanel onClose={() => setHelpOpen(false)} />}
      {settingsOpen && (
        <SettingsMenu
          theme={themeChoice}
          onTheme={chooseTheme}
          updateCheck={updatesHere ? updateCheck : undefined}
          onUpdateCheck={changeUpdateCheck}
          version={version}
          onClose={closeSettings}
        />
      )}
      {message && <MessageView message={message} activeDoc={active} onClose={closeMessage} />}
      {passwordAsk !== null && (
        <PasswordDialog
          key={passwordAsk.name ?? ""}
          title={errorText(passwordAsk.code)}
          name={passwordAsk.name}
          onSubmit={(password) => void openFlow({ retry: true, password, name: passwordAsk.name })}
          onCancel={cancelPassword}
        />
      )}
      {newPdfOpen && (
        <NewPdfDialog
          onCreate={(request) => {
            setNewPdfOpen(false);
            void createPdf(request);
          }}
          onCancel={() => setNewPdfOpen(false)}
        />
      )}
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
