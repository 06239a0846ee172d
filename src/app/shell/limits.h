// Limits of the window, each with its reason.
#pragma once

#include <chrono>
#include <cstddef>

namespace kavro::app::shell {

// A web process that keeps crashing is not reloaded forever.
inline constexpr int kMaxReloads = 3;

// A second start waits this long for the running window to take its
// arguments; a window that does not answer by then is taken to be frozen.
inline constexpr auto kHandOverTimeout = std::chrono::seconds(4);

// A click waits this long, after the page last reported a key, for the page
// to see the keys typed before it; past that the window asks the page whether
// it missed one (input_order.h). No verdict rests on this time: a page still
// busy with the keys goes on being waited for.
inline constexpr auto kInputWaitLimit = std::chrono::milliseconds(2000);

// A dialog's title or button: a longer text is not one of the page's.
inline constexpr std::size_t kMaxDialogTextBytes = 200;

}  // namespace kavro::app::shell
