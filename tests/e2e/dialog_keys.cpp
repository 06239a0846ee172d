// Answers the file dialog the window under test opens, as a user at the
// keyboard would: waits for a dialog window on the X display, gives it the
// focus, optionally opens the location entry (Ctrl+L, for the open dialog)
// or selects what the name entry holds (Ctrl+A, for the save dialog), types
// the text and presses Return. Between steps it waits until the dialog stops
// redrawing, since a busy machine can take seconds to fill the folder list
// or show the location entry, and keys sent earlier land in the wrong place.
// Usage: kavro-dialog-keys [--location | --select-all] TEXT
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "time_factor.h"

namespace {

using namespace std::chrono_literals;

struct DisplayClose {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

struct ImageDestroy {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using Image = std::unique_ptr<XImage, ImageDestroy>;

Image capture(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.width <= 0 || attributes.height <= 0) {
    return nullptr;
  }
  return Image(XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                         static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap));
}

bool same(const Image& a, const Image& b) {
  if (!a || !b || a->width != b->width || a->height != b->height || a->bytes_per_line != b->bytes_per_line) {
    return false;
  }
  const auto size = static_cast<std::size_t>(a->bytes_per_line) * static_cast<std::size_t>(a->height);
  return std::memcmp(a->data, b->data, size) == 0;
}

// Every wait stretches by the tests' time factor, as the suite's own do.
std::chrono::milliseconds stretched(std::chrono::milliseconds base) { return base * kavro::test::time_factor(); }

// Waits `least`, then until two looks at the dialog a moment apart match (a
// blinking cursor matches often enough), for at most 20 s.
void settle(Display* display, Window window, std::chrono::milliseconds least) {
  std::this_thread::sleep_for(stretched(least));
  const auto give_up = std::chrono::steady_clock::now() + stretched(20s);
  Image before = capture(display, window);
  while (std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(250ms);
    Image now = capture(display, window);
    if (same(before, now)) return;
    before = std::move(now);
  }
}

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
  for (const auto give_up = std::chrono::steady_clock::now() + stretched(30s);
       dialog == 0 && std::chrono::steady_clock::now() < give_up;) {
    dialog = find_dialog(display.get());
    if (dialog == 0) std::this_thread::sleep_for(100ms);
  }
  if (dialog == 0) {
    std::fputs("kavro-dialog-keys: no dialog appeared\n", stderr);
    return 1;
  }
  // The dialog settles (its entry takes the focus) before keys arrive.
  settle(display.get(), dialog, 1200ms);
  XRaiseWindow(display.get(), dialog);
  XSetInputFocus(display.get(), dialog, RevertToParent, CurrentTime);
  XFlush(display.get());
  std::this_thread::sleep_for(stretched(200ms));
  if (select_all) tap(display.get(), XK_a, false, true);
  if (location) {
    tap(display.get(), XK_l, false, true);
    settle(display.get(), dialog, 400ms);
  }
  if (!type_text(display.get(), text)) {
    std::fputs("kavro-dialog-keys: only printable ASCII can be typed\n", stderr);
    return 2;
  }
  settle(display.get(), dialog, 300ms);
  tap(display.get(), XK_Return, false);
  return 0;
}
