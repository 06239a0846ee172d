// The page tree as readers list it: from the root down through Kids. Readers
// part ways where a page's Parent names another node than the one listing it
// (PDFium inherits along Parent, the others along Kids), and PDFium lists no
// page below more than kMaxPageTreeDepth nodes. Every operation that writes
// pages reads the tree here first, so that its result gives no reader a page
// to lose or to draw otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "ipc/records.h"
#include "pdf/result.h"

class QPDF;
class QPDFObjectHandle;
class QPDFObjGen;

namespace kavro::pdf {

class PdfObjects;

class PageTree {
 public:
  // Reads the page tree of `doc` and makes each node and page below the root
  // name the node that lists it as its Parent, so that it inherits and counts
  // there for every reader. Refused as check_page_tree_shape refuses, with
  // what the model throws, and unsupported when the model's page list is not
  // the tree's or holds a page that is no object of its own.
  static Result<PageTree> read(PdfObjects& doc);

  PageTree(PageTree&&) noexcept;
  PageTree& operator=(PageTree&&) noexcept;
  ~PageTree();

  // The pages in order, as the model lists them, each an object of its own.
  const std::vector<QPDFObjectHandle>& pages() const;
  // The same as references.
  std::vector<ipc::ObjectRef> refs() const;

  // For each node whose Count includes a page that `gone` marks (indexed like
  // pages()), the number of those pages.
  std::map<QPDFObjGen, std::int64_t> losses(const std::vector<bool>& gone) const;

 private:
  struct Shape;
  PageTree();
  std::vector<QPDFObjectHandle> pages_;
  // Per page, the index in `nodes_` of the node that lists it.
  std::vector<std::size_t> listers_;
  std::vector<Shape> nodes_;
};

// Whether the model may list the pages of `qpdf`: it follows the tree on its
// stack, and walks a node once for each time it is listed. too_large
// (kLabelPageTreeDepth) for a node deeper than kMaxPageTreeDepth,
// unsupported for a node listed twice or in a loop. document_pages asks it
// before the model lists them.
Status check_page_tree_shape(QPDF& qpdf);

// The pages of PageTree::read, for a writer that needs nothing else of it.
Result<std::vector<QPDFObjectHandle>> tree_pages(PdfObjects& doc);

// Adds `delta` to the integer Count of `node` and of the nodes above it,
// along Parent (as PageTree::read leaves it): unsupported for a node that is
// not a dictionary with an integer Count, corrupted when a Count would
// overflow.
Status raise_counts(PdfObjects& doc, ipc::ObjectRef node, std::int64_t delta);

}  // namespace kavro::pdf
