// What the privacy dialog makes of a report: the cleanings it offers and
// ticks at first, the count of findings, the metadata rows, the hidden-text
// entries and the redaction zones they become.
import type { Ann, Hit, Report } from "../app/types";
import { wire } from "../annotate/records";

// The words of sanitize_pdf, in the order the dialog shows and sends them.
export const cleaningCodes = ["metadata", "source", "actions", "attachments", "authors", "notes", "exif", "thumbs", "appdata", "layers"] as const;
export type CleaningCode = (typeof cleaningCodes)[number];

// Attachments, authors and layers are things the user may want to keep.
const notPreselected: ReadonlySet<CleaningCode> = new Set(["attachments", "authors", "layers"]);

export function cleaningOffered(report: Report, code: CleaningCode): boolean {
  switch (code) {
    case "metadata":
      return report.info.length > 0 || report.xmp.length > 0 || report.doc_id;
    case "source":
      return report.source_document > 0;
    case "notes":
      return report.hidden_notes.length > 0;
    case "actions":
      return report.actions.length > 0;
    case "attachments":
      return report.attachments.length > 0;
    case "authors":
      return report.authors.length > 0;
    case "exif":
      // A photo the report could not read may hold camera data all the same.
      return report.images_exif > 0 || report.unread_images > 0;
    case "thumbs":
      return report.thumbnails > 0;
    case "appdata":
      return report.app_data;
    case "layers":
      return report.layers_off.length > 0;
  }
}

export function offeredCleanings(report: Report): CleaningCode[] {
  return cleaningCodes.filter((code) => cleaningOffered(report, code));
}

export function initialCleanings(report: Report): Set<CleaningCode> {
  return new Set(offeredCleanings(report).filter((code) => !notPreselected.has(code)));
}

// The selected codes in the dialog's order, as sanitize_pdf receives them.
export function cleaningArgument(selected: ReadonlySet<CleaningCode>): CleaningCode[] {
  return cleaningCodes.filter((code) => selected.has(code));
}

const signatureWorry = (report: Report) => report.signatures.some((s) => s.integrity === "altered" || s.later_updates > 0);

// The number of kinds of information found, as the summary states it.
export function findingCount(report: Report): number {
  const found = [
    cleaningOffered(report, "metadata"),
    report.revisions.length > 0,
    report.covered.length > 0,
    report.hidden.length > 0,
    cleaningOffered(report, "layers"),
    cleaningOffered(report, "attachments"),
    cleaningOffered(report, "actions"),
    report.links.length > 0,
    cleaningOffered(report, "authors"),
    cleaningOffered(report, "notes"),
    cleaningOffered(report, "source"),
    cleaningOffered(report, "exif"),
    report.pending_redactions > 0,
    report.form_values > 0,
    signatureWorry(report),
  ];
  return found.filter(Boolean).length;
}

// "D:YYYY[MM[DD[HH[mm]]]]..." as DD.MM.YYYY and, with an hour, HH:MM; any
// other text unchanged.
export function formatPdfDate(text: string): string {
  const match = /^D:(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?/.exec(text);
  if (!match) return text;
  const [, year, month = "01", day = "01", hour, minutes = "00"] = match;
  const date = `${day}.${month}.${year}`;
  return hour === undefined ? date : `${date} ${hour}:${minutes}`;
}

export interface MetadataRow {
  // the dictionary key of the title (info_<key>, xmp_<label>), or null: the raw key is shown
  titleKey: string | null;
  raw: string;
  xmp: boolean;
  value: string;
  // the value as stored, shown as a tooltip when the value was reformatted
  tooltip?: string;
}

// The info pairs, then the XMP pairs but "present". `known` tells whether the
// dictionaries have a text for a key.
export function metadataRows(report: Report, known: (key: string) => boolean): MetadataRow[] {
  const rows: MetadataRow[] = report.info.map(([key, value]) => {
    const row: MetadataRow = { titleKey: known(`info_${key}`) ? `info_${key}` : null, raw: key, xmp: false, value };
    if (key.endsWith("Date")) return { ...row, value: formatPdfDate(value), tooltip: value };
    return row;
  });
  for (const [label, value] of report.xmp) {
    if (label === "present") continue;
    rows.push({ titleKey: known(`xmp_${label}`) ? `xmp_${label}` : null, raw: label, xmp: true, value });
  }
  return rows;
}

export const xmpPresent = (report: Report) => report.xmp.some(([label]) => label === "present");

// Entries of parts of pictures: no text of their own to show.
export const isPictureHit = (hit: Hit) => hit.kind.endsWith("Picture");

// Covered entries first, then hidden ones; the dialog lists the first 200.
export const hiddenEntries = (report: Report): Hit[] => [...report.covered, ...report.hidden];
export const shownEntries = 200;
export const initialEntries = (report: Report) => new Set(report.covered.map((_, index) => index));

// Each hit one point larger on every side, as a pending redaction zone. A
// hit whose rectangle is not four finite numbers has no place on the page
// and is left out.
export function redactionZones(hits: readonly Hit[], mode: string): Ann[] {
  const zones: Ann[] = [];
  for (const { page, rect } of hits) {
    if (rect.length !== 4 || !rect.every((v) => typeof v === "number" && Number.isFinite(v))) continue;
    const [x, y, w, h] = rect;
    zones.push(wire({ k: "rd", page, x: x - 1, y: y - 1, w: w + 2, h: h + 2, mode }));
  }
  return zones;
}

// Links: the first 30 sites, "…" when there are more.
export function linksText(links: readonly string[]): string {
  return links.slice(0, 30).join(", ") + (links.length > 30 ? "…" : "");
}

export type SignatureLook = "ok" | "warn" | "muted";

export function signatureLook(integrity: string, laterUpdates: number): SignatureLook {
  if (integrity === "intact" && laterUpdates === 0) return "ok";
  if (integrity === "altered") return "warn";
  return "muted";
}
