// Files a command created: the toast names them, and its button opens a PDF
// or shows the folder of anything else.
import { showInFolder } from "../app/commands";
import type { Created } from "../app/types";
import { translate } from "../i18n";
import { notify, notifyFailure } from "./messages";

export type CreatedAction = "open" | "show";

// The shell opens the created file whose position is the event's detail.
export const openCreatedEvent = "open-created";

export function isCreated(value: unknown): value is Created {
  if (typeof value !== "object" || value === null) return false;
  const record = value as Partial<Created>;
  return typeof record.name === "string" && typeof record.folder === "string" && typeof record.files === "number";
}

// The toast's text (after the command's own sentence, when it has one) and
// its button: none when the application kept no position for the file.
export function createdNote(created: Created, lead?: string): { text: string; action: CreatedAction | null } {
  const named = created.files > 1 ? translate("filesCreated", { n: created.files, folder: created.folder }) : translate("fileCreated", { name: created.name });
  const text = lead ? `${lead} ${named}` : named;
  if (created.out === undefined) return { text, action: null };
  return { text, action: created.files === 1 && /\.pdf$/i.test(created.name) ? "open" : "show" };
}

export function announceCreated(created: Created, lead?: string) {
  const { text, action } = createdNote(created, lead);
  const out = created.out;
  if (action === null || out === undefined) {
    notify({ code: "info", message: text });
    return;
  }
  const run =
    action === "open"
      ? () => void window.dispatchEvent(new CustomEvent(openCreatedEvent, { detail: out }))
      : () => void showInFolder(out).catch((failure: unknown) => notifyFailure(failure));
  notify({ code: "info", message: text }, { action: { label: translate(action === "open" ? "open" : "showInFolder"), run } });
}

// A reply that names what it created is announced; a falsy one (a cancelled
// dialog) says nothing; a failure is reported.
export async function confirmCreated(reply: Promise<Created | false | 0 | null>) {
  try {
    const created = await reply;
    if (isCreated(created)) announceCreated(created);
  } catch (failure) {
    notifyFailure(failure);
  }
}
