// The reading surface of one open document: the main page view with zoom,
// navigation and search, the side panel, the status bar, presentation, two
// pages, night reading, the hand tool and a side-by-side partner.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  AudioLines,
  Camera,
  ChevronDown,
  ChevronUp,
  Columns2,
  FolderOpen,
  FolderSearch,
  GitCompare,
  Hand,
  Maximize,
  Minus,
  Moon,
  MousePointer2,
  PanelLeft,
  Plus,
  Printer,
  SplitSquareHorizontal,
  StretchHorizontal,
  X,
} from "lucide-react";
import { invoke } from "../ipc";
import { closePdf, listAnnots, listForms, outline as loadOutline, searchFolder, searchText } from "../app/commands";
import type { DocSummary, Existing, FolderMatch, FormField, OutlineItem } from "../app/types";
import { setFullscreen } from "../app/window";
import { translate } from "../i18n";
import { notifyFailure } from "../messages/messages";
import { docHash } from "../settings/format";
import { parseLastPages, readStored, rememberPage, resumePage, writeStored } from "../settings/storage";
import { pageImages } from "./imageCache";
import {
  anchoredScroll,
  clampZoom,
  defaultFirstPage,
  fitWidth,
  flow as flowOf,
  gotoTarget,
  rowsInView,
  startZoom,
  stepHit,
  wheelZoom,
  wholePage,
  zoomIn,
  zoomOut,
} from "./layout";
import { PageColumn, type PageColumnHandle } from "./PageColumn";
import { currentSelection, withdrawSelection, type Tool } from "./PageView";
import { ThumbList } from "./ThumbList";
import { ContextMenu } from "./ContextMenu";
import { readingKey } from "./keymap";
import { pageMenu, pageOfId } from "./menu";
import { Ribbon } from "./Ribbon";
import { toolForTab, type RibbonTab, type ScanScope } from "./ribbon";
import "./document.css";

export interface DocumentViewProps {
  doc: DocSummary & { page?: number };
  active: boolean;
  revision?: number;
  onOpenFound?: (index: number, page: number) => void;
  onOpen?: () => void;
}

interface Hit {
  page: number;
  count: number;
  d: number;
}

type SideTab = "thumbs" | "outline" | "annots";

const annotLabels: Record<string, string> = {
  Highlight: "hl",
  Underline: "ul",
  StrikeOut: "so",
  Ink: "pen",
  FreeText: "tx",
  Text: "nt",
  Stamp: "st",
  Link: "lk",
  Square: "shapes",
  Circle: "shapes",
  Line: "shapes",
  Polygon: "shapes",
  PolyLine: "measure",
};

const menuWorking: ReadonlySet<string> = new Set(["copyText", "fit", "nightRead"]);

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

const zoomSteps = [10, 25, 50, 75, 100, 125, 150, 200, 300, 400];

export function DocumentView({ doc, active, revision = 0, onOpenFound, onOpen }: DocumentViewProps) {
  const docId = doc.id;
  const pages = doc.pages;
  const p0 = pages[0] ?? defaultFirstPage;
  const [zoom, setZoomState] = useState(startZoom);
  const [autoFit, setAutoFit] = useState(true);
  const [twoPages, setTwoPages] = useState(false);
  const [panel, setPanel] = useState(true);
  const [sideTab, setSideTab] = useState<SideTab>("thumbs");
  const [current, setCurrent] = useState(0);
  const [hits, setHits] = useState<Hit[] | null>(null);
  const [hitIndex, setHitIndex] = useState(0);
  const [findTerm, setFindTerm] = useState("");
  const [query, setQuery] = useState("");
  const [night, setNight] = useState(() => readStored("nightRead") === "1");
  const [presenting, setPresenting] = useState(false);
  const [tool, setTool] = useState<Tool>("sel");
  const [tab, setTab] = useState<RibbonTab>("read");
  const [scanScope, setScanScope] = useState<ScanScope>("cur");
  const [editable, setEditable] = useState(true);
  const [menu, setMenu] = useState<{ x: number; y: number; page: number; selection: boolean } | null>(null);
  const [contents, setContents] = useState<OutlineItem[] | null>(null);
  const [folder, setFolder] = useState<FolderMatch[] | null>(null);
  const [existing, setExisting] = useState<Existing[]>([]);
  const [forms, setForms] = useState<FormField[]>([]);
  const [fieldValues, setFieldValues] = useState<Record<string, string>>({});
  const [partner, setPartner] = useState<DocSummary | null>(null);
  const [size, setSize] = useState({ w: 0, h: 0 });
  const [gotoText, setGotoText] = useState("1");
  const [zoomMenu, setZoomMenu] = useState(false);
  const main = useRef<PageColumnHandle>(null);
  const partnerView = useRef<PageColumnHandle>(null);
  const searchBox = useRef<HTMLInputElement>(null);
  const gotoBox = useRef<HTMLInputElement>(null);
  const searchSeq = useRef(0);
  const started = useRef(false);

  const W = size.w || 1000;
  const H = size.h || 900;
  const layout = flowOf(W, p0, zoom, twoPages, presenting);
  const rows = rowsInView(H, p0, zoom, layout.columns);

  const setZoom = useCallback((value: number) => {
    setAutoFit(false);
    setZoomState(clampZoom(value));
  }, []);
  const fit = useCallback(
    (two = twoPages) => {
      setAutoFit(true);
      const el = main.current?.element;
      const value = fitWidth(el?.clientWidth ?? 0, p0, two);
      if (value !== null) setZoomState(value);
    },
    [twoPages, p0],
  );
  const scrollToPage = useCallback((index: number) => main.current?.scrollToPage(index), []);

  // List the document's annotations and fields at mount and at every revision.
  useEffect(() => {
    let live = true;
    listAnnots(docId).then(
      (list) => {
        if (!live) return;
        setExisting(list);
        setEditable(true);
      },
      () => {
        if (!live) return;
        setExisting([]);
        setEditable(false);
      },
    );
    listForms(docId).then(
      (list) => live && setForms(list),
      () => live && setForms([]),
    );
    return () => {
      live = false;
    };
  }, [docId, revision]);

  // A revision change drops older images and clears the search.
  const seenRevision = useRef(revision);
  useEffect(() => {
    if (seenRevision.current === revision) return;
    seenRevision.current = revision;
    pageImages.purge(docId, revision);
    searchSeq.current += 1;
    setHits(null);
    setFindTerm("");
  }, [docId, revision]);

  // Contents: loaded while shown, again at each revision; stale replies dropped.
  useEffect(() => {
    if (!panel || sideTab !== "outline") return;
    let live = true;
    loadOutline(docId).then(
      (list) => live && setContents(list),
      () => live && setContents([]),
    );
    return () => {
      live = false;
    };
  }, [panel, sideTab, docId, revision]);

  // First activation: fit to width, then the start page.
  useEffect(() => {
    if (!active || started.current) return;
    started.current = true;
    requestAnimationFrame(() => fit(false));
    let start = doc.page ?? 0;
    if (!(start > 0)) start = resumePage(parseLastPages(readStored("lastPages")), docHash(doc.name, pages.length), pages.length);
    if (start > 0 && start < pages.length) setTimeout(() => scrollToPage(start), 300);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active]);

  // Remember the reading position 600 ms after it settles.
  useEffect(() => {
    setGotoText(String(current + 1));
    if (!started.current) return;
    const timer = setTimeout(() => {
      const stored = parseLastPages(readStored("lastPages"));
      writeStored("lastPages", JSON.stringify(rememberPage(stored, docHash(doc.name, pages.length), current)));
    }, 600);
    return () => clearTimeout(timer);
  }, [current, doc.name, pages.length]);

  // While auto-fit is on, a size change fits again (at most once per frame).
  const onSize = useCallback((w: number, h: number) => setSize({ w, h }), []);
  useEffect(() => {
    if (!active || !autoFit || size.w === 0) return;
    const frame = requestAnimationFrame(() => {
      const value = fitWidth(size.w, p0, twoPages);
      if (value !== null) setZoomState(value);
    });
    return () => cancelAnimationFrame(frame);
  }, [size.w, size.h, active, autoFit, twoPages, p0]);

  useEffect(() => {
    if (!active) withdrawSelection(docId);
  }, [active, docId]);

  // Ctrl/⌘ + wheel zooms around the pointer, one update per frame.
  const zoomRef = useRef(zoom);
  zoomRef.current = zoom;
  useEffect(() => {
    const el = main.current?.element;
    if (!el || !active) return;
    let burst: { z0: number; sx: number; sy: number; px: number; py: number; z: number } | null = null;
    let frame = 0;
    const onWheel = (event: WheelEvent) => {
      if (!(event.ctrlKey || event.metaKey)) return;
      event.preventDefault();
      const base = burst ? burst.z : zoomRef.current;
      const next = wheelZoom(base, event.deltaY, event.deltaMode === 1);
      if (next === base) return;
      const box = el.getBoundingClientRect();
      if (!burst) burst = { z0: zoomRef.current, sx: el.scrollLeft, sy: el.scrollTop, px: 0, py: 0, z: base };
      burst.px = event.clientX - box.left;
      burst.py = event.clientY - box.top;
      burst.z = next;
      if (frame !== 0) return;
      frame = requestAnimationFrame(() => {
        const b = burst!;
        setZoom(b.z);
        frame = requestAnimationFrame(() => {
          el.scrollLeft = anchoredScroll(b.sx, b.px, b.z, b.z0);
          el.scrollTop = anchoredScroll(b.sy, b.py, b.z, b.z0);
          burst = null;
          frame = 0;
        });
      });
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => {
      el.removeEventListener("wheel", onWheel);
      cancelAnimationFrame(frame);
    };
  }, [active, setZoom]);

  // Hand tool: the content follows the pointer.
  const pan = useRef<{ x: number; y: number; left: number; top: number } | null>(null);
  const onPanDown = (event: React.PointerEvent<HTMLDivElement>) => {
    const el = main.current?.element;
    if (tool !== "hand" || event.button !== 0 || !el) return;
    try {
      el.setPointerCapture(event.pointerId);
    } catch {
      // a pointer the browser no longer knows: panning still follows moves over the view
    }
    pan.current = { x: event.clientX, y: event.clientY, left: el.scrollLeft, top: el.scrollTop };
    el.classList.add("panning");
  };
  const onPanMove = (event: React.PointerEvent<HTMLDivElement>) => {
    const el = main.current?.element;
    if (!pan.current || !el) return;
    el.scrollLeft = pan.current.left - (event.clientX - pan.current.x);
    el.scrollTop = pan.current.top - (event.clientY - pan.current.y);
  };
  const onPanUp = () => {
    pan.current = null;
    main.current?.element?.classList.remove("panning");
  };

  // Search in the document and, when open, in the partner.
  const runSearch = (text: string) => {
    searchSeq.current += 1;
    const seq = searchSeq.current;
    const term = text.trim().toLowerCase();
    setFindTerm(term);
    if (term === "") {
      setHits(null);
      return;
    }
    const targets = partner ? [docId, partner.id] : [docId];
    Promise.all(targets.map((id) => searchText(id, text).then((list) => list.map((item) => ({ ...item, d: id })))))
      .then((lists) => {
        if (seq !== searchSeq.current) return;
        const all = lists.flat();
        setHits(all);
        setHitIndex(0);
        if (all.length > 0) showHit(all[0]);
      })
      .catch((failure: unknown) => {
        if (seq === searchSeq.current) notifyFailure(failure);
      });
  };
  const showHit = (hit: Hit) => {
    if (hit.d === docId) scrollToPage(hit.page);
    else partnerView.current?.scrollToPage(hit.page);
  };
  const step = (delta: number) => {
    if (!hits || hits.length === 0) return;
    const next = stepHit(hitIndex, delta, hits.length);
    setHitIndex(next);
    showHit(hits[next]);
  };
  const hitPages = useMemo(() => new Set((hits ?? []).filter((hit) => hit.d === docId).map((hit) => hit.page)), [hits, docId]);

  const runFolderSearch = () => {
    const text = query.trim();
    if (text === "") {
      searchBox.current?.focus();
      return;
    }
    searchFolder(query).then(setFolder, (failure: unknown) => notifyFailure(failure));
  };

  // Side by side: choose, replace or close the partner.
  const toggleSplit = () => {
    if (partner) {
      pageImages.purge(partner.id);
      closePdf(partner.id).catch(() => undefined);
      setPartner(null);
      return;
    }
    invoke<DocSummary | null>("open_pdf", { password: null, retry: false }).then(
      (next) => {
        if (!next) return;
        setPartner(next);
      },
      (failure: unknown) => notifyFailure(failure),
    );
  };
  const partnerRef = useRef<DocSummary | null>(null);
  partnerRef.current = partner;
  useEffect(
    () => () => {
      pageImages.purge(docId);
      const other = partnerRef.current;
      if (other) {
        pageImages.purge(other.id);
        closePdf(other.id).catch(() => undefined);
      }
    },
    [docId],
  );
  useEffect(() => {
    const onCrashed = (event: Event) => {
      if ((event as CustomEvent<number>).detail === partnerRef.current?.id) {
        pageImages.purge(partnerRef.current!.id);
        setPartner(null);
      }
    };
    window.addEventListener("doc-crashed", onCrashed);
    return () => window.removeEventListener("doc-crashed", onCrashed);
  }, []);

  const toggleNight = () => {
    setNight((on) => {
      writeStored("nightRead", on ? "0" : "1");
      return !on;
    });
  };
  const toggleTwoPages = () => {
    const next = !twoPages;
    setTwoPages(next);
    fit(next);
  };
  const showWholePage = useCallback(() => {
    const el = main.current?.element;
    const page = pages[current] ?? p0;
    setZoom(wholePage(el?.clientWidth || 1000, el?.clientHeight || 900, page));
    requestAnimationFrame(() => scrollToPage(current));
  }, [pages, current, p0, setZoom, scrollToPage]);

  // Presentation: the body class hides the chrome; the window goes full screen.
  const presentStarted = useRef(false);
  useEffect(() => {
    if (!presentStarted.current && !presenting) return;
    presentStarted.current = true;
    document.body.classList.toggle("present", presenting);
    void setFullscreen(presenting);
    const timer = setTimeout(() => (presenting ? showWholePage() : fit()), 250);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [presenting]);
  const presentingRef = useRef(presenting);
  presentingRef.current = presenting;
  useEffect(
    () => () => {
      if (presentingRef.current) {
        document.body.classList.remove("present");
        void setFullscreen(false);
      }
    },
    [],
  );

  // Keys of the active view.
  const tabRef = useRef(tab);
  tabRef.current = tab;
  useEffect(() => {
    if (!active) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented) return;
      const target = event.target as HTMLElement | null;
      const typing = !!target && (["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName) || target.isContentEditable);
      const { action, prevent } = readingKey(event, {
        overlay: document.querySelector(".overlay") !== null,
        typing,
        presenting: presentingRef.current,
        pagesTab: tabRef.current === "pages",
        selected: false,
      });
      if (action === null) return;
      if (prevent) event.preventDefault();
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
          setTool(action);
          break;
        case "find":
          setTab("read");
          setTimeout(() => searchBox.current?.focus(), 30);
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
          // An open edit box commits its text on blur; saving itself comes with pending edits.
          (document.activeElement as HTMLElement | null)?.blur?.();
          break;
        default:
          // undo, redo, print and the annotation keys arrive with their features
          break;
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active, pages.length, fit, setZoom, scrollToPage]);
  const currentRef = useRef(current);
  currentRef.current = current;

  const onField = useCallback((key: string, value: string) => setFieldValues((old) => ({ ...old, [key]: value })), []);
  const noCurrent = useCallback(() => undefined, []);
  const fieldsByPage = useMemo(() => {
    const map = new Map<number, FormField[]>();
    for (const field of forms) map.set(field.page, [...(map.get(field.page) ?? []), field]);
    return map;
  }, [forms]);

  const zoomAnchor = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    if (!zoomMenu) return;
    const close = () => setZoomMenu(false);
    const onPress = (event: PointerEvent) => {
      if (!zoomAnchor.current?.contains(event.target as Node)) close();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        close();
      }
    };
    window.addEventListener("pointerdown", onPress, true);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("resize", close);
    window.addEventListener("blur", close);
    window.addEventListener("scroll", close, true);
    return () => {
      window.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("resize", close);
      window.removeEventListener("blur", close);
      window.removeEventListener("scroll", close, true);
    };
  }, [zoomMenu]);

  const onGotoKey = (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    const target = gotoTarget(gotoText, pages.length);
    if (target === null) setGotoText(String(current + 1));
    else {
      scrollToPage(target);
      event.currentTarget.blur();
    }
  };

  const chooseFolderResult = (match: FolderMatch) => {
    setFolder(null);
    onOpenFound?.(match.idx, match.first);
  };

  const chooseTab = (next: RibbonTab) => {
    setTab(next);
    setTool(toolForTab(next, tool ?? "sel") as Tool);
  };
  const onRibbon = (id: string) => {
    if (id === "sel") setTool("sel");
    else if (id === "hand") setTool(tool === "hand" ? "sel" : "hand");
    else if (id === "open") onOpen?.();
    else if (id === "split") toggleSplit();
    else if (id === "twoPages") toggleTwoPages();
    else if (id === "fit") fit();
    else if (id === "nightRead") toggleNight();
    else if (id === "fullscreen") setPresenting(true);
  };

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
  const onMenu = (id: string) => {
    if (id === "copyText") {
      const text = currentSelection()?.text ?? "";
      navigator.clipboard?.writeText(text).catch(() => undefined);
    } else if (id === "fit") fit();
    else if (id === "nightRead") toggleNight();
  };

  const nightClass = night ? " night" : "";
  return (
    <div className={`document-view${presenting ? " presenting" : ""}`} data-doc={docId}>
      <Ribbon
        tab={tab}
        onTab={chooseTab}
        editable={editable}
        active={active}
        context={{ tool, locked: doc.locked, modified: doc.modified, pageCount: pages.length }}
        tool={tool}
        pressed={{ split: !!partner, twoPages, nightRead: night }}
        icons={ribbonIcons}
        onAct={onRibbon}
        scanScope={scanScope}
        onScanScope={setScanScope}
        search={
              <div className="search-box">
                <input
                  ref={searchBox}
                  type="search"
                  maxLength={256}
                  placeholder={translate("search")}
                  value={query}
                  onChange={(event) => {
                    setQuery(event.target.value);
                    if (event.target.value === "") runSearch("");
                  }}
                  onKeyDown={(event) => {
                    if (event.key === "Enter") runSearch(query);
                  }}
                />
                {hits && <span className="search-count">{hits.length > 0 ? translate("res", { i: hitIndex + 1, n: hits.length }) : translate("none")}</span>}
                {hits && hits.length > 1 && (
                  <>
                    <button type="button" className="icon" title={translate("prev")} aria-label={translate("prev")} data-act="prev" onClick={() => step(-1)}>
                      <ChevronUp size={16} />
                    </button>
                    <button type="button" className="icon" title={translate("next")} aria-label={translate("next")} data-act="next" onClick={() => step(1)}>
                      <ChevronDown size={16} />
                    </button>
                  </>
                )}
                <button type="button" className="icon" title={translate("folderSearch")} aria-label={translate("folderSearch")} data-act="folderSearch" onClick={runFolderSearch}>
                  <FolderSearch size={16} />
                </button>
              </div>
        }
      />
      {folder && (
        <div className="folder-results" role="listbox">
          {folder.length === 0 && <div className="muted">{translate("none")}</div>}
          {folder.map((match) => (
            <button type="button" key={match.idx} onClick={() => chooseFolderResult(match)}>
              <span>{match.name}</span> <span className="muted">{match.total}</span>
            </button>
          ))}
          <button type="button" onClick={() => setFolder(null)}>
            {translate("close")}
          </button>
        </div>
      )}
      <div className="doc-body">
        {panel && tab !== "pages" && (
          <aside className="side-panel">
            <div className="side-tabs" role="tablist">
              {(["thumbs", "outline", "annots"] as const).map((tab) => (
                <button key={tab} type="button" role="tab" data-tab={tab} aria-selected={sideTab === tab} onClick={() => setSideTab(tab)}>
                  {translate(tab)}
                </button>
              ))}
            </div>
            {sideTab === "thumbs" && <ThumbList docId={docId} pages={pages} current={current} revision={revision} onChoose={scrollToPage} />}
            {sideTab === "outline" && <Contents items={contents} current={current} onChoose={scrollToPage} />}
            {sideTab === "annots" && <AnnotList items={existing} current={current} onChoose={scrollToPage} />}
          </aside>
        )}
        <div className="main-wrap" onContextMenu={openMenu} onPointerDown={onPanDown} onPointerMove={onPanMove} onPointerUp={onPanUp} onPointerCancel={onPanUp}>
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
            findTerm={findTerm}
            hitPages={hitPages}
            fieldsByPage={fieldsByPage}
            fieldValues={fieldValues}
            onField={onField}
            onCurrent={setCurrent}
            onSize={onSize}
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
            onCurrent={noCurrent}
          />
        )}
      </div>
      <footer className="status-bar">
        <button type="button" className="icon" data-act="panel" aria-pressed={panel && tab !== "pages"} disabled={tab === "pages"} title={translate("thumbs")} aria-label={translate("thumbs")} onClick={() => setPanel(!panel)}>
          <PanelLeft size={16} />
        </button>
        <span className="goto" title={`${translate("gotoPage")} (Ctrl+G)`}>
          <input
            ref={gotoBox}
            className="goto-box"
            type="number"
            aria-label={translate("gotoPage")}
            value={gotoText}
            onFocus={(event) => event.currentTarget.select()}
            onChange={(event) => setGotoText(event.target.value)}
            onKeyDown={onGotoKey}
          />
          <span> / {pages.length}</span>
        </span>
        <span className="spacer" />
        <button type="button" className="icon" data-act="zoomOut" title={`${translate("zoomOut")} (Ctrl+-)`} aria-label={translate("zoomOut")} disabled={zoom <= 0.1} onClick={() => setZoom(zoomOut(zoom))}>
          <Minus size={16} />
        </button>
        <input
          className="zoom-slider"
          type="range"
          min={10}
          max={400}
          step={5}
          aria-label={translate("zoomMenu")}
          value={Math.round(zoom * 100)}
          onChange={(event) => setZoom(Number(event.target.value) / 100)}
        />
        <button type="button" className="icon" data-act="zoomIn" title={`${translate("zoomIn")} (Ctrl++)`} aria-label={translate("zoomIn")} disabled={zoom >= 4} onClick={() => setZoom(zoomIn(zoom))}>
          <Plus size={16} />
        </button>
        <span className="zoom-menu-anchor" ref={zoomAnchor}>
          <button type="button" className="zoom-value" title={translate("zoomMenu")} aria-expanded={zoomMenu} onClick={() => setZoomMenu(!zoomMenu)}>
            {Math.round(zoom * 100)} %
          </button>
          {zoomMenu && (
            <div className="zoom-menu" role="menu">
              <button type="button" role="menuitem" onClick={() => (setZoomMenu(false), fit())}>
                {translate("fit")}
              </button>
              <button type="button" role="menuitem" onClick={() => (setZoomMenu(false), showWholePage())}>
                {translate("fitPage")}
              </button>
              <hr />
              {zoomSteps.map((percent) => (
                <button type="button" role="menuitemcheckbox" aria-checked={Math.round(zoom * 100) === percent} key={percent} onClick={() => (setZoomMenu(false), setZoom(percent / 100))}>
                  {percent} %
                </button>
              ))}
            </div>
          )}
        </span>
      </footer>
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          items={pageMenu({ page: menu.page, hasSelection: menu.selection, editable, night, working: menuWorking }, translate)}
          onChoose={onMenu}
          onClose={closeMenu}
        />
      )}
      {presenting && (
        <button type="button" className="exit-present" title={translate("exitFullscreen")} aria-label={translate("exitFullscreen")} onClick={() => setPresenting(false)}>
          <X size={18} />
        </button>
      )}
    </div>
  );
}

function Contents({ items, current, onChoose }: { items: OutlineItem[] | null; current: number; onChoose: (page: number) => void }) {
  if (items === null) return null;
  if (items.length === 0) return <p className="side-empty">{translate("noOutline")}</p>;
  return (
    <div className="side-list">
      {items.map((item, i) => (
        <button
          type="button"
          key={i}
          className={item.page === current ? "current" : undefined}
          style={{ paddingLeft: 6 + Math.min(item.level, 8) * 12 }}
          disabled={item.page == null}
          onClick={() => item.page != null && onChoose(item.page)}
        >
          {item.title || "—"}
        </button>
      ))}
    </div>
  );
}

function AnnotList({ items, current, onChoose }: { items: Existing[]; current: number; onChoose: (page: number) => void }) {
  if (items.length === 0) return <p className="side-empty">{translate("noAnnots")}</p>;
  const sorted = items
    .map((item, order) => ({ item, order }))
    .sort((a, b) => a.item.page - b.item.page || a.order - b.order)
    .slice(0, 5000);
  return (
    <div className="side-list">
      {sorted.map(({ item }, i) => {
        const label = translate(annotLabels[item.sub] ?? "annots");
        return (
          <button type="button" key={i} title={label} className={item.page === current ? "current" : undefined} onClick={() => onChoose(item.page)}>
            {item.page + 1} {label}
          </button>
        );
      })}
    </div>
  );
}
