import { convertFile, exportImages, exportText, type ConvertKind, type Language } from "../app/commands";
import type { Created } from "../app/types";

// The convert tab's buttons that save the open document in another form.
const exportIds = ["docx", "xlsx", "pptx", "txt", "jpg"] as const;
export type ExportId = (typeof exportIds)[number];

export const isExport = (id: string): id is ExportId => (exportIds as readonly string[]).includes(id);

// The command behind an export button: Word, Excel and PowerPoint files, the
// text as .txt, the pages as JPEG images.
export function runExport(id: ExportId, docId: number, lang: Language): Promise<Created | false> {
  if (id === "txt") return exportText(docId);
  if (id === "jpg") return exportImages(docId);
  return convertFile(docId, id satisfies ConvertKind, lang);
}
