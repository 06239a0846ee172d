// What the page asks of its window: the title, closing, full screen, the
// application's version, and being told when the user wants to close it.
import { listen } from "../ipc";
import packageInfo from "../../package.json";

// The front end is built and versioned with the application.
export function appVersion(): string {
  return packageInfo.version;
}

export function setWindowTitle(title: string) {
  try {
    document.title = title;
  } catch {
    // the title is cosmetic
  }
}

// Closing the view ends the application.
export function destroyWindow() {
  try {
    window.close();
  } catch {
    // nothing else can be done from the page
  }
}

export async function setFullscreen(on: boolean) {
  try {
    if (on) await document.documentElement.requestFullscreen();
    else if (document.fullscreenElement) await document.exitFullscreen();
  } catch {
    // refused: the view stays as it is
  }
}

// The user asked to close the window; the page decides whether it goes.
export function onCloseRequested(handler: () => void): () => void {
  return listen("close-requested", () => handler());
}

type MessageChannel = { postMessage: (value: string) => void };

// The window holds a click back until the page has seen every key typed
// before it (the web view lets a click overtake keys still on their way while
// the page is busy): the page says it is up, then reports each key it sees,
// before anything else of the page handles it.
export function reportKeysToWindow() {
  const channel = (window as { webkit?: { messageHandlers?: Record<string, MessageChannel | undefined> } }).webkit?.messageHandlers?.kavroKeys;
  if (!channel) return;
  channel.postMessage("ready");
  window.addEventListener("keydown", () => channel.postMessage("key"), true);
}
