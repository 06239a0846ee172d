// The names the save dialogs propose for a copy of a document and for pages
// taken from it: the document's own name and what the new file holds, in the
// interface's language ("facture (copie)", "manuel pages 3–27"), without the
// extension the application adds.
import { translate } from "../i18n";
import { rangeText } from "./organiser";

// What a proposed name keeps of the document's own, in UTF-8 bytes: the
// application keeps 200 of the whole name, which must still say what it holds.
const maxStemBytes = 150;
// A range of many scattered pages names its first ones only.
const maxRangeChars = 40;

export function documentStem(name: string): string {
  const whole = name.replace(/\.pdf$/i, "").trim();
  let stem = "";
  let bytes = 0;
  for (const c of whole) {
    bytes += new TextEncoder().encode(c).length;
    if (bytes > maxStemBytes) break;
    stem += c;
  }
  return stem.trim();
}

export function copyName(docName: string): string {
  return `${documentStem(docName) || "document"} ${translate("fn_copy")}`;
}

// `pages`: 0-based, in any order.
export function extractName(docName: string, pages: readonly number[]): string {
  let range = rangeText(pages).replaceAll("-", "–").replaceAll(",", ", ");
  if (range.length > maxRangeChars) range = `${range.slice(0, range.lastIndexOf(", ", maxRangeChars))}…`;
  const word = translate(new Set(pages).size === 1 ? "fn_page" : "fn_pages");
  return `${documentStem(docName) || translate("fn_extract")} ${word} ${range}`;
}
