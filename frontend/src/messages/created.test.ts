import { afterEach, describe, expect, test, vi } from "vitest";
import { extractPages } from "../app/commands";
import { announceCreated, confirmCreated, createdNote, openCreatedEvent } from "./created";
import { installReporter, type Message } from "./messages";

describe("created files", () => {
  afterEach(() => {
    installReporter(null);
    vi.unstubAllGlobals();
  });

  test.each([
    ["a PDF opens", { name: "extract.pdf", folder: "Documents", files: 1, out: 0 }, undefined, "“extract.pdf” created.", "open"],
    ["the extension in any case", { name: "A.PDF", folder: "x", files: 1, out: 2 }, undefined, "“A.PDF” created.", "open"],
    ["another file shows its folder", { name: "report.docx", folder: "Documents", files: 1, out: 1 }, undefined, "“report.docx” created.", "show"],
    ["several files show their folder", { name: "a - part 1.pdf", folder: "Parts", files: 4, out: 3 }, undefined, "4 files created in “Parts”.", "show"],
    ["the command's sentence comes first", { name: "small.pdf", folder: "x", files: 1, out: 5 }, "Compressed: 2 MB → 1 MB", "Compressed: 2 MB → 1 MB “small.pdf” created.", "open"],
    ["no position, no button", { name: "late.pdf", folder: "x", files: 1 }, undefined, "“late.pdf” created.", null],
  ])("%s", (_, created, lead, text, action) => {
    expect(createdNote(created, lead)).toEqual({ text, action });
  });

  const reply = (status: number, body: string) =>
    vi.fn(async () => new Response(body, { status, headers: { "Content-Type": "application/json" } }));

  test.each([
    ["a created file is named", 200, '{"name":"extract.pdf","folder":"Documents","files":1,"out":0}', [["info", "“extract.pdf” created.", "Open"]]],
    ["false says nothing", 200, "false", []],
    ["a failure reports its code", 400, '{"code":"same_file","message":"Même fichier."}', [["same_file", "Même fichier.", undefined]]],
    ["a shell text reports internal", 400, "Command extract_pages not found", [["internal", "", undefined]]],
  ])("confirmCreated: %s", async (_, status, body, seen) => {
    const fetch = reply(status, body);
    vi.stubGlobal("fetch", fetch);
    const messages: Message[] = [];
    installReporter((m) => messages.push(m));
    await confirmCreated(extractPages(1, "1-2", "extract"));
    expect(messages.map((m) => [m.error.code, m.error.message, m.action?.label])).toEqual(seen);
    expect(fetch).toHaveBeenCalledWith("/ipc/extract_pages", expect.objectContaining({ body: '{"docId":1,"range":"1-2","name":"extract"}' }));
  });

  test("the buttons open the PDF through the shell, or show the folder", async () => {
    const fetch = reply(200, "null");
    vi.stubGlobal("fetch", fetch);
    const messages: Message[] = [];
    installReporter((m) => messages.push(m));
    const shell = new EventTarget();
    vi.stubGlobal("window", shell);
    const opened: unknown[] = [];
    shell.addEventListener(openCreatedEvent, (event) => opened.push((event as CustomEvent).detail));
    announceCreated({ name: "a.pdf", folder: "f", files: 1, out: 7 });
    announceCreated({ name: "a.txt", folder: "f", files: 1, out: 8 });
    messages[0].action?.run();
    messages[1].action?.run();
    expect(opened).toEqual([7]);
    expect(fetch).toHaveBeenCalledWith("/ipc/show_in_folder", expect.objectContaining({ body: '{"out":8}' }));
    expect(messages[1].action?.label).toBe("Show in folder");
  });
});
