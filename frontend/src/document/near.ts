// One intersection observer per scroll container and root margin, shared by
// all pages and thumbnails that register with it.
type Callback = (near: boolean) => void;

interface Shared {
  observer: IntersectionObserver;
  callbacks: Map<Element, Callback>;
}

const byRoot = new WeakMap<Element, Map<string, Shared>>();
const noRoot = new Map<string, Shared>();

export function watchNear(root: Element | null, margin: string, element: Element, callback: Callback): () => void {
  if (typeof IntersectionObserver === "undefined") {
    callback(true);
    return () => undefined;
  }
  let table = root ? byRoot.get(root) : noRoot;
  if (!table) {
    table = new Map();
    if (root) byRoot.set(root, table);
  }
  let shared = table.get(margin);
  if (!shared) {
    const callbacks = new Map<Element, Callback>();
    const observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) callbacks.get(entry.target)?.(entry.isIntersecting);
      },
      { root, rootMargin: margin },
    );
    shared = { observer, callbacks };
    table.set(margin, shared);
  }
  const { observer, callbacks } = shared;
  callbacks.set(element, callback);
  observer.observe(element);
  return () => {
    callbacks.delete(element);
    observer.unobserve(element);
  };
}
