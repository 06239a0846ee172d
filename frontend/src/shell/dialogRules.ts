// Keyboard rules shared by every dialog: Escape presses the topmost dialog's
// cancel action, Tab keeps the focus inside it, and the focus goes back to
// where it was once the last dialog is gone.

const focusable =
  "button, input, select, textarea, a[href], [tabindex]:not([tabindex='-1'])";

// Shift+Tab reaches the page under X11 as ISO_Left_Tab, which the web view
// reports with the key "Unidentified": only its code still says Tab.
export function isTab(event: { key: string; code?: string }): boolean {
  return event.key === "Tab" || event.code === "Tab";
}

export function topOverlay(): HTMLElement | null {
  const overlays = document.querySelectorAll<HTMLElement>(".overlay");
  return overlays.length ? overlays[overlays.length - 1] : null;
}

export function dialogOpen(): boolean {
  return topOverlay() !== null;
}

function focusableIn(overlay: HTMLElement): HTMLElement[] {
  return [...overlay.querySelectorAll<HTMLElement>(focusable)].filter(
    (element) =>
      !(element as HTMLButtonElement).disabled && element.getClientRects().length > 0 && element.tabIndex >= 0,
  );
}

export function installDialogRules(): () => void {
  const onKey = (event: KeyboardEvent) => {
    const overlay = topOverlay();
    if (!overlay) return;
    if (event.key === "Escape") {
      const cancel = overlay.querySelector<HTMLElement>("[data-cancel]");
      if (cancel) {
        event.preventDefault();
        event.stopPropagation();
        cancel.click();
      }
      return;
    }
    if (!isTab(event)) return;
    const items = focusableIn(overlay);
    if (items.length === 0) return;
    const first = items[0];
    const last = items[items.length - 1];
    const inside = overlay.contains(document.activeElement);
    if (!inside) {
      event.preventDefault();
      (event.shiftKey ? last : first).focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    } else if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    }
  };
  window.addEventListener("keydown", onKey, true);

  // Dialogs take the focus as they mount, before an observer would see them,
  // so the last focus outside any dialog is tracked all the time.
  let lastOutside: Element | null = document.activeElement;
  const onFocus = (event: FocusEvent) => {
    if (event.target instanceof Element && !event.target.closest(".overlay")) lastOutside = event.target;
  };
  document.addEventListener("focusin", onFocus, true);
  let remembered: Element | null = null;
  let hadOverlay = false;
  const observer = new MutationObserver(() => {
    const has = dialogOpen();
    if (has && !hadOverlay) {
      remembered = lastOutside;
    } else if (!has && hadOverlay) {
      if (remembered instanceof HTMLElement && remembered.isConnected) remembered.focus();
      remembered = null;
    }
    hadOverlay = has;
  });
  observer.observe(document.body, { childList: true, subtree: true });
  return () => {
    window.removeEventListener("keydown", onKey, true);
    document.removeEventListener("focusin", onFocus, true);
    observer.disconnect();
  };
}
