// Limits of the engine client, each with its reason and, where it is reported
// as too_large, the French label shown to the user.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ipc/limits.h"

namespace kavro::app {

// A Render reply is a page image and may use the protocol's whole frame.
inline constexpr std::uint32_t kMaxRenderReply = ipc::kMaxFrameBody;
// Every other reply is JSON or small bytes; a longer one means a broken engine.
inline constexpr std::uint32_t kMaxOtherReply = 64u << 20;
// Far enough to mean "never", near enough not to overflow the clock.
inline constexpr std::uint64_t kLongestLimitSeconds = 100ull * 365 * 24 * 3600;

// Engine failures kept in memory for the diagnostics.
inline constexpr std::size_t kCrashLogLines = 10;
// Distinct confinement gaps kept in memory for the diagnostics.
inline constexpr std::size_t kSandboxGapLines = 10;
// Bytes of an engine's standard error kept to explain its end.
inline constexpr std::size_t kStderrTailBytes = 4096;

// Text of an engine's internal error and of a code it should not send, kept
// so that a broken engine cannot flood the user's message.
inline constexpr std::size_t kInternalTextChars = 500;
inline constexpr std::size_t kUnknownCodeChars = 100;

// Entries of each of the four lists of pending page edits: far above any page
// of edits, low enough that a runaway front end cannot make the engine rewrite
// a page endlessly.
inline constexpr std::size_t kMaxEditEntries = 5000;
// Points of ink strokes and signatures plus marked rectangles (1 per other
// annotation): bounds the content the engine draws.
inline constexpr std::uint64_t kMaxInkWeight = 800'000;
// Bytes of text in notes, text boxes, stamps, link targets, form values and
// text rewrites (4 per rewritten text id): bounds the request size.
inline constexpr std::uint64_t kMaxEditTextBytes = 16'777'216;
inline constexpr const char* kLabelAnnotations = "annotations";

// A bill small enough to validate or draw: at most this many alternative
// procedure lines and fewer bytes of text than kMaxBillBytes over all its texts.
inline constexpr std::size_t kMaxBillAltLines = 4;
inline constexpr std::size_t kMaxBillBytes = 8000;
inline constexpr std::string_view kLabelBill = "QR-facture";

// Random names tried for a temporary root before giving up.
inline constexpr int kTempNameAttempts = 8;
// A root untouched for longer than this is taken for one an earlier run left.
inline constexpr std::chrono::seconds kStaleRootAge{3600};
// A root whose lock nobody holds is removed once this old.
inline constexpr std::chrono::seconds kUnlockedRootAge{60};
// The clean-up looks at no more entries of the temporary directory than this.
inline constexpr std::size_t kStaleScanEntries = 10000;
// The clean-up waits this long after start-up, out of the way of the first open.
inline constexpr std::chrono::seconds kStaleCleanupDelay{5};

}  // namespace kavro::app
