// The small dialogs of the document view: properties, page numbers and
// watermark, splitting, booklet, crop and compression. Each gathers and
// checks values; the view runs the command (the booklet sends its own).
import { useEffect, useState, type ReactNode } from "react";
import { docProps, imposePdf } from "../app/commands";
import type { Decor, DocPropsReply } from "../app/types";
import { currentLanguage, translate, type Key } from "../i18n";
import { notifyFailure } from "../messages/messages";
import { announceCreated } from "../messages/created";
import { formatSize } from "../settings/format";
import { parsePrintRange } from "./printing";
import { Dialog } from "../shell/Dialog";
import {
  applicationText,
  cropMargins,
  decorTextValid,
  digitsOnly,
  numbersDecor,
  offersScope,
  propsChanged,
  propsKeys,
  sheetCount,
  splitParts,
  watermarkDecor,
  type ImposeMode,
  type NumberPos,
  type PropsFields,
} from "./docDialogs";

function Buttons(props: { cancel: Key; primary: Key; enabled: boolean; onCancel: () => void; children?: ReactNode }) {
  return (
    <div className="dialog-buttons">
      <button type="button" data-cancel="" onClick={props.onCancel}>
        {translate(props.cancel)}
      </button>
      <button type="submit" className="primary" disabled={!props.enabled}>
        {props.children ?? translate(props.primary)}
      </button>
    </div>
  );
}

const submitWith = (run: () => void) => (event: React.FormEvent) => {
  event.preventDefault();
  run();
};

export function PropsDialog(props: { docId: number; editable: boolean; onApply: (fields: PropsFields) => void; onClose: () => void }) {
  const { docId, onClose } = props;
  const [reply, setReply] = useState<DocPropsReply | null>(null);
  const [fields, setFields] = useState<PropsFields>({ title: "", author: "", subject: "", keywords: "" });
  useEffect(() => {
    let current = true;
    docProps(docId).then(
      (answer) => {
        if (!current) return;
        setReply(answer);
        setFields({ title: answer.title, author: answer.author, subject: answer.subject, keywords: answer.keywords });
      },
      (failure: unknown) => {
        if (!current) return;
        notifyFailure(failure);
        onClose();
      },
    );
    return () => {
      current = false;
    };
  }, [docId, onClose]);

  if (reply === null)
    return (
      <Dialog title={translate("props")} className="props-dialog">
        <p className="muted">{translate("working")}</p>
        <div className="dialog-buttons">
          <button type="button" data-cancel="" onClick={onClose}>
            {translate("cancel")}
          </button>
        </div>
      </Dialog>
    );
  const changed = propsChanged(fields, reply);
  const lang = currentLanguage();
  const rows: [Key, string, string?][] = [[`prop_file`, reply.name, reply.name], ["prop_size", `${formatSize(reply.size, lang)} · ${translate("pagesCount", { n: reply.pages })}`]];
  if (reply.created) rows.push(["prop_created", reply.created]);
  if (reply.modified) rows.push(["prop_modified", reply.modified]);
  const app = applicationText(reply.creator, reply.producer);
  if (app) rows.push(["prop_app", app]);
  rows.push(["prop_version", `PDF ${reply.version}`], ["prop_security", translate(reply.locked ? "prop_locked" : "prop_open")]);
  return (
    <Dialog title={translate("props")} className="props-dialog">
      <form onSubmit={submitWith(() => (changed && props.editable ? props.onApply(fields) : onClose()))}>
        {propsKeys.map((key) => (
          <label key={key} className="field">
            <span>{translate(`prop_${key}` as Key)}</span>
            <input
              name={key}
              maxLength={1000}
              disabled={!props.editable}
              value={fields[key]}
              onChange={(event) => setFields({ ...fields, [key]: event.target.value })}
            />
          </label>
        ))}
        {!props.editable && <p className="muted">{translate("propsReadOnly")}</p>}
        <dl className="props-list">
          {rows.map(([key, value, title]) => (
            <div key={key}>
              <dt>{translate(key)}</dt>
              <dd title={title}>{value}</dd>
            </div>
          ))}
        </dl>
        <div className="dialog-buttons">
          <button type="button" data-cancel="" onClick={onClose}>
            {translate(changed ? "cancel" : "close")}
          </button>
          {props.editable && (
            <button type="submit" className="primary" disabled={!changed}>
              {translate("apply")}
            </button>
          )}
        </div>
      </form>
    </Dialog>
  );
}

export type DecorateMode = "numbers" | "watermark";
const numberFormats = ["{n}", "{n} / {total}"];
const positions: NumberPos[] = ["tl", "tc", "tr", "bl", "bc", "br"];
const custom = "custom";

interface Numbering {
  format: string;
  customText: string;
  pos: NumberPos;
  start: string;
  size: string;
  skipFirst: boolean;
}

interface Watermark {
  text: string;
  color: string;
  opacity: number;
}

export function DecorateDialog(props: { mode: DecorateMode; selectedCount: number; pageCount: number; onUse: (decor: Decor, allPages: boolean) => void; onClose: () => void }) {
  const pageText = translate("fmtPage");
  const formats = [...numberFormats, pageText];
  const [numbering, setNumbering] = useState<Numbering>({ format: formats[0], customText: pageText, pos: "bc", start: "1", size: "10", skipFirst: false });
  const [watermark, setWatermark] = useState<Watermark>(() => ({ text: translate("wmDefault"), color: "#808080", opacity: 25 }));
  const scoped = offersScope(props.selectedCount, props.pageCount);
  const [allPages, setAllPages] = useState(true);
  const numbers = props.mode === "numbers";
  const text = numbers ? (numbering.format === custom ? numbering.customText : numbering.format) : watermark.text;
  const valid = decorTextValid(text);
  const submit = () => {
    if (!valid) return;
    const today = new Date().toLocaleDateString();
    const { pos, size, start, skipFirst } = numbering;
    const decor = numbers ? numbersDecor({ text, pos, size, start, skipFirst, today }) : watermarkDecor({ text, color: watermark.color, opacityPercent: watermark.opacity, today });
    props.onUse(decor, !scoped || allPages);
  };
  return (
    <Dialog title={translate(numbers ? "numbersT" : "watermarkT")} className="decorate-dialog">
      <form onSubmit={submitWith(submit)}>
        {scoped ? (
          <fieldset>
            <label className="choice">
              <input type="radio" name="decor-scope" checked={allPages} onChange={() => setAllPages(true)} />
              {`${translate("allPages")} (${props.pageCount})`}
            </label>
            <label className="choice">
              <input type="radio" name="decor-scope" value="selected" checked={!allPages} onChange={() => setAllPages(false)} />
              {translate("selPages", { n: props.selectedCount })}
            </label>
          </fieldset>
        ) : (
          <p className="muted">{translate("decorHint")}</p>
        )}
        {numbers ? <NumberingFields formats={formats} value={numbering} onChange={setNumbering} /> : <WatermarkFields value={watermark} onChange={setWatermark} />}
        <Buttons cancel="cancel" primary="apply" enabled={valid} onCancel={props.onClose} />
      </form>
    </Dialog>
  );
}

const sample = (format: string) => format.replace("{n}", "1").replace("{total}", "10");

function NumberingFields({ formats, value, onChange }: { formats: string[]; value: Numbering; onChange: (value: Numbering) => void }) {
  return (
    <>
      <label className="field">
        <span>{translate("format")}</span>
        <select name="format" value={value.format} onChange={(event) => onChange({ ...value, format: event.target.value })}>
          {formats.map((f) => (
            <option key={f} value={f}>
              {sample(f)}
            </option>
          ))}
          <option value={custom}>{translate("fmtCustom")}</option>
        </select>
      </label>
      {value.format === custom && (
        <label className="field">
          <input name="custom" autoFocus maxLength={200} value={value.customText} onChange={(event) => onChange({ ...value, customText: event.target.value })} />
          <span className="muted">{translate("customHint")}</span>
        </label>
      )}
      <label className="field">
        <span>{translate("position")}</span>
        <select name="position" value={value.pos} onChange={(event) => onChange({ ...value, pos: event.target.value as NumberPos })}>
          {positions.map((p) => (
            <option key={p} value={p}>
              {translate(`pos_${p}` as Key)}
            </option>
          ))}
        </select>
      </label>
      <label className="field">
        <span>{translate("startAt")}</span>
        <input name="start" inputMode="numeric" value={value.start} onChange={(event) => onChange({ ...value, start: digitsOnly(event.target.value, 7) })} />
      </label>
      <label className="field">
        <span>{translate("fontSize")}</span>
        <input name="size" inputMode="decimal" maxLength={4} value={value.size} onChange={(event) => onChange({ ...value, size: event.target.value.slice(0, 4) })} />
      </label>
      <label className="choice">
        <input type="checkbox" checked={value.skipFirst} onChange={(event) => onChange({ ...value, skipFirst: event.target.checked })} />
        {translate("skipFirst")}
      </label>
    </>
  );
}

function WatermarkFields({ value, onChange }: { value: Watermark; onChange: (value: Watermark) => void }) {
  return (
    <>
      <label className="field">
        <span>{translate("wmText")}</span>
        <input name="text" autoFocus maxLength={60} value={value.text} onChange={(event) => onChange({ ...value, text: event.target.value })} />
      </label>
      <label className="field">
        <span>{translate("color")}</span>
        <input name="color" type="color" value={value.color} onChange={(event) => onChange({ ...value, color: event.target.value })} />
      </label>
      <label className="field">
        <span>{translate("opacity")}</span>
        <input name="opacity" type="range" min={5} max={80} step={5} value={value.opacity} onChange={(event) => onChange({ ...value, opacity: Number(event.target.value) })} />
        <span>{`${value.opacity} %`}</span>
      </label>
    </>
  );
}

export function SplitDialog(props: { pageCount: number; onUse: (every: number) => void; onClose: () => void }) {
  const [every, setEvery] = useState("1");
  const parts = splitParts(every, props.pageCount);
  return (
    <Dialog title={translate("splitFiles")} className="split-dialog">
      <form onSubmit={submitWith(() => parts !== null && props.onUse(Number.parseInt(every, 10)))}>
        <label className="field">
          <span>{translate("splitEvery")}</span>
          <input name="every" autoFocus inputMode="numeric" value={every} onChange={(event) => setEvery(digitsOnly(event.target.value, 5))} />
        </label>
        <p className={parts === null ? "warn" : "muted"}>{parts === null ? translate("splitBad") : translate("splitResult", { n: parts })}</p>
        <Buttons cancel="cancel" primary="splitGo" enabled={parts !== null} onCancel={props.onClose} />
      </form>
    </Dialog>
  );
}

// The pages to extract, as a range text: the pages chosen before fill it at
// first, and the user says which before the file is asked for.
export function ExtractDialog(props: { pageCount: number; initial: string; onUse: (pages: number[]) => void; onClose: () => void }) {
  const [range, setRange] = useState(props.initial);
  const pages = parsePrintRange(range, props.pageCount);
  return (
    <Dialog title={translate("extract")} className="extract-dialog">
      <form onSubmit={submitWith(() => pages !== null && props.onUse(pages))}>
        <label className="field">
          <span>{translate("pages")}</span>
          <input name="range" autoFocus maxLength={200} placeholder="1-3, 5" value={range} onFocus={(event) => event.target.select()} onChange={(event) => setRange(event.target.value)} />
        </label>
        <p className={pages === null ? "warn" : "muted"}>{pages === null ? translate("e_bad_range") : translate("extractResult", { n: pages.length })}</p>
        <Buttons cancel="cancel" primary="extractGo" enabled={pages !== null} onCancel={props.onClose} />
      </form>
    </Dialog>
  );
}

// The pages on the front of the first sheet, as the tile's miniature shows them.
const miniatures: Record<ImposeMode, number[]> = { booklet: [4, 1], "2up": [1, 2], "4up": [1, 2, 3, 4] };
const imposeModes: ImposeMode[] = ["booklet", "2up", "4up"];

export function BookletDialog(props: { docId: number; pages: number; dirty: boolean; onClose: () => void }) {
  const [mode, setMode] = useState<ImposeMode>("booklet");
  const [big, setBig] = useState(false);
  const [working, setWorking] = useState(false);
  const booklet = mode === "booklet";
  const submit = async () => {
    setWorking(true);
    try {
      const created = await imposePdf(props.docId, mode, big, translate(booklet ? "fn_booklet" : "fn_nup"));
      if (created) {
        announceCreated(created, translate(booklet ? "imDoneBooklet" : "imDone"));
        props.onClose();
      }
    } catch (failure) {
      notifyFailure(failure);
    } finally {
      setWorking(false);
    }
  };
  const sheets = sheetCount(mode, props.pages);
  return (
    <Dialog title={translate("imTitle")} className="booklet-dialog">
      <form onSubmit={submitWith(() => void submit())}>
        <div className="im-tiles" role="radiogroup">
          {imposeModes.map((m) => (
            <label key={m} className={`im-tile${mode === m ? " chosen" : ""}`}>
              <input type="radio" name="im-mode" value={m} checked={mode === m} onChange={() => setMode(m)} />
              <span className={`im-mini im-${m}`} aria-hidden="true">
                {miniatures[m].map((n) => (
                  <span key={n}>{n}</span>
                ))}
              </span>
              <span>{translate(`im_${m}` as Key)}</span>
            </label>
          ))}
        </div>
        <label className="choice">
          <input type="checkbox" checked={big} onChange={(event) => setBig(event.target.checked)} />
          {translate(booklet ? "imBigBooklet" : "imBig")}
        </label>
        <p className="muted">{translate(booklet ? "imBookletHint" : "imSheets", { n: sheets })}</p>
        {props.dirty && <p className="muted">{translate("printUnsaved")}</p>}
        <Buttons cancel="cancel" primary="imCreate" enabled={!working} onCancel={props.onClose}>
          {translate(working ? "working" : "imCreate")}
        </Buttons>
      </form>
    </Dialog>
  );
}

const cropSides = ["top", "bottom", "left", "right"] as const;

export function CropDialog(props: { onUse: (margins: number[]) => void; onClose: () => void }) {
  const [mm, setMm] = useState({ top: "0", bottom: "0", left: "0", right: "0" });
  return (
    <Dialog title={translate("cropTitle")} className="crop-dialog">
      <form onSubmit={submitWith(() => props.onUse(cropMargins(mm)))}>
        <p className="muted">{translate("cropAll")}</p>
        {cropSides.map((side) => (
          <label key={side} className="field">
            <span>{translate(side)}</span>
            <input name={side} inputMode="decimal" value={mm[side]} onChange={(event) => setMm({ ...mm, [side]: event.target.value })} />
            <span>mm</span>
          </label>
        ))}
        <Buttons cancel="cancel" primary="crop" enabled onCancel={props.onClose} />
      </form>
    </Dialog>
  );
}

const levels: [number, Key][] = [
  [1, "lvLow"],
  [2, "lvMid"],
  [3, "lvHigh"],
];

// Enhancing replaces scanned pages by images: the user confirms first.
export function EnhanceDialog(props: { onUse: () => void; onClose: () => void }) {
  return (
    <Dialog title={translate("enhanceT")} className="enhance-dialog">
      <form onSubmit={submitWith(props.onUse)}>
        <p>{translate("enhanceM")}</p>
        <div className="dialog-buttons">
          <button type="button" data-cancel="" onClick={props.onClose}>
            {translate("cancel")}
          </button>
          <button type="submit" className="primary" autoFocus>
            {translate("enhance")}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

export function CompressDialog(props: { onUse: (level: number) => void; onClose: () => void }) {
  const [level, setLevel] = useState(2);
  return (
    <Dialog title={translate("compressT")} className="compress-dialog">
      <form onSubmit={submitWith(() => props.onUse(level))}>
        <div role="radiogroup">
          {levels.map(([value, key]) => (
            <label key={value} className="choice">
              <input type="radio" name="level" value={value} checked={level === value} onChange={() => setLevel(value)} />
              {translate(key)}
            </label>
          ))}
        </div>
        <Buttons cancel="cancel" primary="compress" enabled onCancel={props.onClose} />
      </form>
    </Dialog>
  );
}
