// Page images of every document and thumbnail, one ordered map in recency
// order, kept under a byte budget. Object URLs are revoked a while after their
// entry goes, so that an image still being painted is not cut off.

export const cacheBudget = 50_331_648;
export const revokeDelayMs = 15_000;

export interface CacheEntry {
  url: string;
  size: number;
  docId: number;
}

export interface UrlHooks {
  create(bytes: Uint8Array): string;
  revoke(url: string): void;
  later(run: () => void, ms: number): void;
}

const browserHooks: UrlHooks = {
  create: (bytes) => URL.createObjectURL(new Blob([bytes as BlobPart], { type: "image/jpeg" })),
  revoke: (url) => URL.revokeObjectURL(url),
  later: (run, ms) => void setTimeout(run, ms),
};

export function imageKey(docId: number, index: number, widthPx: number, revision: number): string {
  return `${docId}:${index}:${widthPx}:${revision}`;
}

export class PageImageCache {
  private entries = new Map<string, CacheEntry>();
  private total = 0;

  constructor(
    private readonly hooks: UrlHooks = browserHooks,
    private readonly budget = cacheBudget,
  ) {}

  get bytes(): number {
    return this.total;
  }

  get size(): number {
    return this.entries.size;
  }

  keys(): string[] {
    return [...this.entries.keys()];
  }

  // A hit becomes the newest entry.
  get(key: string): string | undefined {
    const entry = this.entries.get(key);
    if (!entry) return undefined;
    this.entries.delete(key);
    this.entries.set(key, entry);
    return entry.url;
  }

  add(key: string, bytes: Uint8Array, docId: number): string {
    const existing = this.get(key);
    if (existing) return existing;
    const url = this.hooks.create(bytes);
    this.entries.set(key, { url, size: bytes.byteLength, docId });
    this.total += bytes.byteLength;
    for (const [oldKey] of this.entries) {
      if (this.total <= this.budget) break;
      if (oldKey !== key) this.remove(oldKey);
    }
    return url;
  }

  // Drops a document's entries, keeping those of revision keepRev when given.
  purge(docId: number, keepRev?: number) {
    const suffix = keepRev === undefined ? null : `:${keepRev}`;
    for (const [key, entry] of [...this.entries]) {
      if (entry.docId !== docId) continue;
      if (suffix !== null && key.endsWith(suffix)) continue;
      this.remove(key);
    }
  }

  private remove(key: string) {
    const entry = this.entries.get(key);
    if (!entry) return;
    this.entries.delete(key);
    this.total -= entry.size;
    this.hooks.later(() => this.hooks.revoke(entry.url), revokeDelayMs);
  }
}

export const pageImages = new PageImageCache();

// One request counter for the whole front end, sent as render_page's req.
let requestCounter = 0;
export function nextRequest(): number {
  requestCounter += 1;
  return requestCounter;
}

export const maxRenderWidth = 4096;

export function renderWidthPx(cssWidth: number, devicePixelRatio: number): number {
  const ratio = Number.isFinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1;
  return Math.max(1, Math.min(Math.round(cssWidth * ratio), maxRenderWidth));
}

// Follows a value with a delay after its last change; the first value counts at once.
export class Debounced<T> {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private started = false;

  constructor(
    private readonly delayMs: number,
    private readonly apply: (value: T) => void,
  ) {}

  push(value: T) {
    if (!this.started) {
      this.started = true;
      this.apply(value);
      return;
    }
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.apply(value);
    }, this.delayMs);
  }

  cancel() {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

// The first page image of each document comes before its listings: a page
// view reports when its image arrived or failed, and `afterFirstImage` runs
// then. After `fallbackMs` it runs without one, but only once no page image
// of the document is on its way: a tab behind another asks for none, while a
// first page that is merely slow (a busy machine) is still waited for.
interface Waiter {
  run: () => void;
  late: boolean;
}
interface FirstImage {
  waiting: Set<Waiter>;
  inFlight: number;
}
const firstImages = new Map<number, FirstImage | "settled">();

function firstImageOf(docId: number): FirstImage | "settled" {
  let entry = firstImages.get(docId);
  if (entry === undefined) {
    entry = { waiting: new Set(), inFlight: 0 };
    firstImages.set(docId, entry);
  }
  return entry;
}

export function imageSettled(docId: number) {
  const entry = firstImages.get(docId);
  firstImages.set(docId, "settled");
  if (entry !== undefined && entry !== "settled") for (const waiter of [...entry.waiting]) waiter.run();
}

// A page image of the document was asked for; the function returned says
// that its answer came, whatever it was.
export function imageAsked(docId: number): () => void {
  const entry = firstImageOf(docId);
  if (entry === "settled") return () => undefined;
  entry.inFlight += 1;
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    entry.inFlight -= 1;
    if (entry.inFlight === 0) for (const waiter of [...entry.waiting]) if (waiter.late) waiter.run();
  };
}

// Returns a function that stops the wait.
export function afterFirstImage(docId: number, run: () => void, fallbackMs: number): () => void {
  const entry = firstImageOf(docId);
  if (entry === "settled") {
    run();
    return () => undefined;
  }
  const stop = () => {
    clearTimeout(timer);
    entry.waiting.delete(waiter);
  };
  const waiter: Waiter = {
    late: false,
    run: () => {
      stop();
      run();
    },
  };
  entry.waiting.add(waiter);
  const timer = setTimeout(() => {
    waiter.late = true;
    if (entry.inFlight === 0) waiter.run();
  }, fallbackMs);
  return stop;
}

export function forgetFirstImage(docId: number) {
  firstImages.delete(docId);
}
