#include <fcntl.h>

#include <algorithm>
#include <optional>
#include <qpdf/QPDF.hh>

#include "base/io.h"
#include "base/unique_fd.h"
#include "pdf/limits.h"
#include "pdf/page_tree.h"
#include "pdf/privacy/internal.h"
#include "pdf/privacy/privacy.h"
#include "pdf/syntax_chars.h"
#include "pdf/write.h"

namespace kavro::pdf {
namespace {

constexpr std::string_view kEofMarker = "%%EOF";
// Markers taken from the start of a file; each candidate is parsed in full.
constexpr std::size_t kMaxRevisionMarkers = 65;
// A linearized file names itself within its first kilobyte.
constexpr std::size_t kLinearizedWindow = 1024;
// Readers look for "startxref" this near the end of the file.
constexpr std::size_t kStartXrefWindow = 1024;

bool is_final_white_space(char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The prefix parses, as it stands unless `repair`, and has pages.
bool prefix_has_pages(std::string_view data, std::size_t end, bool repair) {
  try {
    QPDF model;
    model.setSuppressWarnings(true);
    model.setAttemptRecovery(repair);
    model.processMemoryFile("revision", data.data(), end);
    return check_page_tree_shape(model) && !model.getAllPages().empty();
  } catch (...) {
    return false;
  }
}

// The whole number after white space from `at`, if one is there.
std::optional<std::uint64_t> number_after(std::string_view text, std::size_t at) {
  while (at < text.size() && syntax::is_white(text[at])) ++at;
  const std::size_t digits = at;
  std::uint64_t value = 0;
  for (; at < text.size() && syntax::is_digit(text[at]) && at - digits < 19; ++at) {
    value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
  }
  if (at == digits) return std::nullopt;
  return value;
}

// Where the cross-reference section that a prefix closes begins: the number
// after its last "startxref".
std::optional<std::uint64_t> closing_xref(std::string_view prefix) {
  constexpr std::string_view kKey = "startxref";
  const std::string_view tail = prefix.substr(prefix.size() - std::min(prefix.size(), kStartXrefWindow));
  const std::size_t at = tail.rfind(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  return number_after(tail, at + kKey.size());
}

// Whether the update in `update` names the section at `xref` as the one
// before it (its /Prev).
bool names_previous(std::string_view update, std::uint64_t xref) {
  constexpr std::string_view kKey = "/Prev";
  for (std::size_t at = update.find(kKey); at != std::string_view::npos; at = update.find(kKey, at + 1)) {
    const std::size_t after = at + kKey.size();
    if (after < update.size() && syntax::is_regular(update[after])) continue;  // a longer name
    if (number_after(update, after) == xref) return true;
  }
  return false;
}

}  // namespace

std::vector<std::uint64_t> find_revisions(std::string_view data) {
  const std::size_t n = data.size();
  const std::size_t linear_at =
      n > kLinearizedWindow ? data.substr(0, kLinearizedWindow).find("/Linearized") : std::string_view::npos;
  const bool linearized = linear_at != std::string_view::npos;

  std::vector<std::size_t> ends;
  std::size_t scan = 0;
  while (n - scan >= kEofMarker.size()) {
    const std::size_t at = data.find(kEofMarker, scan);
    if (at == std::string_view::npos) break;
    std::size_t end = at + kEofMarker.size();
    while (end < n && (data[end] == '\r' || data[end] == '\n')) ++end;
    ends.push_back(end);
    if (ends.size() == kMaxRevisionMarkers) break;
    scan = at + kEofMarker.size();
  }
  // The last marker closes the current state, not an earlier one.
  if (!ends.empty()) {
    const std::size_t last = ends.back();
    if (std::all_of(data.begin() + static_cast<std::ptrdiff_t>(last), data.end(), is_final_white_space)) {
      ends.pop_back();
    }
  }
  // The first marker of a linearized file closes its first-page section.
  if (linearized && !ends.empty()) ends.erase(ends.begin());

  // A prefix is taken as it stands: with the reader's repair, which rebuilds
  // a document from any bytes that look like objects, the end marker of a
  // PDF embedded in a stream would pass for a revision. Only when the update
  // after it names its cross-references as the previous ones is a prefix
  // repaired as readers repair it (offsets a few bytes off are a common slip).
  std::vector<std::uint64_t> kept;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const std::size_t end = ends[i];
    const std::size_t next = i + 1 < ends.size() ? ends[i + 1] : n;
    bool loads = prefix_has_pages(data, end, false);
    if (!loads) {
      const auto xref = closing_xref(data.substr(0, end));
      loads = xref && names_previous(data.substr(end, next - end), *xref) && prefix_has_pages(data, end, true);
    }
    if (loads) kept.push_back(end);
  }
  return kept;
}

Result<std::string> read_source_bytes(const std::string& path) {
  auto bytes = base::read_regular_file(path, {.follow_links = true, .max_bytes = kMaxInputFileBytes});
  if (!bytes) {
    if (bytes.error() == base::FileReadError::too_large) return fail(EngineError::too_large(kLabelFileSize));
    if (bytes.error() == base::FileReadError::memory) return fail(EngineError::out_of_memory());
    return fail(ErrorCode::io);
  }
  return std::move(*bytes);
}

Status run_prev_version(const std::string& dest, const std::string& source, std::uint64_t end) {
  // Only the prefix has to open: an earlier revision may have other pages.
  return write_verified(dest, std::nullopt, [&](const std::string& tmp) -> Status {
    auto bytes = read_source_bytes(source);
    if (!bytes) return fail(bytes.error());
    const auto ends = find_revisions(*bytes);
    if (std::find(ends.begin(), ends.end(), end) == ends.end()) return fail(ErrorCode::bad_range);
    const base::UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd || !base::write_all(fd.get(), std::string_view(*bytes).substr(0, static_cast<std::size_t>(end)))) {
      return fail(ErrorCode::io);
    }
    return {};
  });
}

}  // namespace kavro::pdf
