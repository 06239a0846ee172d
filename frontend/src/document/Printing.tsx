// Printing through the web view: the dialog that chooses pages and quality,
// and the job that fetches one image per page, lays them out as print
// sheets outside the application's root and opens the print dialog.
import { useEffect, useRef, useState, type RefObject } from "react";
import { createPortal } from "react-dom";
import { printView, renderPrint } from "../app/commands";
import type { PageSize } from "../app/types";
import { translate } from "../i18n";
import { notifyFailure } from "../messages/messages";
import { Dialog } from "../shell/Dialog";
import { isMac } from "./ribbon";
import { printDpi, printLimit, printPages, printWidthPx, type PrintOptions, type PrintScope } from "./printing";

export function PrintDialog(props: { pageCount: number; current: number; dirty: boolean; onUse: (options: PrintOptions) => void; onClose: () => void }) {
  const [scope, setScope] = useState<PrintScope>("all");
  const [range, setRange] = useState(`1-${props.pageCount}`);
  const [highQuality, setHighQuality] = useState(false);
  const pages = printPages(scope, range, props.pageCount, props.current);
  const limit = printLimit(highQuality);
  const tooMany = pages !== null && pages.length > limit;
  const usable = pages !== null && !tooMany;
  const choice = (value: PrintScope, label: string) => (
    <label className="choice">
      <input type="radio" name="print-scope" value={value} checked={scope === value} onChange={() => setScope(value)} />
      {label}
    </label>
  );
  return (
    <Dialog title={translate("printT")} className="print-dialog">
      <form
        onSubmit={(event) => {
          event.preventDefault();
          if (usable) props.onUse({ pages, dpi: printDpi(highQuality) });
        }}
      >
        <fieldset>
          <legend>{translate("pages")}</legend>
          {choice("all", `${translate("allPages")} (${props.pageCount})`)}
          {choice("cur", `${translate("curPage")} (${props.current + 1})`)}
          <span className="choice">
            {choice("range", translate("printRange"))}
            <input
              className="print-range"
              aria-label={translate("printRange")}
              style={{ width: 120 }}
              maxLength={200}
              value={range}
              onFocus={() => setScope("range")}
              onChange={(event) => setRange(event.target.value)}
            />
          </span>
        </fieldset>
        <label className="choice">
          <input type="checkbox" checked={highQuality} onChange={(event) => setHighQuality(event.target.checked)} />
          {translate("printHq")}
        </label>
        {scope === "range" && pages === null && <p className="warn">{translate("e_bad_range")}</p>}
        {tooMany && <p className="warn">{translate("printTooMany", { n: limit })}</p>}
        {props.dirty && <p className="muted">{translate("printUnsaved")}</p>}
        <div className="dialog-buttons">
          <button type="button" data-cancel="" onClick={props.onClose}>
            {translate("cancel")}
          </button>
          <button type="submit" className="primary" disabled={!usable}>
            {translate("print")}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

const fetchers = 3;

type Done = RefObject<() => void>;

// The container of the print sheets: outside the application's root, so that
// printing shows the sheets alone; there while the job runs.
function usePrintSheets() {
  const [sheets] = useState(() => {
    const element = document.createElement("div");
    element.className = "printjob";
    element.setAttribute("aria-hidden", "true");
    return element;
  });
  useEffect(() => {
    document.body.appendChild(sheets);
    return () => sheets.remove();
  }, [sheets]);
  return sheets;
}

// One image per page to print, fetched a few at a time, in page order; the
// first failure ends the job. Their URLs go with the job.
function usePageImages(docId: number, sizes: readonly PageSize[], options: PrintOptions, ended: RefObject<boolean>, onDone: Done) {
  const count = options.pages.length;
  const [urls, setUrls] = useState<(string | null)[]>(() => options.pages.map(() => null));
  useEffect(() => {
    ended.current = false;
    const made: string[] = [];
    let next = 0;
    const end = () => {
      if (ended.current) return;
      ended.current = true;
      onDone.current();
    };
    const fetchOne = async () => {
      while (!ended.current && next < count) {
        const position = next++;
        const page = options.pages[position];
        try {
          const bytes = await renderPrint(docId, page, printWidthPx(sizes[page]?.w ?? 612, options.dpi));
          if (ended.current) return;
          const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: "image/jpeg" }));
          made.push(url);
          setUrls((list) => list.map((old, k) => (k === position ? url : old)));
        } catch (failure) {
          if (ended.current) return;
          notifyFailure(failure, { docId });
          end();
          return;
        }
      }
    };
    for (let k = 0; k < Math.min(fetchers, count); k++) void fetchOne();
    return () => {
      ended.current = true;
      for (const url of made) URL.revokeObjectURL(url);
    };
  }, [docId, sizes, options, count, ended, onDone]);
  return urls;
}

// Opens the print dialog once every sheet is drawn, after a frame: the
// application's on Apple systems, the web view's elsewhere. The job ends with
// it (or with the failure to open it).
function usePrintDialog(complete: boolean, ended: RefObject<boolean>, onDone: Done) {
  const [dialogOpen, setDialogOpen] = useState(false);
  const started = useRef(false);
  useEffect(() => {
    if (!complete || started.current) return;
    started.current = true;
    requestAnimationFrame(() => {
      if (ended.current) return;
      setDialogOpen(true);
      if (isMac(navigator.platform ?? "")) {
        printView().catch((failure: unknown) => {
          if (ended.current) return;
          notifyFailure(failure);
          ended.current = true;
          onDone.current();
        });
        return;
      }
      window.print();
      ended.current = true;
      onDone.current();
    });
  }, [complete, ended, onDone]);
  return dialogOpen;
}

export function PrintJob(props: { docId: number; sizes: readonly PageSize[]; options: PrintOptions; onDone: () => void }) {
  const { docId, sizes, options } = props;
  const count = options.pages.length;
  const ended = useRef(false);
  const onDone = useRef(props.onDone);
  onDone.current = props.onDone;
  const urls = usePageImages(docId, sizes, options, ended, onDone);
  const sheets = usePrintSheets();
  const [settled, setSettled] = useState(0);
  const received = urls.filter((url) => url !== null).length;
  const dialogOpen = usePrintDialog(received === count && settled >= count, ended, onDone);

  const stop = () => {
    ended.current = true;
    onDone.current();
  };
  return (
    <>
      <Dialog title={translate("printT")} className="print-job noprint">
        <p>{dialogOpen ? translate("printOpen") : translate("printPrep", { i: received, n: count })}</p>
        <progress max={count} value={dialogOpen ? count : received} />
        <div className="dialog-buttons">
          <button type="button" data-cancel="" onClick={stop}>
            {translate(dialogOpen ? "close" : "cancel")}
          </button>
        </div>
      </Dialog>
      {createPortal(<PrintSheets pages={options.pages} sizes={sizes} urls={urls} onSettled={() => setSettled((n) => n + 1)} />, sheets)}
    </>
  );
}

// A sheet per page, across when the page is wider than high, with its image
// once fetched; `onSettled` counts the images drawn (or failed).
function PrintSheets(props: { pages: number[]; sizes: readonly PageSize[]; urls: (string | null)[]; onSettled: () => void }) {
  return props.pages.map((page, position) => {
    const size = props.sizes[page];
    const wide = !!size && size.w > size.h;
    const url = props.urls[position];
    return (
      <div key={position} className={wide ? "psheet wide" : "psheet"} data-page={page}>
        {url && <img src={url} alt="" onLoad={props.onSettled} onError={props.onSettled} />}
      </div>
    );
  });
}
