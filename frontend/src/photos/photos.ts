// The photo dialog's pure parts: reading a preview reply, merging the
// application's photo list into the dialog's, and the entry changes.
import type { ListedFile, PhotoChoice } from "../app/types";

export interface PhotoPreview {
  found: boolean;
  before: Uint8Array<ArrayBuffer>;
  after: Uint8Array<ArrayBuffer>;
}

// Byte 0: 1 when the sheet was found; bytes 1-4: the first JPEG's length n,
// little-endian; n bytes of the first JPEG; the second JPEG to the end.
export function parsePhotoPreview(bytes: Uint8Array): PhotoPreview {
  if (bytes.length < 5) throw new Error("unreadable preview");
  const n = (bytes[1] | (bytes[2] << 8) | (bytes[3] << 16) | (bytes[4] << 24)) >>> 0;
  if (5 + n > bytes.length) throw new Error("unreadable preview");
  // Copies, so each image owns a plain buffer a Blob takes.
  return { found: bytes[0] === 1, before: new Uint8Array(bytes.subarray(5, 5 + n)), after: new Uint8Array(bytes.subarray(5 + n)) };
}

export interface PhotoEntry {
  id: number;
  name: string;
  straighten: boolean;
  rotate: number;
  before?: string;
  after?: string;
  found?: boolean;
}

// The reply's entries the dialog does not list yet, appended in reply order.
export function mergePhotos(entries: PhotoEntry[], reply: ListedFile[]): { entries: PhotoEntry[]; added: PhotoEntry[] } {
  const known = new Set(entries.map((entry) => entry.id));
  const added = reply.filter((file) => !known.has(file.id)).map((file) => ({ id: file.id, name: file.name, straighten: true, rotate: 0 }));
  return { entries: [...entries, ...added], added };
}

// The entry with new settings, its preview dropped.
export function changed(entry: PhotoEntry, change: { straighten?: boolean; rotate?: number }): PhotoEntry {
  return { id: entry.id, name: entry.name, straighten: change.straighten ?? entry.straighten, rotate: change.rotate ?? entry.rotate };
}

export const turned = (rotate: number) => (rotate + 90) % 360;

const sameChoice = (entry: PhotoEntry, made: PhotoChoice) => entry.id === made.id && entry.rotate === made.rotate && entry.straighten === made.straighten;

// A reply still applies when the dialog holds the same entry with the same settings.
export function stillCurrent(entries: PhotoEntry[], made: PhotoChoice): boolean {
  return entries.some((entry) => sameChoice(entry, made));
}

// The entries with a preview given to the entry that still has the settings it was made with.
export function withPreview(entries: PhotoEntry[], made: PhotoChoice, preview: { before: string; after: string; found: boolean }): PhotoEntry[] {
  return entries.map((entry) => (sameChoice(entry, made) ? { ...entry, ...preview } : entry));
}

export const choices = (entries: PhotoEntry[]): PhotoChoice[] =>
  entries.map((entry) => ({ id: entry.id, straighten: entry.straighten, rotate: entry.rotate }));
