// The shell around the documents: rail, tabs, home screen, one view per open
// document, the message slot and the shell's dialogs. It opens and closes
// documents and asks about unsaved changes before a tab or the window closes.
import { useCallback, useEffect, useState, type RefObject } from "react";
import { setWindowTitle } from "./app/window";
import { HelpPanel } from "./help/HelpPanel";
import { useLanguage } from "./i18n";
import { openCreatedEvent } from "./messages/created";
import { useSettings } from "./settings/useSettings";
import { DropOverlay } from "./shell/HomeScreen";
import { useShortcuts } from "./shell/keys";
import { MessageView } from "./shell/MessageView";
import { useMessageSlot } from "./shell/useMessageSlot";
import { Rail } from "./shell/Rail";
import { SettingsMenu } from "./shell/SettingsMenu";
import { ShellDialogs } from "./shell/ShellDialogs";
import { TabBar } from "./shell/TabBar";
import { homeVisible as homeShown, windowTitle, type TabsAction, type TabsState } from "./shell/tabs";
import { useQuitting, useTabClosing } from "./shell/useClosing";
import { useOpening } from "./shell/useOpening";
import { useRecents, useShellStart } from "./shell/useShellStart";
import { useTabs } from "./shell/useTabs";
import { UpdateOfferBar, UpdateQuestion } from "./shell/UpdateBar";
import { updateCheckAvailable, useUpdateOffer } from "./shell/update";
import { Workspace } from "./shell/Workspace";

// Where the update check does not exist, its setting counts as off.
const updatesHere = updateCheckAvailable(typeof navigator !== "undefined" ? navigator.platform : "");

export default function App() {
  const lang = useLanguage();
  const { tabs, tabsRef, dispatch } = useTabs();
  const recents = useRecents();
  const [helpOpen, setHelpOpen] = useState(false);
  const [newPdfOpen, setNewPdfOpen] = useState(false);
  const { message, messageRef, dismiss, report, closureRef } = useMessageSlot();
  const [settingsOpen, setSettingsOpen] = useState(false);
  const { themeChoice, chooseTheme, updateCheck, changeUpdateCheck } = useSettings();
  const { docs, active, dirty } = tabs;
  const homeVisible = homeShown(tabs);

  const { opening, passwordAsk, cancelPassword, opened, openFailure, openFlow, createPdf } = useOpening(dispatch, report);
  const closing = useTabClosing({ dispatch, tabsRef, dismiss, messageRef, closureRef });
  const { closeNow, requestClose } = closing;
  const quitting = useQuitting(dispatch, tabsRef, dirty);
  const { dragHover, version } = useShellStart({ dispatch, report, opened, openFailure });
  const updateSetting = updatesHere ? updateCheck : "off";
  const update = useUpdateOffer(updateSetting, version, lang);

  useWindowKeys(dispatch, tabsRef, { setHelpOpen, setNewPdfOpen, openFlow, requestClose });

  const activeName = docs.find((doc) => doc.id === active)?.name ?? null;
  useEffect(() => setWindowTitle(windowTitle(activeName)), [activeName]);

  // A toast's button opens a file a command created.
  useEffect(() => {
    const onOpenCreated = (event: Event) => {
      const out = (event as CustomEvent<unknown>).detail;
      if (typeof out === "number") void openFlow({ out });
    };
    window.addEventListener(openCreatedEvent, onOpenCreated);
    return () => window.removeEventListener(openCreatedEvent, onOpenCreated);
  }, [openFlow]);

  const closeSettings = useCallback(() => setSettingsOpen(false), []);
  const showNewPdf = () => setNewPdfOpen(true);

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
        onNew={showNewPdf}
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
        <Workspace {...{ homeVisible, recents, opening, openFlow, docs, active, dispatch, closeNow }} lost={closing.lost} onNew={showNewPdf} onHelp={() => setHelpOpen(true)} />
      </div>
      {helpOpen && <HelpPanel onClose={() => setHelpOpen(false)} />}
      {settingsOpen && (
        <SettingsMenu theme={themeChoice} onTheme={chooseTheme} updateCheck={updatesHere ? updateCheck : undefined} onUpdateCheck={changeUpdateCheck} version={version} onClose={closeSettings} />
      )}
      {message && <MessageView message={message} activeDoc={active} onClose={closing.closeMessage} />}
      <ShellDialogs
        {...{ passwordAsk, cancelPassword, openFlow, newPdfOpen, createPdf, closeNow }}
        onNewPdfOpen={setNewPdfOpen}
        closeQuestionDoc={docs.find((doc) => doc.id === closing.closeQuestion)}
        onCloseQuestion={closing.setCloseQuestion}
        quitNames={quitting.quitQuestion ? docs.filter((doc) => dirty.includes(doc.id)).map((doc) => doc.name) : null}
        onSaveAll={quitting.saveAll}
        onDiscardAll={quitting.discardAll}
        onCancelQuit={quitting.cancelQuit}
      />
      {dragHover && <DropOverlay />}
    </div>
  );
}

interface WindowKeyActions {
  setHelpOpen: (open: (was: boolean) => boolean) => void;
  setNewPdfOpen: (open: boolean) => void;
  openFlow: () => Promise<void>;
  requestClose: (id: number) => void;
}

// Keyboard shortcuts of the whole window.
function useWindowKeys(dispatch: (action: TabsAction) => void, tabsRef: RefObject<TabsState>, { setHelpOpen, setNewPdfOpen, openFlow, requestClose }: WindowKeyActions) {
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
}
