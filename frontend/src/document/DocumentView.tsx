// The reading surface of one open document: the ribbon, the main page view
// with zoom, navigation and search, the side panel, the status bar,
// presentation, two pages, night reading, the hand tool and a side-by-side
// partner. The parts live in the hooks and components it puts together.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { AudioLines, Camera, Columns2, FolderOpen, GitCompare, Hand, Maximize, Moon, MousePointer2, Printer, SplitSquareHorizontal, StretchHorizontal, X } from "lucide-react";
import { compressPdf, convertFile, decoratePages, extractPages, insertPages, mergePdfs, pageOp, scanOp, setDocProps, splitPdf, type PageOp, type ScanOp } from "../app/commands";
import type { Decor, DocSummary, FolderMatch, FormField, PageSize } from "../app/types";
import { notifyFailure } from "../messages/messages";
import { announceCreated, confirmCreated } from "../messages/created";
import { formatSize } from "../settings/format";
import { currentLanguage, translate, type Key } from "../i18n";
import { docHash } from "../settings/format";
import { parseLastPages, readStored, rememberPage, resumePage, writeStored } from "../settings/storage";
import { ContextMenu } from "./ContextMenu";
import { BookletDialog, CompressDialog, CropDialog, DecorateDialog, EnhanceDialog, PropsDialog, SplitDialog } from "./DocDialogs";
import { DossierDialog } from "./DossierDialog";
import { isExport, runExport } from "./exports";
import type { PropsFields } from "./docDialogs";
import { afterLast, deletesEverything, moveTarget, pagesConcerned, possibleMoves, rangeText, selectionAfter, steppedPage, type MoveWhere } from "./organiser";
import { PageGrid } from "./PageGrid";
import { PrintDialog, PrintJob } from "./Printing";
import type { PrintOptions } from "./printing";
import { FolderResults } from "./FolderResults";
import { pageImages } from "./imageCache";
import { defaultFirstPage, flow as flowOf, rowsInView, wholePage, zoomIn, zoomOut } from "./layout";
import { pageMenu, pageOfId, pagesMenu } from "./menu";
import { PageColumn, type PageColumnHandle } from "./PageColumn";
import { currentSelection, withdrawSelection, type Tool } from "./PageView";
import { Ribbon } from "./Ribbon";
import { annotationTools, chooseTool, toolForTab, type RibbonTab, type ScanScope } from "./ribbon";
import { SearchBox } from "./SearchBox";
import { SidePanel, type SideTab } from "./SidePanel";
import { StatusBar } from "./StatusBar";
import { useBusy } from "./useBusy";
import { useHandTool } from "./useHandTool";
import { useListings } from "./useListings";
import { usePartner } from "./usePartner";
import { usePresentation } from "./usePresentation";
import { focusedAnn, useReadingKeys } from "./useReadingKeys";
import { nudgeOf } from "./keymap";
import { useSearch } from "./useSearch";
import { useZoom } from "./useZoom";
import { DraftBar, RedactionQuestion } from "../edits/EditsBars";
import { styleOfAnn, hasInspector, styledTags } from "../edits/toolStyle";
import { usePendingEdits } from "../edits/usePendingEdits";
import { useAnnotate } from "../annotate/useAnnotate";
import { AnnotateDialogs, ToolExtra } from "../annotate/ToolExtra";
import { IdleInspector, Inspector } from "../inspector/Inspector";
import { useInspectorHidden, useSystemFonts, useToolStyle } from "../inspector/useToolStyle";
import { usePrivacyTools } from "../privacy/usePrivacyTools";
import { useQrBillTool } from "../qrbill/useQrBillTool";
import { useChecks } from "../checks/useChecks";
import { PhotosDialog } from "../photos/PhotosDialog";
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
}

const menuWorking: ReadonlySet<string> = new Set(["copyText", "fit", "nightRead", "hl", "ul", "so", "rotatePage", "print", "props"]);

// The dialogs of the view that gather values for one command.
type ViewDialog = "props" | "numbers" | "watermark" | "split" | "booklet" | "crop" | "compress" | "enhance" | "photos" | "dossier";

const ribbonIcons: Record<string, React.ReactNode> = {
  sel: <MousePointer2 size={16} />,
  hand: <Hand size={16} />,
  open: <FolderOpen size={16} />,
  print: <Printer size={16} />,
  split: <SplitSquareHorizontal size={16} />,
  cmpBtn: <GitCompare size={16} />,
  ttsBtn: <AudioLines size={16} />,
  twoPages: <Columns2 size={16} />,
  fit: <StretchHorizontal size={16} />,
  nightRead: <Moon size={16} />,
  fullscreen: <Maximize size={16} />,
  snap: <Camera size={16} />,
};

const noSummary = () => undefined;
const gridMoves = { movePagesFirst: "first", movePagesBack: "back", movePagesOn: "on", movePagesLast: "last" } as const;
const gridSteps = { pagePrev: "prev", pageNext: "next", pageFirst: "first", pageLast: "last" } as const;
const editingTabs: readonly RibbonTab[] = ["annotate", "edit", "fill", "measure"];

export function DocumentView({ doc, active, revision = 0, lost = null, onOpenFound, onOpen, onNew, onOpenEnded, onSummary = noSummary, onDirty, onClose }: DocumentViewProps) {
  const docId = doc.id;
  const pages = doc.pages;
  const p0 = pages[0] ?? defaultFirstPage;
  const [panel, setPanel] = useState(true);
  const [sideTab, setSideTab] = useState<SideTab>("thumbs");
  const [current, setCurrent] = useState(0);
  const [night, setNight] = useState(() => readStored("nightRead") === "1");
  const [tool, setTool] = useState<Tool>("sel");
  const [tab, setTab] = useState<RibbonTab>("read");
  const [scanScope, setScanScope] = useState<ScanScope>("cur");
  const [menu, setMenu] = useState<{ x: number; y: number; page: number; selection: boolean } | null>(null);
  // The page grid's menu, at a point.
  const [gridMenu, setGridMenu] = useState<{ x: number; y: number } | null>(null);
  // The pages chosen in the organiser; they outlive tab changes.
  const [selectedPages, setSelectedPages] = useState<number[]>([]);
  const [dialog, setDialog] = useState<ViewDialog | null>(null);
  const closeDialog = useCallback(() => setDialog(null), []);
  const [printing, setPrinting] = useState<"dialog" | { options: PrintOptions; sizes: PageSize[] } | null>(null);
  const { busy, setBusy, isBusy, idle } = useBusy();
  const main = useRef<PageColumnHandle>(null);
  const partnerView = useRef<PageColumnHandle>(null);
  const gotoBox = useRef<HTMLInputElement>(null);
  const started = useRef(false);

  const { zoom, zoomRef, setZoom, fit, twoPages, toggleTwoPages, size, onSize, ready } = useZoom(main, active, p0);
  const { existing, editable, forms, contents, listed } = useListings(docId, revision, panel && sideTab === "outline");
  const { partner, toggleSplit, choosePartner } = usePartner(docId, lost, onOpenEnded);
  const edits = usePendingEdits({
    doc,
    existing,
    forms,
    onSummary,
    onDirty,
    onClose,
    busy: isBusy,
    idle,
    onPagesUndone: (count) => {
      // The pages chosen before the undo may no longer be the same pages.
      setSelectedPages([]);
      setCurrent((page) => Math.min(page, count - 1));
    },
  });
  const [toolStyle, setToolStyle] = useToolStyle();
  const [inspectorHidden, setInspectorHidden] = useInspectorHidden();
  const annotate = useAnnotate({ docId, pages, existing, edits, style: toolStyle, takeUp: editingTabs.includes(tab), busy, setBusy, setStyle: setToolStyle, scope: scanScope, onTool: setTool, goto: (page, y) => main.current?.scrollToPage(page, y) });
  const privacy = usePrivacyTools({
    docId,
    edits,
    redactionMode: toolStyle.rdMode,
    onRedactionTool: () => {
      setTab("edit");
      setTool("rd");
    },
  });
  const qrBill = useQrBillTool({ docId, page: current, edits, goto: (index) => main.current?.scrollToPage(index) });
  const search = useSearch({ docId, revision, partnerId: partner?.id ?? null, main, partnerView });
  const scrollToPage = useCallback((index: number) => main.current?.scrollToPage(index), []);
  const checks = useChecks({
    doc,
    revision,
    current,
    partner,
    choosePartner,
    edits,
    forms,
    redactMode: toolStyle.rdMode,
    goto: scrollToPage,
    gotoPartner: (index) => partnerView.current?.scrollToPage(index),
    act: (id) => onRibbon(id),
  });

  const showWholePage = useCallback(() => {
    const el = main.current?.element;
    const page = pages[current] ?? p0;
    setZoom(wholePage(el?.clientWidth || 1000, el?.clientHeight || 900, page));
    requestAnimationFrame(() => scrollToPage(current));
  }, [pages, current, p0, setZoom, scrollToPage]);
  const { presenting, setPresenting } = usePresentation(showWholePage, () => fit());

  const layout = flowOf(size.w || 1000, p0, zoom, twoPages, presenting);
  const rows = rowsInView(size.h || 900, p0, zoom, layout.columns);

  // A revision change drops older images.
  useEffect(() => pageImages.purge(docId, revision), [docId, revision]);

  // First activation: the start page.
  useEffect(() => {
    if (!active || started.current) return;
    started.current = true;
    let start = doc.page ?? 0;
    if (!(start > 0)) start = resumePage(parseLastPages(readStored("lastPages")), docHash(doc.name, pages.length), pages.length);
    if (start > 0 && start < pages.length) setTimeout(() => scrollToPage(start), 300);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active]);

  // Remember the reading position 600 ms after it settles.
  useEffect(() => {
    if (!started.current) return;
    const timer = setTimeout(() => {
      const stored = parseLastPages(readStored("lastPages"));
      writeStored("lastPages", JSON.stringify(rememberPage(stored, docHash(doc.name, pages.length), current)));
    }, 600);
    return () => clearTimeout(timer);
  }, [current, doc.name, pages.length]);

  useEffect(() => {
    if (!active) withdrawSelection(docId);
  }, [active, docId]);

  const hand = useHandTool(main, tool === "hand");

  const toggleNight = () => {
    setNight((on) => {
      writeStored("nightRead", on ? "0" : "1");
      return !on;
    });
  };

  // Keys of the active view.
  const currentRef = useRef(current);
  currentRef.current = current;
  useReadingKeys(
    active,
    () => ({ presenting, pagesTab: tab === "pages", selected: edits.selected !== null, pagesSelected: selectedPages.length }),
    (action, event) => {
      const el = main.current?.element;
      const go = (page: number) => scrollToPage(Math.max(0, Math.min(pages.length - 1, page)));
      switch (action) {
        case "present":
          setPresenting((on) => !on);
          break;
        case "leave":
          setPresenting(false);
          break;
        case "next":
          go(currentRef.current + 1);
          break;
        case "prev":
          go(currentRef.current - 1);
          break;
        case "first":
          go(0);
          break;
        case "last":
          go(pages.length - 1);
          break;
        case "pageDown":
        case "pageUp":
          el?.scrollBy({ top: (action === "pageDown" ? 0.9 : -0.9) * el.clientHeight });
          break;
        case "sel":
        case "hand":
          if (action !== tool) pickTool(action);
          break;
        case "find":
          setTab("read");
          setTimeout(() => search.searchBox.current?.focus(), 30);
          break;
        case "fit":
          fit();
          break;
        case "goto":
          gotoBox.current?.focus();
          gotoBox.current?.select();
          break;
        case "zoomIn":
          setZoom(zoomIn(zoomRef.current));
          break;
        case "zoomOut":
          setZoom(zoomOut(zoomRef.current));
          break;
        case "save":
        case "saveCopy":
          // An open edit box commits its text on blur before the save reads the edits.
          (document.activeElement as HTMLElement | null)?.blur?.();
          setTimeout(() => void edits.save(action === "saveCopy"), 0);
          break;
        case "undo":
          edits.undo();
          break;
        case "redo":
          edits.redo();
          break;
        case "deleteSel":
          if (edits.selected !== null) edits.remove(edits.selected);
          break;
        case "deselect":
          edits.select(null);
          break;
        case "print":
          openPrint();
          break;
        case "deletePages":
          if (!deletesEverything(selectedPages, pages.length)) void runPageOp("delete", selectedPages);
          break;
        case "movePagesFirst":
        case "movePagesBack":
        case "movePagesOn":
        case "movePagesLast":
          movePages(gridMoves[action]);
          break;
        case "pagePrev":
        case "pageNext":
        case "pageFirst":
        case "pageLast":
          setSelectedPages([steppedPage(selectedPages, currentRef.current, pages.length, gridSteps[action])]);
          break;
        case "nudge": {
          const index = focusedAnn(event.target);
          if (index === null) break;
          const [dx, dy] = nudgeOf(event);
          edits.move(index, dx, dy);
          break;
        }
        default:
          // undo, redo, print and the annotation keys arrive with their features
          break;
      }
    },
  );

  const onField = edits.setField;
  const editingLines = editable && tab === "edit" && tool === "et";
  const lines = useMemo(() => ({ editing: editingLines, texts: edits.edits.texts, onEdit: edits.editText }), [editingLines, edits.edits.texts, edits.editText]);
  const noCurrent = useCallback(() => undefined, []);
  const fieldsByPage = useMemo(() => {
    const map = new Map<number, FormField[]>();
    for (const field of forms) map.set(field.page, [...(map.get(field.page) ?? []), field]);
    return map;
  }, [forms]);

  const chooseFolderResult = (match: FolderMatch) => {
    search.setFolder(null);
    onOpenFound?.(match.idx, match.first);
  };

  // A page operation: pending edits applied first, then the application's
  // step; the reply reloads the view and offers its undo.
  // One at a time: a key held down must not move pages chosen before the last move landed.
  const pageOpRunning = useRef(false);
  const runPageOp = async (op: PageOp, indices: number[], to = 0, margins: number[] = []) => {
    if (pageOpRunning.current) return;
    pageOpRunning.current = true;
    try {
      if (!(await edits.applyFirst())) return;
      const reply = await pageOp(docId, op, indices, to, margins);
      edits.reload(reply, translate(`op_${op}` as Key));
      setSelectedPages((before) => selectionAfter(op, before, indices, to));
      setCurrent((page) => Math.min(page, reply.pages.length - 1));
    } catch (failure) {
      notifyFailure(failure);
    } finally {
      pageOpRunning.current = false;
    }
  };
  // The selected pages moved without dragging: by the keys or the grid's menu.
  const movePages = (where: MoveWhere) => {
    const to = moveTarget(selectedPages, pages.length, where);
    if (to !== null) void runPageOp("move", [...selectedPages].sort((a, b) => a - b), to);
  };
  const concerned = pagesConcerned(selectedPages, current);
  const insertPdf = async () => {
    if (!(await edits.applyFirst())) return;
    const at = afterLast(concerned);
    try {
      const reply = await insertPages(docId, at);
      if (reply === null) return;
      const n = reply.pages.length - pages.length;
      edits.reload(reply, translate("op_insert", { n }));
      setSelectedPages(Array.from({ length: Math.max(0, n) }, (_, k) => at + k));
    } catch (failure) {
      notifyFailure(failure);
    }
  };
  const openPage = (page: number) => {
    chooseTab("read");
    setTimeout(() => scrollToPage(page), 80);
  };
  const openPrint = () => {
    if (printing === null) setPrinting("dialog");
  };
  const applyProps = async (fields: PropsFields) => {
    setDialog(null);
    if (!(await edits.applyFirst())) return;
    try {
      edits.reload(await setDocProps(docId, fields.title, fields.author, fields.subject, fields.keywords), translate("propsSaved"));
    } catch (failure) {
      notifyFailure(failure);
    }
  };
  const decorate = async (decor: Decor, allPages: boolean) => {
    setDialog(null);
    if (!(await edits.applyFirst())) return;
    setBusy(true);
    try {
      edits.reload(await decoratePages(docId, decor, allPages ? [] : selectedPages), translate("e_done"));
    } catch (failure) {
      notifyFailure(failure);
    } finally {
      setBusy(false);
    }
  };
  // Scan treatments: the engine rewrites the pages, the view reloads them.
  const runScan = async (op: ScanOp) => {
    setDialog(null);
    if (!(await edits.applyFirst())) return;
    setBusy(true);
    try {
      edits.reload(await scanOp(docId, op, scanScope === "cur" ? [current] : []), translate("e_done"));
    } catch (failure) {
      notifyFailure(failure);
    } finally {
      setBusy(false);
    }
  };
  const split = async (every: number) => {
    setDialog(null);
    try {
      const parts = await splitPdf(docId, every, translate("part"));
      if (parts) announceCreated(parts);
    } catch (failure) {
      notifyFailure(failure);
    }
  };
  const compress = async (level: number) => {
    setDialog(null);
    try {
      const done = await compressPdf(docId, level, translate("fn_compressed"));
      if (done === null) return;
      const [before, after, file] = done;
      const lang = currentLanguage();
      announceCreated(file, translate("compressed", { a: formatSize(before, lang), b: formatSize(after, lang) }));
    } catch (failure) {
      notifyFailure(failure);
    }
  };
  const onPagesRibbon = (id: string): boolean => {
    if (id === "rotate") void runPageOp("rotate", concerned);
    else if (id === "del") void runPageOp("delete", concerned);
    else if (id === "blank") void runPageOp("blank", [], afterLast(concerned));
    else if (id === "extract") void confirmCreated(extractPages(docId, rangeText(concerned), translate("fn_extract")));
    else if (id === "merge") void confirmCreated(mergePdfs(docId, translate("fn_merge")));
    else if (id === "insertPdf") void insertPdf();
    else if (id === "print") openPrint();
    else if (id === "crop") setDialog("crop");
    else if (id === "numbers" || id === "watermark" || id === "compress" || id === "props") setDialog(id);
    else if (id === "imBtn") setDialog("booklet");
    else if (id === "phBtn") setDialog("photos");
    else if (id === "dsBtn") setDialog("dossier");
    else if (id === "splitFiles") setDialog("split");
    else if (id === "newPdf") onNew?.();
    else if (id === "toPdf") void confirmCreated(convertFile(null, "pdf", currentLanguage()));
    else if (id === "enhance") setDialog("enhance");
    else if (id === "splitPages") void runScan("split");
    else if (id === "autoCrop") void runScan("autocrop");
    else if (id === "ocr") void runScan("ocr");
    else if (isExport(id)) void confirmCreated(runExport(id, docId, currentLanguage()));
    else return false;
    return true;
  };

  const chooseTab = (next: RibbonTab) => {
    edits.select(null);
    setTab(next);
    setTool(toolForTab(next, tool ?? "sel") as Tool);
  };
  // A new tool never acts on the annotation chosen under the old one.
  const pickTool = (chosen: string) => {
    const { tool: next, openPad } = chooseTool(tool, chosen, annotate.signature !== null);
    edits.select(null);
    setTool(next as Tool);
    if (openPad) annotate.setDialog("pad");
  };
  const onGridMenu = (id: string) => {
    if (id.startsWith("move:")) movePages(id.slice(5) as MoveWhere);
    else onPagesRibbon(id);
  };
  const onRibbon = (id: string) => {
    if (onPagesRibbon(id)) return;
    if (privacy.act(id)) return;
    if (qrBill.act(id)) return;
    if (checks.act(id)) return;
    if (id === "sel" || id === "hand" || annotationTools.has(id)) pickTool(id);
    else if (id === "open") onOpen?.();
    else if (id === "split") toggleSplit();
    else if (id === "twoPages") toggleTwoPages();
    else if (id === "fit") fit();
    else if (id === "nightRead") toggleNight();
    else if (id === "fullscreen") setPresenting(true);
    else if (id === "undo") edits.undo();
    else if (id === "redo") edits.redo();
    else if (id === "saveFile") void edits.save(false);
    else if (id === "saveCopy") void edits.save(true);
    else if (id === "delSel" && edits.selected !== null) edits.remove(edits.selected);
  };

  // The Inspector: the selected pending annotation's style (tool sel), else
  // the tool's style outside the read tab, else an idle panel where things change.
  const selectedAnn = edits.selected !== null ? edits.edits.anns[edits.selected] : undefined;
  const selectionStyle = tool === "sel" && selectedAnn && styledTags.has(selectedAnn.k) ? styleOfAnn(selectedAnn, toolStyle) : null;
  const inspectorTool = selectionStyle ? selectionStyle.tool : tab !== "read" && hasInspector(tool) ? (tool as string) : null;
  const idleInspector = inspectorTool === null && editingTabs.includes(tab);
  const systemFontList = useSystemFonts(inspectorTool === "tx" || inspectorTool === "date");
  let inspector: React.ReactNode;
  if (presenting || (inspectorTool === null && !idleInspector)) inspector = null;
  else if (inspectorHidden)
    inspector = (
      <button type="button" className="inspector-show" data-ins="show" title={translate("insShow")} onClick={() => setInspectorHidden(false)}>
        {translate("insShort")}
      </button>
    );
  else if (inspectorTool !== null)
    inspector = (
      <Inspector
        tool={inspectorTool}
        style={selectionStyle ? selectionStyle.style : toolStyle}
        onStyle={selectionStyle ? edits.styleSelected : setToolStyle}
        selection={selectionStyle !== null}
        onClose={() => (selectionStyle ? edits.select(null) : setTool("sel"))}
        onHide={() => setInspectorHidden(true)}
        onCalibrate={() => setTool("mc" as Tool)}
        systemFonts={systemFontList}
        extra={
          !selectionStyle && (
            <>
              <ToolExtra tool={inspectorTool} anns={edits.edits.anns} style={toolStyle} state={annotate} />
              {inspectorTool === "rd" && (
                <section className="inspector-section tool-extra">
                  <button type="button" data-act="piiBtn" disabled={checks.busy} onClick={() => checks.act("piiBtn")}>
                    {translate("piiBtn")}
                  </button>
                </section>
              )}
            </>
          )
        }
      />
    );
  else inspector = <IdleInspector tool={tool} onHide={() => setInspectorHidden(true)} />;

  // The page menu: its page is that of the page element under the pointer.
  const openMenu = (event: React.MouseEvent<HTMLDivElement>) => {
    event.preventDefault();
    const element = (event.target as Element).closest?.(".page");
    const page = pageOfId(element?.id) ?? current;
    const chosen = currentSelection();
    const selection = !!chosen && chosen.docId === docId && chosen.page === page && chosen.text !== "";
    setMenu({ x: event.clientX, y: event.clientY, page, selection });
  };
  const closeMenu = useCallback(() => setMenu(null), []);
  const closeGridMenu = useCallback(() => setGridMenu(null), []);
  const onMenu = (id: string, page: number) => {
    if (id === "copyText") {
      const text = currentSelection()?.text ?? "";
      navigator.clipboard?.writeText(text).catch(() => undefined);
    } else if (id === "hl" || id === "ul" || id === "so") {
      const chosen = currentSelection();
      if (chosen && chosen.docId === docId) edits.add(chosen.markup(id));
    } else if (id === "fit") fit();
    else if (id === "nightRead") toggleNight();
    else if (id === "rotatePage") void runPageOp("rotate", [page]);
    else if (id === "print") openPrint();
    else if (id === "props") setDialog("props");
  };

  const nightClass = night ? " night" : "";
  return (
    <div className={`document-view${presenting ? " presenting" : ""}`} data-doc={docId}>
      <Ribbon
        tab={tab}
        onTab={chooseTab}
        editable={editable}
        active={active}
        context={{
          tool,
          locked: doc.locked,
          modified: doc.modified,
          pageCount: pages.length,
          selected: edits.selected !== null,
          scale: toolStyle.scale,
          busy: busy || privacy.busy || checks.busy || qrBill.busy,
          editable,
          printing: printing !== null,
          selectedPages: selectedPages.length,
          deletesAll: deletesEverything(concerned, pages.length),
        }}
        docActions={{ undo: edits.canUndo, redo: edits.canRedo, saveFile: edits.dirty && editable && !edits.saving, saveCopy: !edits.saving, dirty: edits.dirty }}
        tool={tool}
        pressed={{ split: !!partner, twoPages, nightRead: night, ttsBtn: checks.reading }}
        icons={ribbonIcons}
        onAct={onRibbon}
        scanScope={scanScope}
        onScanScope={setScanScope}
        search={<SearchBox search={search} />}
      />
      {edits.draftOffered && <DraftBar ready={listed} onRestore={edits.restoreDraft} onIgnore={edits.ignoreDraft} />}
      {search.folder && <FolderResults matches={search.folder} onChoose={chooseFolderResult} onClose={() => search.setFolder(null)} />}
      <div className="doc-body">
        {panel && tab !== "pages" && (
          <SidePanel docId={docId} pages={pages} revision={revision} current={current} tab={sideTab} onTab={setSideTab} contents={contents} annotations={existing} onChoose={scrollToPage} />
        )}
        <div className="main-wrap" onContextMenu={openMenu} {...hand}>
          <PageColumn
            ref={main}
            className={`main-view${tool === "hand" ? " hand" : ""}${nightClass}`}
            docId={docId}
            pages={pages}
            zoom={zoom}
            flow={layout}
            rows={rows}
            revision={revision}
            tool={tool}
            findTerm={search.findTerm}
            hitPages={search.hitPages}
            fieldsByPage={fieldsByPage}
            fieldValues={edits.edits.vals}
            onField={onField}
            annotate={editable ? annotate.pages : undefined}
            marks={checks.marksA}
            lines={lines}
            onCurrent={setCurrent}
            onSize={onSize}
            ready={ready}
          />
        </div>
        {partner && (
          <PageColumn
            ref={partnerView}
            className={`main-view partner${nightClass}`}
            docId={partner.id}
            pages={partner.pages}
            zoom={zoom}
            flow={{ tiles: false, columns: 1 }}
            rows={rows}
            revision={0}
            tool={null}
            marks={checks.marksB}
            onCurrent={noCurrent}
          />
        )}
        {inspector}
        {tab === "pages" && (
          <PageGrid
            doc={doc}
            revision={revision}
            selected={selectedPages}
            onSelect={setSelectedPages}
            onMove={(moved, to) => void runPageOp("move", moved, to)}
            onOpen={openPage}
            onMenu={(x, y) => setGridMenu({ x, y })}
          />
        )}
      </div>
      <StatusBar
        panel={panel}
        panelUsable={tab !== "pages"}
        onPanel={() => setPanel(!panel)}
        current={current}
        tool={tool}
        pageCount={pages.length}
        gotoBox={gotoBox}
        onGoto={scrollToPage}
        zoom={zoom}
        onZoom={setZoom}
        onFit={() => fit()}
        onWholePage={showWholePage}
        pagesTab={tab === "pages"}
      />
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          items={pageMenu({ page: menu.page, hasSelection: menu.selection, editable, night, working: menuWorking }, translate)}
          onChoose={(id) => onMenu(id, menu.page)}
          onClose={closeMenu}
        />
      )}
      {gridMenu && tab === "pages" && (
        <ContextMenu
          x={gridMenu.x}
          y={gridMenu.y}
          items={pagesMenu(
            {
              moves: possibleMoves(selectedPages, pages.length),
              deletesAll: deletesEverything(concerned, pages.length),
            },
            translate,
          )}
          onChoose={onGridMenu}
          onClose={closeGridMenu}
        />
      )}
      {edits.askingRedaction && <RedactionQuestion onAnswer={edits.answerRedaction} />}
      <AnnotateDialogs state={annotate} realUnit={toolStyle.scale.realU} />
      {printing === "dialog" && (
        <PrintDialog
          pageCount={pages.length}
          current={current}
          dirty={edits.pending}
          onUse={(options) => setPrinting({ options, sizes: pages })}
          onClose={() => setPrinting(null)}
        />
      )}
      {printing !== null && printing !== "dialog" && <PrintJob docId={docId} sizes={printing.sizes} options={printing.options} onDone={() => setPrinting(null)} />}
      {dialog === "props" && <PropsDialog docId={docId} editable={editable && !doc.locked} onApply={(fields) => void applyProps(fields)} onClose={closeDialog} />}
      {(dialog === "numbers" || dialog === "watermark") && (
        <DecorateDialog mode={dialog} selectedCount={selectedPages.length} pageCount={pages.length} onUse={(decor, all) => void decorate(decor, all)} onClose={closeDialog} />
      )}
      {dialog === "split" && <SplitDialog pageCount={pages.length} onUse={(every) => void split(every)} onClose={closeDialog} />}
      {dialog === "photos" && <PhotosDialog onClose={closeDialog} />}
      {dialog === "dossier" && <DossierDialog docId={docId} onClose={closeDialog} />}
      {dialog === "booklet" && <BookletDialog docId={docId} pages={pages.length} dirty={edits.dirty} onClose={closeDialog} />}
      {dialog === "crop" && (
        <CropDialog
          onUse={(margins) => {
            setDialog(null);
            void runPageOp("crop", selectedPages, 0, margins);
          }}
          onClose={closeDialog}
        />
      )}
      {dialog === "enhance" && <EnhanceDialog onUse={() => void runScan("enhance")} onClose={closeDialog} />}
      {dialog === "compress" && <CompressDialog onUse={(level) => void compress(level)} onClose={closeDialog} />}
      {privacy.dialogs}
      {qrBill.dialogs}
      {checks.element}
      {presenting && (
        <button type="button" className="exit-present" title={translate("exitFullscreen")} aria-label={translate("exitFullscreen")} onClick={() => setPresenting(false)}>
          <X size={18} />
        </button>
      )}
    </div>
  );
}
