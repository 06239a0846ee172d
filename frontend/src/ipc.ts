// The page's one way to the application: commands are POSTed to the shell's
// scheme with their JSON arguments; events arrive through window.__kavroEvent.
import type { CommandArgMap, CommandName, CommandReplyMap } from "./app/wire.gen";
import { translate } from "./i18n";

export interface CommandError {
  code: string;
  message: string;
  doc?: number;
}

// Tests import modules that reach this file without a window.
const base = typeof window !== "undefined" ? `${window.location.protocol}//${window.location.host}/ipc/` : "/ipc/";

// The titles and buttons of the native file dialogs in the interface's
// language, sent with every command: JSON kept to ASCII, as a header must be.
export function dialogTexts(): string {
  const texts = {
    open: translate("dlgOpen"),
    save: translate("dlgSave"),
    folder: translate("dlgFolder"),
    openButton: translate("dlgOpenButton"),
    saveButton: translate("dlgSaveButton"),
    folderButton: translate("dlgFolderButton"),
    cancel: translate("dlgCancel"),
  };
  return asciiJson(texts);
}

// JSON text with every character beyond ASCII as its \u escape.
export function asciiJson(value: unknown): string {
  return JSON.stringify(value).replace(/[\u007f-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`);
}

// The commands replying with raw bytes, and those replying with JSON.
export type BytesCommand = { [C in CommandName]: CommandReplyMap[C] extends Uint8Array ? C : never }[CommandName];
export type JsonCommand = Exclude<CommandName, BytesCommand>;
// The argument object, which may be left out when every member is optional.
type ArgsOf<C extends CommandName> =
  Partial<CommandArgMap[C]> extends CommandArgMap[C] ? [args?: CommandArgMap[C]] : [args: CommandArgMap[C]];

async function call(command: CommandName, args: unknown): Promise<Response> {
  const response = await fetch(base + encodeURIComponent(command), {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Kavro-Dialogs": dialogTexts() },
    body: JSON.stringify(args ?? {}),
  });
  if (!response.ok) {
    const text = await response.text();
    let value: unknown = text;
    try {
      value = JSON.parse(text);
    } catch {
      // a plain-text rejection of the shell
    }
    throw value;
  }
  return response;
}

// A command whose reply is JSON, typed by the application's command table.
export async function invoke<C extends JsonCommand>(command: C, ...[args]: ArgsOf<C>): Promise<CommandReplyMap[C]> {
  const response = await call(command, args);
  return (await response.json()) as CommandReplyMap[C];
}

// A command whose reply is raw bytes (page images, image bytes).
export async function invokeBytes<C extends BytesCommand>(command: C, ...[args]: ArgsOf<C>): Promise<Uint8Array> {
  const response = await call(command, args);
  return new Uint8Array(await response.arrayBuffer());
}

type Listener = (payload: unknown) => void;
const listeners = new Map<string, Set<Listener>>();

declare global {
  interface Window {
    __kavroEvent?: (name: string, payload: string) => void;
  }
}

function deliver(name: string, payload: string) {
  let value: unknown;
  try {
    value = JSON.parse(payload);
  } catch {
    return;
  }
  for (const listener of listeners.get(name) ?? []) listener(value);
}

if (typeof window !== "undefined") window.__kavroEvent = deliver;

export function listen(name: string, listener: Listener): () => void {
  let set = listeners.get(name);
  if (!set) {
    set = new Set();
    listeners.set(name, set);
  }
  set.add(listener);
  return () => set?.delete(listener);
}
