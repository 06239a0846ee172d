import { afterEach, describe, expect, test, vi } from "vitest";
import { en } from "../i18n/en";
import { translateIn } from "../i18n";
import {
  closesDocument,
  detailsForClipboard,
  droppedClosure,
  errorText,
  installReporter,
  messageLifetime,
  messageText,
  nextMessage,
  reported,
  dismissed,
  emptySlot,
  normalizeError,
  notify,
  showsAction,
  type Message,
} from "./messages";

const message = (code: string, extra: Partial<Message> = {}): Message => ({ error: { code, message: "" }, ...extra });
const undo = { label: "Undo", run: () => undefined };

// The application's error codes and the page's own.
const applicationCodes = [
  "password_required", "bad_password", "corrupted", "io", "no_such_doc", "too_large", "unsupported", "bad_range",
  "bad_url", "bad_image", "edit_failed", "same_file", "already_open", "file_changed", "file_exists", "read_only",
  "worker_crashed", "not_scanned", "worker_timeout", "internal",
];

describe("normalizeError", () => {
  test.each([
    ["an error record", { code: "io", message: "Fichier introuvable ou inaccessible." }, { code: "io", message: "Fichier introuvable ou inaccessible." }],
    ["already_open keeps its document", { code: "already_open", message: "m", doc: 4 }, { code: "already_open", message: "m", doc: 4 }],
    ["the shell's plain text", "Command open_PDF not found", { code: "internal", message: "" }],
    ["a script error", new TypeError("x is undefined"), { code: "internal", message: "" }],
    ["null", null, { code: "internal", message: "" }],
    ["a code that is not text", { code: 5 }, { code: "internal", message: "" }],
    ["a record without message", { code: "io" }, { code: "io", message: "" }],
    ["a launch failure keeps its file's name", { code: "corrupted", message: "m", name: "a.pdf" }, { code: "corrupted", message: "m", name: "a.pdf" }],
    ["an empty name is none", { code: "corrupted", message: "m", name: "" }, { code: "corrupted", message: "m" }],
    [
      "a closed document keeps its kept copy",
      { code: "worker_crashed", message: "m", closed: true, detail: "/tmp/doc-1.pdf" },
      { code: "worker_crashed", message: "m", closed: true, detail: "/tmp/doc-1.pdf" },
    ],
  ])("%s", (_, value, expected) => {
    expect(normalizeError(value)).toEqual(expected);
  });
});

describe("error texts", () => {
  test.each(applicationCodes)("%s has its own English and French text", (code) => {
    expect(Object.keys(en)).toContain(`e_${code}`);
    expect(translateIn("fr", `e_${code}`)).not.toBe(translateIn("en", `e_${code}`));
  });

  test.each([
    ["io", "File not found or inaccessible."],
    ["done", "Done."],
    ["saved", "Saved."],
    ["copy_saved", "Copy saved."],
    ["cancelled", "An internal error occurred."],
    ["made_up", "An internal error occurred."],
    ["", "An internal error occurred."],
  ])("%s", (code, text) => {
    expect(errorText(code)).toBe(text);
  });

  test("the application's French message is never shown; info shows the page's own text", () => {
    expect(messageText({ error: { code: "io", message: "Fichier introuvable ou inaccessible." } })).toBe(
      "File not found or inaccessible.",
    );
    expect(messageText({ error: { code: "info", message: "3 pages" } })).toBe("3 pages");
    expect(messageText({ error: { code: "corrupted", message: "", name: "cassé.pdf" } })).toBe("cassé.pdf: The PDF file is corrupted or unreadable.");
  });
});

describe("a reason says what happened", () => {
  const said = (error: unknown) => messageText({ error: normalizeError(error) });

  test("a full disk, a failed task engine; an unknown reason falls back to the code's text", () => {
    expect(normalizeError({ code: "io", reason: "no_space", message: "Espace disque insuffisant" })).toEqual({
      code: "io",
      reason: "no_space",
      message: "Espace disque insuffisant",
    });
    expect(said({ code: "io", reason: "no_space", message: "" })).toBe(en.e_io_no_space);
    expect(said({ code: "worker_crashed", reason: "task", message: "" })).toBe(en.e_worker_crashed_task);
    expect(said({ code: "worker_timeout", reason: "task", message: "" })).toBe(en.e_worker_timeout_task);
    expect(closesDocument(normalizeError({ code: "worker_crashed", reason: "task" }))).toBe(false);
    expect(said({ code: "io", reason: "elsewhere", message: "" })).toBe(en.e_io);
    expect(said({ code: "io", reason: "", message: "" })).toBe(en.e_io);
    expect(said({ code: "corrupted", reason: "task", message: "" })).toBe(en.e_corrupted);
  });

  test("a limit that was passed is named", () => {
    expect(said({ code: "too_large", reason: "draw_time", message: "" })).toBe(en.e_too_large_draw_time);
    expect(said({ code: "too_large", reason: "pixels", message: "" })).toContain("40,000,000 pixels");
    expect(said({ code: "too_large", reason: "all_pixels", message: "" })).toContain("300,000,000 pixels");
  });
});

describe("a failed engine", () => {
  const crashed = (closed: boolean, docId: number) =>
    message("worker_crashed", { docId, error: { code: "worker_crashed", message: "", ...(closed ? { closed } : {}) } });

  test("a document taken over by a new engine stays open and says so", () => {
    expect(closesDocument(crashed(false, 1).error)).toBe(false);
    expect(messageText(crashed(false, 1))).toBe(en.e_worker_crashed_kept);
    expect(closesDocument(crashed(true, 1).error)).toBe(true);
    expect(messageText(crashed(true, 1))).toBe(en.e_worker_crashed);
  });

  test("a second closed document behind an open dialog still has its tab closed", () => {
    const holding = (current: Message) => ({ current, waiting: [] });
    expect(droppedClosure(holding(crashed(true, 1)), crashed(true, 2))).toBe(2);
    expect(droppedClosure(holding(crashed(true, 1)), crashed(false, 2))).toBeNull();
    expect(droppedClosure({ current: null, waiting: [] }, crashed(true, 2))).toBeNull(); // it takes the dialog itself
    expect(droppedClosure(holding(message("io")), crashed(true, 2))).toBeNull();
    // Behind a failure that names its file, it waits its turn instead.
    const named = message("corrupted", { error: { code: "corrupted", message: "", name: "a.pdf" } });
    expect(droppedClosure(holding(named), crashed(true, 2))).toBeNull();
  });
});

describe("the message slot", () => {
  test.each([
    ["internal then done: the dialog stays", "internal", "done", "internal"],
    ["worker_timeout then io", "worker_timeout", "io", "worker_timeout"],
    ["crash_prev then internal", "crash_prev", "internal", "crash_prev"],
    ["io then saved: replaced", "io", "saved", "saved"],
    ["done then internal", "done", "internal", "internal"],
  ])("%s", (_, first, second, kept) => {
    expect(nextMessage(message(first), message(second))?.error.code).toBe(kept);
  });

  test("failures that name their file wait their turn, and each is shown", () => {
    const named = (name: string): Message => ({ error: { code: "corrupted", message: "", name } });
    let slot = reported(reported(reported(emptySlot, named("a.pdf")), named("b.pdf")), message("done"));
    expect(slot.current?.error.name).toBe("a.pdf");
    const shown = [];
    while (slot.current) {
      shown.push(slot.current.error.name ?? slot.current.error.code);
      slot = dismissed(slot);
    }
    expect(shown).toEqual(["a.pdf", "b.pdf", "done"]);
  });

  test("unnamed messages replace each other as before, and a dialog keeps the slot", () => {
    expect(reported(reported(emptySlot, message("io")), message("saved")).current?.error.code).toBe("saved");
    const dialog = reported(emptySlot, message("internal"));
    expect(reported(dialog, message("io"))).toBe(dialog);
    expect(reported(dialog, { error: { code: "io", message: "", name: "a.pdf" } }).waiting).toHaveLength(1);
  });

  test.each([
    ["saved", {}, 4500],
    ["done", {}, 4500],
    ["info", {}, 4500],
    ["copy_saved", {}, 4500],
    ["io", {}, 9000],
    ["op_rotate", { action: undo }, 10000],
    ["internal", {}, null],
    ["worker_crashed", { docId: 1 }, null],
    ["crash_prev", {}, null],
  ] as const)("%s lasts %s ms", (code, extra, lifetime) => {
    expect(messageLifetime(message(code, extra))).toBe(lifetime);
  });

  test("a save that could not read a word under a zone says so, and stays as long as a failure", () => {
    for (const code of ["saved", "copy_saved"] as const) {
      const unread: Message = { error: { code, reason: "unread", message: "" } };
      expect(messageText(unread)).toBe(en[`e_${code}_unread`]);
      expect(messageLifetime(unread)).toBe(9000);
    }
  });

  test.each([
    ["no action", {}, 1, false],
    ["an action of no document", { action: undo }, null, true],
    ["the active document's", { action: undo, docId: 1 }, 1, true],
    ["another document's", { action: undo, docId: 1 }, 2, false],
    ["while home is shown", { action: undo, docId: 1 }, null, false],
  ] as const)("action button: %s", (_, extra, active, shown) => {
    expect(showsAction(message("done", extra), active)).toBe(shown);
  });

  test.each([
    [undefined, "diag", "diag"],
    ["", "diag", "diag"],
    ["stack", "", "stack"],
    ["stack", "diag", "stack\n\ndiag"],
    [undefined, "", ""],
  ])("clipboard with details %j and diagnostics %j", (details, diagnostics, expected) => {
    expect(detailsForClipboard(details, diagnostics)).toBe(expected);
  });
});

describe("reporting", () => {
  afterEach(() => {
    installReporter(null);
    vi.unstubAllGlobals();
  });

  test("nothing is reported before the shell installs its reporter", () => {
    const seen: Message[] = [];
    notify({ code: "io", message: "" });
    installReporter((m) => seen.push(m));
    notify({ code: "done", message: "" }, { docId: 3 });
    expect(seen).toEqual([{ error: { code: "done", message: "" }, docId: 3 }]);
  });
});
