import { convertFile, exportImages, exportText } from "../app/commands";
import type { Created } from "../app/types";

// The convert tab's buttons that save the open document in another form.
const exportIds = new Set(["docx", "xlsx", "pptx", "txt", "jpg"]);

export const isExport = (id: string): boolean => exportIds.has(id);

// The command behind an export button: Word, Excel and PowerPoint files, the
// text as .txt, the pages as JPEG images.
export function runExport(id: string, docId: number, lang: string): Promise<Created | false> {
  if (id === "txt") return exportText(docId);
  if (id === "jpg") return exportImages(docId);
  return convertFile(docId, id, lang);
}
