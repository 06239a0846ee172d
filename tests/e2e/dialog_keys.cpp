// Answers the file dialog the window under test opens, as a user at the
// keyboard would: waits for a dialog window on the X display, gives it the
// focus, optionally opens the location entry (Ctrl+L, for the open dialog)
// or selects what the name entry holds (Ctrl+A, for the save dialog), types
// the text and presses Return.
// Usage: kavro-dialog-keys [--location | --select-all] TEXT
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct DisplayClose {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// A mapped top-level window that is transient for another: a dialog.
Window find_dialog(Display* display) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, XDefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes{};
    Window owner = 0;
    if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
        XGetTransientForHint(display, children[i], &owner) != 0) {
      found = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

void tap(Display* display, KeySym symbol, bool shift, bool control = false) {
  const KeyCode code = XKeysymToKeycode(display, symbol);
  const KeyCode shift_code = XKeysymToKeycode(display, XK_Shift_L);
  const KeyCode control_code = XKeysymToKeycode(display, XK_Control_L);
  if (control) XTestFakeKeyEvent(display, control_code, True, CurrentTime);
  if (shift) XTestFakeKeyEvent(display, shift_code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(display, shift_code, False, CurrentTime);
  if (control) XTestFakeKeyEvent(display, control_code, False, CurrentTime);
  XFlush(display);
  std::this_thread::sleep_for(15ms);
}

// Printable ASCII: the keysym is the character; shifted when the key's
// first level is another symbol.
bool type_text(Display* display, std::string_view text) {
  for (const char c : text) {
    const auto symbol = static_cast<KeySym>(static_cast<unsigned char>(c));
    if (symbol < 0x20 || symbol > 0x7e) return false;
    const KeyCode code = XKeysymToKeycode(display, symbol);
    if (code == 0) return false;
    tap(display, symbol, XkbKeycodeToKeysym(display, code, 0, 0) != symbol);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool select_all = false;
  bool location = false;
  std::string text;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--select-all") {
      select_all = true;
    } else if (arg == "--location") {
      location = true;
    } else {
      text = arg;
    }
  }
  std::unique_ptr<Display, DisplayClose> display(XOpenDisplay(nullptr));
  if (!display) {
    std::fputs("kavro-dialog-keys: no display\n", stderr);
    return 2;
  }
  Window dialog = 0;
  for (int i = 0; i < 300 && dialog == 0; ++i) {
    dialog = find_dialog(display.get());
    if (dialog == 0) std::this_thread::sleep_for(100ms);
  }
  if (dialog == 0) {
    std::fputs("kavro-dialog-keys: no dialog appeared\n", stderr);
    return 1;
  }
  // The dialog settles (its entry takes the focus) before keys arrive.
  std::this_thread::sleep_for(1200ms);
  XRaiseWindow(display.get(), dialog);
  XSetInputFocus(display.get(), dialog, RevertToParent, CurrentTime);
  XFlush(display.get());
  std::this_thread::sleep_for(200ms);
  if (select_all) tap(display.get(), XK_a, false, true);
  if (location) {
    tap(display.get(), XK_l, false, true);
    std::this_thread::sleep_for(400ms);
  }
  if (!type_text(display.get(), text)) {
    std::fputs("kavro-dialog-keys: only printable ASCII can be typed\n", stderr);
    return 2;
  }
  std::this_thread::sleep_for(300ms);
  tap(display.get(), XK_Return, false);
  return 0;
}
