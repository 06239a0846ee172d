// Cutting a document down to some of its pages, for a deletion, an
// extraction and each part of a split. A part must carry only what its pages
// use: the pages left out go with every reference to them, and so do the
// annotations only they show, the form fields whose every widget they show
// (values included) and the named destinations that lead only to them. What
// the kept pages' resources hold is used_resources.h's; what the document's
// structure keeps of the pages is kept_structure.h's (labels, tagged
// structure, bookmarks, links, threads); forms and the rest of the catalog
// stay, less those references.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ipc/records.h"
#include "pdf/pages/tree.h"
#include "pdf/result.h"

namespace kavro::pdf {

class PdfObjects;

class PageCut {
 public:
  // Reads what every cut of `doc` needs, once.
  static Result<PageCut> prepare(PdfObjects& doc);

  PageCut(PageCut&&) noexcept;
  PageCut& operator=(PageCut&&) noexcept;
  ~PageCut();

  // The pages in page-tree order; `kept` below is indexed like it.
  const std::vector<ipc::ObjectRef>& pages() const;

  // Leaves `doc` with the kept pages only, for the pruning writer. With
  // `undo`, running it last to first gives the document as prepared.
  Status apply(PdfObjects& doc, const std::vector<bool>& kept, UndoLog* undo) const;

  struct Plan;

 private:
  explicit PageCut(std::unique_ptr<Plan> plan);
  std::unique_ptr<Plan> plan_;
};

}  // namespace kavro::pdf
