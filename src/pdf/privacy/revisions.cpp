#include <fcntl.h>

#include <algorithm>
#include <qpdf/QPDF.hh>

#include "base/io.h"
#include "base/unique_fd.h"
#include "pdf/limits.h"
#include "pdf/privacy/internal.h"
#include "pdf/privacy/privacy.h"
#include "pdf/write.h"

namespace kavro::pdf {
namespace {

constexpr std::string_view kEofMarker = "%%EOF";
// Markers taken from the start of a file; each candidate is parsed in full.
constexpr std::size_t kMaxRevisionMarkers = 65;
// A linearized file names itself within its first kilobyte.
constexpr std::size_t kLinearizedWindow = 1024;

bool is_final_white_space(char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The prefix parses as it stands, without the reader's repair (which would
// rebuild a document from any bytes that look like objects), and has pages.
bool prefix_has_pages(std::string_view data, std::size_t end) {
  try {
    QPDF model;
    model.setSuppressWarnings(true);
    model.setAttemptRecovery(false);
    model.processMemoryFile("revision", data.data(), end);
    return !model.getAllPages().empty();
  } catch (...) {
    return false;
  }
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

  std::vector<std::uint64_t> kept;
  for (const std::size_t end : ends) {
    if (prefix_has_pages(data, end)) kept.push_back(end);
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
