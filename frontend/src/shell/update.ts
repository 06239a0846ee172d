// The optional check for a newer version: one request for a small version
// file on the product's site, made only once the user agreed to it.
import { useEffect, useState } from "react";
import { readStored } from "../settings/storage";

// The product's folder on its site; the application's open_site accepts only
// addresses below it.
export const productFolder = "https://kavro.ch/";
const checkTimeoutMs = 8000;

export interface UpdateOffer {
  version: string;
  page: string;
}

// Windows installations update otherwise; everywhere else the check exists.
export function updateCheckAvailable(platform: string): boolean {
  return !/win/i.test(platform);
}

function versionNumbers(text: string): number[] {
  const parts = text.trim().replace(/^[vV]/, "").split(/[.+-]/);
  return [0, 1, 2].map((index) => {
    const digits = /^\d+/.exec(parts[index] ?? "");
    return digits ? Number(digits[0]) : 0;
  });
}

// Only the three numbers count; pre-release and build labels are ignored.
export function isNewerVersion(a: string, b: string): boolean {
  const left = versionNumbers(a);
  const right = versionNumbers(b);
  for (let index = 0; index < 3; index++) {
    if (left[index] !== right[index]) return left[index] > right[index];
  }
  return false;
}

// The download page for the language, never an address outside the folder.
function downloadPage(pages: unknown, lang: string, folder: string): string {
  if (typeof pages === "object" && pages !== null) {
    const table = pages as Record<string, unknown>;
    const page = table[lang] ?? table.en ?? table.fr;
    if (typeof page === "string" && page.startsWith(folder)) return page;
  }
  return folder;
}

// The offer, or null for anything short of a valid, newer, not skipped
// version: every failure is silent.
export async function checkUpdate(
  running: string,
  lang: string,
  { folder = productFolder, timeoutMs = checkTimeoutMs } = {},
): Promise<UpdateOffer | null> {
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  try {
    const response = await fetch(`${folder}version.json`, {
      method: "GET",
      cache: "no-store",
      credentials: "omit",
      referrerPolicy: "no-referrer",
      signal: abort.signal,
    });
    if (!response.ok) return null;
    const file: unknown = await response.json();
    if (typeof file !== "object" || file === null) return null;
    const { version, pages } = file as { version?: unknown; pages?: unknown };
    if (typeof version !== "string" || !/^\d+\.\d+\.\d+$/.test(version)) return null;
    if (!isNewerVersion(version, running) || version === readStored("updateSkip")) return null;
    return { version, page: downloadPage(pages, lang, folder) };
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

// The offer for this setting and version, checked once per change of either;
// a late answer for a setting no longer in force is dropped.
export function useUpdateOffer(setting: "on" | "off" | null, version: string, lang: string) {
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  useEffect(() => {
    setOffer(null);
    if (setting !== "on" || version === "") return;
    let current = true;
    void checkUpdate(version, lang).then((found) => {
      if (current) setOffer(found);
    });
    return () => {
      current = false;
    };
    // The language only picks the page; a change of language does not check again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [setting, version]);
  return { offer, hide: () => setOffer(null) };
}
