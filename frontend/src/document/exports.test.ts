import { afterEach, describe, expect, it, vi } from "vitest";

import { isExport, runExport } from "./exports";

describe("export buttons", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["docx", "convert_file", '{"docId":4,"kind":"docx","lang":"de"}'],
    ["xlsx", "convert_file", '{"docId":4,"kind":"xlsx","lang":"de"}'],
    ["pptx", "convert_file", '{"docId":4,"kind":"pptx","lang":"de"}'],
    ["txt", "export_text", '{"docId":4}'],
    ["jpg", "export_images", '{"docId":4}'],
  ] as const)("%s sends %s", async (id, command, body) => {
    const fetch = vi.fn(async () => new Response("true", { status: 200 }));
    vi.stubGlobal("fetch", fetch);
    expect(isExport(id)).toBe(true);
    await expect(runExport(id, 4, "de")).resolves.toBe(true);
    expect(fetch).toHaveBeenCalledWith(`/ipc/${command}`, expect.objectContaining({ method: "POST", body }));
  });

  it("leaves other buttons alone", () => {
    expect(["toPdf", "compress", "newPdf", "Word"].some(isExport)).toBe(false);
  });
});
