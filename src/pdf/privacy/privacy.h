// Privacy: what a document reveals besides its visible pages (the report),
// its earlier revisions kept as prefixes of the file, and the cleaning that
// removes what the report found.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/resp.h"
#include "pdf/result.h"

namespace kavro::pdf {

class PdfiumDocument;

// The byte lengths of the earlier revisions of a file, ascending: each ends
// just after a "%%EOF" and its line-end bytes, and loads with pages of its own,
// as it stands or, when the update after it names its cross-references as
// its previous ones, repaired.
std::vector<std::uint64_t> find_revisions(std::string_view data);

// Writes the first `end` bytes of `source`, one of its revision ends, to
// `dest` through a verified temporary: bad_range for any other end.
Status run_prev_version(const std::string& dest, const std::string& source, std::uint64_t end);

// The report of the document open in `doc`, read from `path` (its file) and
// from the open document's pages. Only reads.
Result<ipc::Report> build_privacy_report(const PdfiumDocument& doc, const std::string& path);

// Writes `source` less what the option words of `what` select to `out`,
// through a verified temporary holding `expected_pages` pages.
Status run_sanitize(const std::string& out, std::uint16_t expected_pages, const std::string& source,
                    const std::vector<std::string>& what);

}  // namespace kavro::pdf
