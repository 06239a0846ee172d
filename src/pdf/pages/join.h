// Joining one document's pages to another, for an insertion, a merge and the
// document file. The pages arrive with what their own catalog gave them and
// they still need: every attribute they inherited, written on themselves so
// that the new tree's nodes give them nothing; the named destinations that
// lead to them, so that their links by name keep working; and the form
// fields their widgets show, so that the form can still be filled. Names of
// destinations and of fields that the receiving document already uses are
// renamed, with the links and widgets that use them.
#pragma once

#include <vector>

#include "ipc/records.h"
#include "pdf/result.h"

namespace kavro::pdf {

class PdfObjects;

// Copies `pages` (pages of `added`, in page order) and everything they reach
// into `base`, giving the copies' references in the same order; their Parent
// is left to the caller. `added` is changed on the way and must outlive the
// writing of `base`, whose copied streams still read from it.
Result<std::vector<ipc::ObjectRef>> join_document(PdfObjects& base, PdfObjects& added,
                                                  const std::vector<ipc::ObjectRef>& pages);

}  // namespace kavro::pdf
