// Operations on a document's pages as whole objects: turning, deleting,
// adding a blank page, moving and cropping; inserting another file, keeping
// some pages, joining files, and cutting a document into parts. Each reads
// the source file again through the object model, never changes it, and
// writes its result beside the destination before renaming it there (split
// parts excepted: they are written straight to their own new paths).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pdf/objects.h"
#include "pdf/result.h"

namespace kavro::pdf {

// `op` is "rotate", "delete", "blank", "move" or "crop"; indices count from
// 0, `to` is a page position and `margins` are left, bottom, right, top in
// points on the page as shown. The result must have `expected_pages` pages.
Status run_page_op(const std::string& out, std::uint16_t expected_pages, const std::string& source,
                   const std::string& op, const std::vector<std::uint16_t>& indices, std::uint16_t to,
                   const std::vector<float>& margins);

// Every page of `other` placed so that they start at index `at`.
Status run_insert(const std::string& out, const std::string& other, std::uint16_t at, const std::string& source);

// Only the listed pages, in document order; the result must have
// `expected_pages` pages.
Status run_extract(const std::string& dest, std::uint16_t expected_pages, const std::string& source,
                   const std::vector<std::uint16_t>& indices);

// The source's pages followed by those of each of `others`.
Status run_merge(const std::string& dest, const std::string& source, const std::vector<std::string>& others);

// The joining behind run_merge, written straight to `out` without checking
// the result: the base keeps its catalog, the others give their pages with
// the named destinations, bookmarks, layers and form fields those pages use
// (join.h). `bookmarks`, when given, receives the number of top-level
// bookmarks of the result that each file gave, the base's first.
Status import_pages(const std::string& base, const std::vector<std::string>& others, const std::string& out,
                    std::vector<std::size_t>* bookmarks = nullptr);

// Runs of `every` pages (0 counts as 1), one file per run in `outs`. On a
// failure no part is left behind. `spent`, when given, takes the model once
// the parts are written, for the caller to free when it suits.
Status split_document(const std::string& source, std::uint16_t every, const std::vector<std::string>& outs,
                      const std::function<void(PdfObjects)>& spent = {});

}  // namespace kavro::pdf
