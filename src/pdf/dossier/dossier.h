// The document file: several files joined in order behind an optional cover
// and table of contents, with contents links, bookmarks and page numbers.
// Files that are not PDF are converted first by the caller's converter, since
// conversion lives in a layer above this one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ipc/records.h"
#include "pdf/result.h"

namespace kavro::pdf {

// Converts `input` alone into the PDF `out`, with the interface language.
using ConvertToPdf = std::function<Status(const std::string& input, const std::string& out, const std::string& lang)>;

// Writes `dest` only once the whole file reopened; every intermediate file
// lies hidden beside `dest` and is gone afterwards, whatever the outcome.
Status run_dossier(const std::string& dest, const std::vector<ipc::Part>& parts, const ipc::Options& opts,
                   const ConvertToPdf& convert);

}  // namespace kavro::pdf
