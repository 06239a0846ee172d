// The reading surface of one open document: the ribbon, the main page view
// with zoom, navigation and search, the side panel, the status bar,
// presentation, two pages, night reading, the hand tool and a side-by-side
// partner. The parts live in the hooks and components it puts together.
import { useCallback, useEffect, useRef } from "react";
import { X } from "lucide-react";
import type { DocSummary, FolderMatch } from "../app/types";
import { translate } from "../i18n";
import { deletesEverything, pagesConcerned, type MoveWhere } from "./organiser";
import { FolderResults } from "./FolderResults";
import { pageImages } from "./imageCache";
import type { PageColumnHandle } from "./PageColumn";
import { withdrawSelection } from "./PageView";
import { DocRibbon, ribbonAction } from "./DocRibbon";
import { tabChangesDocument } from "./ribbon";
import { SearchBox } from "./SearchBox";
import { StatusBar } from "./StatusBar";
import { useBusy } from "./useBusy";
import { pagesRibbonAction, useDocCommands } from "./useDocCommands";
import { useHandTool } from "./useHandTool";
import { useListings } from "./useListings";
import { usePageOps } from "./usePageOps";
import { usePartner } from "./usePartner";
import { useReadingPosition } from "./useReadingPosition";
import { useSearch } from "./useSearch";
import { useViewChoices } from "./useViewChoices";
import { useViewKeys } from "./useViewKeys";
import { useViewLayout } from "./useViewLayout";
import { useViewTools } from "./useViewTools";
import { ViewBody } from "./ViewBody";
import { ViewDialogs } from "./ViewDialogs";
import { ViewInspector } from "./ViewInspector";
import { pageMenuAction, usePageMenus, ViewMenus } from "./ViewMenus";
import { DraftBar, LockedBar, RedactionQuestion } from "../edits/EditsBars";
import { SignaturesQuestion } from "../edits/SignaturesQuestion";
import { usePendingEdits } from "../edits/usePendingEdits";
import { AnnotateDialogs } from "../annotate/ToolExtra";
import "./document.css";

export interface DocumentViewProps {
  doc: DocSummary & { page?: number };
  active: boolean;
  revision?: number;
  // A document whose engine was lost; a new object each time.
  lost?: { id: number } | null;
  onOpenFound?: (index: number, page: number) => void;
  onOpen?: () => void;
  // Opens the shell's new-PDF dialog.
  onNew?: () => void;
  onOpenEnded?: (name?: string) => void;
  // A new summary of this document for the shell (it comes back as `doc`).
  onSummary?: (summary: DocSummary) => void;
  onDirty?: (dirty: boolean) => void;
  // Closes this document's tab (after saving on the way out).
  onClose?: () => void;
  // No other open document shares the old key of this one's draft.
  legacyDraft?: boolean;
}

const noSummary = () => undefined;

export function DocumentView({ doc, active, revision = 0, lost = null, onOpenFound, onOpen, onNew, onOpenEnded, onSummary = noSummary, onDirty, onClose, legacyDraft }: DocumentViewProps) {
  const docId = doc.id;
  const pages = doc.pages;
  const choices = useViewChoices();
  const { current, setCurrent, tool, setTool, tab, setTab, scanScope, selectedPages, setSelectedPages } = choices;
  const { busy, setBusy, isBusy, idle } = useBusy();
  const main = useRef<PageColumnHandle>(null);
  const partnerView = useRef<PageColumnHandle>(null);
  const gotoBox = useRef<HTMLInputElement>(null);
  const scrollToPage = useCallback((index: number) => main.current?.scrollToPage(index), []);

  const view = useViewLayout(main, active, pages, current, scrollToPage);
  const listings = useListings(docId, revision, choices.panel && choices.sideTab === "outline");
  const { existing, editable, forms } = listings;
  const { partner, toggleSplit, choosePartner } = usePartner(docId, lost, onOpenEnded);
  // After the page undo, the pages chosen before may no longer be the same pages.
  const onPagesUndone = (count: number) => {
    setSelectedPages([]);
    setCurrent((page) => Math.min(page, count - 1));
  };
  const edits = usePendingEdits({ doc, existing, forms, onSummary, onDirty, legacyDraft, onClose, busy: isBusy, idle, onPagesUndone });
  const search = useSearch({ docId, revision, partnerId: partner?.id ?? null, main, partnerView });
  const tools = useViewTools({ doc, revision, choices, edits, existing, forms, busy, setBusy, main, partnerView, partner, choosePartner, scrollToPage, act: (id) => onRibbon(id) });
  const { toolStyle, annotate, privacy, qrBill, checks, chooseTab, pickTool } = tools;

  // A revision change drops older images.
  useEffect(() => pageImages.purge(docId, revision), [docId, revision]);
  useReadingPosition(active, view.ready, doc, pages.length, current, scrollToPage);
  useEffect(() => {
    if (!active) withdrawSelection(docId);
  }, [active, docId]);
  const hand = useHandTool(main, tool === "hand");

  const concerned = pagesConcerned(selectedPages, current);
  const { runPageOp, movePages, insertPdf } = usePageOps({ docId, pages, edits, selectedPages, setSelectedPages, setCurrent, concerned });
  const commands = useDocCommands({ docId, docName: doc.name, edits, setBusy, selectedPages, scanScope, current });
  const { openPrint, setDialog, runScan, extract } = commands;
  const menus = usePageMenus(docId, current);
  const { setPresenting, fit } = view;
  const pagesTab = tab === "pages";
  useViewKeys(active, { main, pageCount: pages.length, current, scrollToPage, presenting: view.presenting, setPresenting, pagesTab, tool, pickTool, setTab, searchBox: search.searchBox, fit, gotoBox, zoom: view.zoomRef, setZoom: view.setZoom, edits, openPrint, selectedPages, setSelectedPages, runPageOp, movePages });

  const chooseFolderResult = (match: FolderMatch) => {
    search.setFolder(null);
    onOpenFound?.(match.idx, match.first);
  };
  const openPage = (page: number) => {
    chooseTab("read");
    setTimeout(() => scrollToPage(page), 80);
  };
  const onPagesRibbon = (id: string) => pagesRibbonAction(id, { docId, concerned, runPageOp, insertPdf, openPrint, setDialog, runScan, extract, onNew });
  const onGridMenu = (id: string) => {
    if (id.startsWith("move:")) movePages(id.slice(5) as MoveWhere);
    else onPagesRibbon(id);
  };
  // Outside the pages tab no pages are chosen on sight: extracting asks which.
  const onRibbon = (id: string) =>
    id === "extract" && !pagesTab
      ? setDialog("extract")
      : ribbonAction(id, { own: [onPagesRibbon, privacy.act, qrBill.act, checks.act], pickTool, onOpen, toggleSplit, toggleTwoPages: view.toggleTwoPages, fit, toggleNight: choices.toggleNight, present: () => setPresenting(true), edits });
  const snapshot = () => {
    if (tool !== "snap") pickTool("snap");
  };
  const onMenu = (id: string, page: number) => pageMenuAction(id, page, { docId, add: edits.add, fit, toggleNight: choices.toggleNight, runPageOp, openPrint, openProps: () => setDialog("props"), snapshot });

  return (
    <div className={`document-view${view.presenting ? " presenting" : ""}`} data-doc={docId}>
      <DocRibbon
        {...{ doc, active, editable, choices, edits }}
        scale={toolStyle.scale}
        busy={busy || tools.toolsBusy}
        printing={commands.printing !== null}
        deletesAll={deletesEverything(concerned, pages.length)}
        pressed={{ split: !!partner, twoPages: view.twoPages, nightRead: choices.night, ttsBtn: checks.reading }}
        onTab={chooseTab}
        onAct={onRibbon}
        search={<SearchBox search={search} />}
      />
      {edits.draftOffer && <DraftBar draft={edits.draftOffer} ready={listings.listed} onRestore={edits.restoreDraft} onIgnore={edits.ignoreDraft} />}
      {doc.locked && (tabChangesDocument(tab) || edits.pending) && <LockedBar busy={privacy.busy} onUnprotect={() => privacy.act("unprotect")} />}
      {search.folder && <FolderResults matches={search.folder} onChoose={chooseFolderResult} onClose={() => search.setFolder(null)} />}
      <ViewBody
        {...{ doc, revision, choices, listings, view, scrollToPage, hand, main, search, edits, partner, partnerView, openPage }}
        openMenu={menus.openMenu}
        annotate={annotate.pages}
        marks={checks}
        inspector={<ViewInspector presenting={view.presenting} tool={tool} setTool={setTool} tab={tab} edits={edits} toolStyle={toolStyle} setToolStyle={tools.setToolStyle} annotate={annotate} checks={checks} />}
        onMovePages={(moved, to) => void runPageOp("move", moved, to)}
        openGridMenu={menus.openGridMenu}
      />
      <StatusBar panel={choices.panel} panelUsable={!pagesTab} onPanel={() => choices.setPanel(!choices.panel)} current={current} tool={tool} pageCount={pages.length} gotoBox={gotoBox} onGoto={scrollToPage} zoom={view.zoom} onZoom={view.setZoom} onFit={() => fit()} onWholePage={view.showWholePage} pagesTab={pagesTab} />
      <ViewMenus menus={menus} pagesTab={pagesTab} editable={editable} night={choices.night} selectedPages={selectedPages} pageCount={pages.length} concerned={concerned} onMenu={onMenu} onGridMenu={onGridMenu} />
      {edits.askingRedaction && <RedactionQuestion onAnswer={edits.answerRedaction} />}
      {edits.askingSignatures && <SignaturesQuestion onAnswer={edits.answerSignatures} />}
      <AnnotateDialogs state={annotate} realUnit={toolStyle.scale.realU} />
      <ViewDialogs {...commands} {...{ docId, pages, current, selectedPages, runPageOp }} pending={edits.pending} dirty={edits.dirty} editable={editable && !doc.locked} />
      {privacy.dialogs}
      {qrBill.dialogs}
      {checks.element}
      {view.presenting && (
        <button type="button" className="exit-present" title={translate("exitFullscreen")} aria-label={translate("exitFullscreen")} onClick={() => setPresenting(false)}>
          <X size={18} />
        </button>
      )}
    </div>
  );
}
