// What the shell sets up once: the reporter and the dialog rules, the last
// crash, the application's events (opened, failed, drag hover, opening), the
// launch files, the page's own context menu, and the list of recent files.
import { useEffect, useState } from "react";
import { flushSync } from "react-dom";
import { lastCrash, onRecentChange, recentChanged, recentFiles, takeLaunchFiles } from "../app/commands";
import type { DocSummary, ErrorPayload, RecentEntry } from "../app/types";
import { appVersion } from "../app/window";
import { translate } from "../i18n";
import { listen } from "../ipc";
import { installReporter, normalizeError, type ErrorRecord, type Message } from "../messages/messages";
import { installDialogRules } from "./dialogRules";
import type { OpenDoc, TabsAction } from "./tabs";

// The launch files are taken once per page, even when effects run twice.
let launchFilesTaken = false;

// The recent list, read again at every change: an entry is opened by its
// place in the list, which a document opened anywhere else (a comparison's
// partner) moves.
export function useRecents() {
  const [recents, setRecents] = useState<RecentEntry[]>([]);
  useEffect(() => {
    let live = true;
    // Replies in the order asked: an older list never replaces a newer one.
    let asked = 0;
    const read = () => {
      const ask = ++asked;
      recentFiles()
        .then((list) => live && ask === asked && setRecents(Array.isArray(list) ? list : []))
        .catch(() => undefined);
    };
    read();
    const stop = onRecentChange(read);
    return () => {
      live = false;
      stop();
    };
  }, []);
  return recents;
}

export interface ShellStart {
  dispatch: (action: TabsAction) => void;
  report: (message: Message) => void;
  opened: (doc: OpenDoc) => void;
  openFailure: (error: ErrorRecord) => void;
}

export function useShellStart({ dispatch, report, opened, openFailure }: ShellStart) {
  const [dragHover, setDragHover] = useState(false);
  const [version, setVersion] = useState("");
  useEffect(() => {
    installReporter(report);
    const stopRules = installDialogRules();
    const onRejection = (event: PromiseRejectionEvent) =>
      report({ error: { code: "internal", message: "" }, details: String(event.reason) });
    window.addEventListener("unhandledrejection", onRejection);
    lastCrash()
      .then((text) => {
        if (typeof text === "string" && text !== "") report({ error: { code: "crash_prev", message: "" }, details: text });
      })
      .catch(() => undefined);
    const stops = [
      listen("pdf-opened", (doc) => {
        opened(doc as DocSummary);
        recentChanged();
      }),
      listen("pdf-error", (error) => openFailure(normalizeError(error as ErrorPayload))),
      listen("drag-hover", (hover) => setDragHover(hover === true)),
      // A replaced file that lost its group or access list: named, so that
      // the save's own message waits behind it.
      listen("access-narrowed", (value) => {
        const name = (value as { name?: unknown } | null)?.name;
        if (typeof name === "string") {
          report({ error: { code: "info", message: translate("accessNarrowed", { name }), name } });
        }
      }),
      listen("pdf-opening", (value) => {
        const name = (value as { name?: unknown } | null)?.name;
        // At once, even when the document follows in the same moment.
        if (typeof name === "string") flushSync(() => dispatch({ type: "opening", name }));
      }),
    ];
    if (!launchFilesTaken) {
      launchFilesTaken = true;
      takeLaunchFiles()
        .then((result) => {
          for (const doc of result?.docs ?? []) opened(doc);
          if ((result?.docs ?? []).length > 0) recentChanged();
          for (const error of result?.errors ?? []) openFailure(normalizeError(error));
        })
        .catch((failure) => report({ error: normalizeError(failure) }));
    }
    const onContextMenu = (event: MouseEvent) => {
      const target = event.target as HTMLElement | null;
      if (target?.closest("input, textarea, [contenteditable=''], [contenteditable='true']")) return;
      event.preventDefault();
    };
    document.addEventListener("contextmenu", onContextMenu);
    setVersion(appVersion());
    return () => {
      installReporter(null);
      stopRules();
      window.removeEventListener("unhandledrejection", onRejection);
      for (const stop of stops) stop();
      document.removeEventListener("contextmenu", onContextMenu);
    };
  }, [dispatch, report, opened, openFailure]);
  return { dragHover, version };
}
