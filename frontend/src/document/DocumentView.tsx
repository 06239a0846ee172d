// The reading surface of one open document: the main page view with zoom,
// navigation and search, the side panel, the status bar, presentation, two
// pages, night reading, the hand tool and a side-by-side partner.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ChevronDown, ChevronUp, Columns2, FolderSearch, Hand, Maximize, Minus, Moon, MousePointer2, PanelLeft, Plus, SplitSquareHorizontal, StretchHorizontal, X } from "lucide-react";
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
import { withdrawSelection, type Tool } from "./PageView";
import { ThumbList } from "./ThumbList";
import "./document.css";

export interface DocumentViewProps {
  doc: DocSummary & { page?: number };
  active: boolean;
  revision?: number;
  onOpenFound?: (index: number, page: number) => void;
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

const zoomSteps = [10, 25, 50, 75, 100, 125, 150, 200, 300, 400];

export function DocumentView({ doc, active, revision = 0, onOpenFound }: DocumentViewProps) {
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
      (list) => live && setExisting(list),
      () => live && setExisting([]),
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
  useEffect(() => {
    if (!active) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented) return;
      const mod = event.ctrlKey || event.metaKey;
      const target = event.target as HTMLElement | null;
      const typing = !!target && (["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName) || target.isContentEditable);
      const el = main.current?.element;
      const handled = () => event.preventDefault();
      if (event.key === "F11") {
        handled();
        setPresenting((on) => !on);
        return;
      }
      if (presentingRef.current) {
        if (["ArrowRight", "ArrowDown", "PageDown", " "].includes(event.key)) {
          handled();
          scrollToPage(Math.min(pages.length - 1, currentRef.current + 1));
        } else if (["ArrowLeft", "ArrowUp", "PageUp", "Backspace"].includes(event.key)) {
          handled();
          scrollToPage(Math.max(0, currentRef.current - 1));
        } else if (event.key === "Escape") {
          handled();
          setPresenting(false);
        }
        return;
      }
      if (mod && !event.altKey) {
        const key = event.key.toLowerCase();
        if (key === "f") {
          handled();
          setTimeout(() => searchBox.current?.focus(), 30);
        } else if (key === "0") {
          handled();
          fit();
        } else if (key === "g") {
          handled();
          gotoBox.current?.focus();
          gotoBox.current?.select();
        } else if (key === "+" || key === "=") {
          handled();
          setZoom(zoomIn(zoomRef.current));
        } else if (key === "-") {
          handled();
          setZoom(zoomOut(zoomRef.current));
        }
        return;
      }
      if (typing || mod) return;
      if (!event.altKey && event.key === "v") setTool("sel");
      else if (!event.altKey && event.key === "h") setTool("hand");
      if (event.altKey || event.shiftKey) return;
      const go = (page: number) => {
        handled();
        scrollToPage(Math.max(0, Math.min(pages.length - 1, page)));
      };
      if (event.key === "Home") go(0);
      else if (event.key === "End") go(pages.length - 1);
      else if (event.key === "ArrowLeft") go(currentRef.current - 1);
      else if (event.key === "ArrowRight") go(currentRef.current + 1);
      else if ((event.key === "PageDown" || event.key === "PageUp") && el) {
        handled();
        el.scrollBy({ top: (event.key === "PageDown" ? 0.9 : -0.9) * el.clientHeight });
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

  const nightClass = night ? " night" : "";
  return (
    <div className={`document-view${presenting ? " presenting" : ""}`} data-doc={docId}>
      <div className="read-bar" role="toolbar">
        <ToolButton label={translate("sel")} pressed={tool === "sel"} onClick={() => setTool("sel")} icon={<MousePointer2 size={16} />} name="sel" />
        <ToolButton label={translate("hand")} pressed={tool === "hand"} onClick={() => setTool(tool === "hand" ? "sel" : "hand")} icon={<Hand size={16} />} name="hand" />
        <span className="sep" />
        <ToolButton label={translate("split")} pressed={!!partner} onClick={toggleSplit} icon={<SplitSquareHorizontal size={16} />} name="split" text />
        <ToolButton label={translate("twoPages")} pressed={twoPages} onClick={toggleTwoPages} icon={<Columns2 size={16} />} name="twoPages" text />
        <ToolButton label={translate("fit")} onClick={() => fit()} icon={<StretchHorizontal size={16} />} name="fit" text />
        <ToolButton label={translate("nightRead")} pressed={night} onClick={toggleNight} icon={<Moon size={16} />} name="nightRead" text />
        <ToolButton label={translate("fullscreen")} onClick={() => setPresenting(true)} icon={<Maximize size={16} />} name="fullscreen" text />
        <span className="sep" />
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
      </div>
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
        {panel && (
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
        <div className="main-wrap" onPointerDown={onPanDown} onPointerMove={onPanMove} onPointerUp={onPanUp} onPointerCancel={onPanUp}>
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
        <button type="button" className="icon" data-act="panel" aria-pressed={panel} title={translate("thumbs")} aria-label={translate("thumbs")} onClick={() => setPanel(!panel)}>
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
      {presenting && (
        <button type="button" className="exit-present" title={translate("exitFullscreen")} aria-label={translate("exitFullscreen")} onClick={() => setPresenting(false)}>
          <X size={18} />
        </button>
      )}
    </div>
  );
}

function ToolButton(props: { label: string; name: string; icon: React.ReactNode; pressed?: boolean; text?: boolean; onClick: () => void }) {
  return (
    <button type="button" className="tool" data-act={props.name} title={props.label} aria-label={props.label} aria-pressed={props.pressed} onClick={props.onClick}>
      {props.icon}
      {props.text && <span>{props.label}</span>}
    </button>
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
