// How outcomes reach the user: the error record, the page's own text for each
// code, and the one message slot (a toast, or the error dialog for failures
// that need attention).
import { isKey, translate } from "../i18n";

export interface ErrorRecord {
  code: string;
  // what happened, where the code alone would tell it wrong ("no_space" for
  // io, "task" for an engine that failed during a conversion or a preview)
  reason?: string;
  message: string;
  doc?: number;
  // the file a failure to open concerns, when the application names it
  name?: string;
  // A failed engine whose document could not be taken over by a new one: the
  // document was closed, and `detail` names the kept working copy.
  closed?: boolean;
  detail?: string;
}

export interface MessageAction {
  label: string;
  run: () => void;
}

export interface Message {
  error: ErrorRecord;
  details?: string;
  docId?: number;
  action?: MessageAction;
}

const blockingCodes = new Set(["internal", "worker_crashed", "worker_timeout", "crash_prev"]);
const quietCodes = new Set(["info", "done", "saved", "copy_saved"]);

export function isBlocking(code: string): boolean {
  return blockingCodes.has(code);
}

// A failure value with a code is kept as it is; anything else is internal.
export function normalizeError(value: unknown): ErrorRecord {
  if (typeof value === "object" && value !== null && "code" in value) {
    const record = value as {
      code: unknown;
      reason?: unknown;
      message?: unknown;
      doc?: unknown;
      name?: unknown;
      closed?: unknown;
      detail?: unknown;
    };
    if (typeof record.code === "string") {
      return {
        code: record.code,
        ...(typeof record.reason === "string" && record.reason !== "" ? { reason: record.reason } : {}),
        message: typeof record.message === "string" ? record.message : "",
        ...(typeof record.doc === "number" ? { doc: record.doc } : {}),
        ...(typeof record.name === "string" && record.name !== "" ? { name: record.name } : {}),
        ...(record.closed === true ? { closed: true } : {}),
        ...(typeof record.detail === "string" ? { detail: record.detail } : {}),
      };
    }
  }
  return { code: "internal", message: "" };
}

// The page's own text; the application's French message is never shown.
export function errorText(code: string): string {
  const key = `e_${code}`;
  return isKey(key) ? translate(key) : translate("e_internal");
}

function isEngineFailure(code: string): boolean {
  return code === "worker_crashed" || code === "worker_timeout";
}

// A failed engine that took its document along: its tab closes.
export function closesDocument(error: ErrorRecord): boolean {
  return isEngineFailure(error.code) && error.closed === true;
}

// The text of a failure: what its reason says happened where there is one; a
// failed engine whose document carries on says so.
export function errorRecordText(error: ErrorRecord): string {
  const refined = error.reason === undefined ? "" : `e_${error.code}_${error.reason}`;
  if (isKey(refined)) return translate(refined);
  if (error.code === "worker_crashed" && !error.closed) return translate("e_worker_crashed_kept");
  if (error.code === "worker_timeout" && !error.closed) return translate("e_worker_timeout_kept");
  return errorText(error.code);
}

export function messageText(message: Message): string {
  const { code, message: text, name } = message.error;
  if (code === "info") return text;
  const said = errorRecordText(message.error);
  return name === undefined ? said : translate("namedError", { name, text: said });
}

// A report the slot drops (another failure holds the dialog) whose document
// is gone must still close that document's tab.
export function droppedClosure(slot: MessageSlot, next: Message): number | null {
  const after = reported(slot, next);
  if (after.current === next || after.waiting.includes(next) || !closesDocument(next.error)) return null;
  return next.docId ?? null;
}

// The message that holds the slot after `next` is reported.
export function nextMessage(current: Message | null, next: Message): Message | null {
  if (current && isBlocking(current.error.code)) return current;
  return next;
}

// The slot with the messages waiting for it: failures that name their file
// wait their turn, so that several files failing at once are all shown.
export interface MessageSlot {
  current: Message | null;
  waiting: Message[];
}

export const emptySlot: MessageSlot = { current: null, waiting: [] };

export function reported(slot: MessageSlot, next: Message): MessageSlot {
  if (!slot.current) return { current: next, waiting: slot.waiting };
  if (next.error.name !== undefined || slot.current.error.name !== undefined) return { ...slot, waiting: [...slot.waiting, next] };
  const current = nextMessage(slot.current, next);
  return current === slot.current ? slot : { ...slot, current };
}

// The current message goes; the next waiting one takes the slot.
export function dismissed(slot: MessageSlot): MessageSlot {
  return { current: slot.waiting[0] ?? null, waiting: slot.waiting.slice(1) };
}

// How long a toast stays; null for the error dialog, which waits.
export function messageLifetime(message: Message): number | null {
  if (isBlocking(message.error.code)) return null;
  if (message.action) return 10000;
  // A success that has something to tell stays as long as a failure.
  if (quietCodes.has(message.error.code) && message.error.reason === undefined) return 4500;
  return 9000;
}

// The action button shows only for a message of no document or of the active one.
export function showsAction(message: Message, activeDoc: number | null): boolean {
  return message.action !== undefined && (message.docId === undefined || message.docId === activeDoc);
}

// Details for the clipboard: the message's details and the diagnostics,
// joined by one blank line, empty parts left out.
export function detailsForClipboard(details: string | undefined, diagnostics: string): string {
  return [details ?? "", diagnostics].filter((part) => part !== "").join("\n\n");
}

type Reporter = (message: Message) => void;
let reporter: Reporter | null = null;

// The shell installs the reporter at start; before that, reports are dropped.
export function installReporter(next: Reporter | null) {
  reporter = next;
}

export function notify(error: ErrorRecord, options: Omit<Message, "error"> = {}) {
  reporter?.({ error, ...options });
}

export function notifyFailure(value: unknown, options: Omit<Message, "error"> = {}) {
  notify(normalizeError(value), options);
}

// A request the user cancelled (or a newer one overtook) says nothing.
export function notifyUnlessCancelled(value: unknown) {
  if (normalizeError(value).code !== "cancelled") notifyFailure(value);
}
