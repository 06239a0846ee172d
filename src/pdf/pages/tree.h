// Exact edits of a document's page tree through the object model, for every
// operation that adds, removes or moves whole pages: parents and kids, the
// Count walk, page deletion with the removal of every reference to the
// deleted pages, attributes carried down from ancestors, and the joining of
// one document's pages into another. The Pages nodes keep their shape.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ipc/records.h"
#include "pdf/result.h"

class QPDFObjectHandle;

namespace kavro::pdf {

class PdfObjects;

// The pages in page-tree order, as references; unsupported when the tree
// cannot be read.
Result<std::vector<ipc::ObjectRef>> page_refs(PdfObjects& doc);

// The page's Parent when the page is a dictionary and the entry a reference.
std::optional<ipc::ObjectRef> page_parent(PdfObjects& doc, ipc::ObjectRef page);

// Index of the first element of `kids` that refers to `page`.
std::optional<std::size_t> kid_position(const QPDFObjectHandle& kids, ipc::ObjectRef page);

// Adds `delta` to the integer Count of `node` and of its ancestors (at most
// 32 nodes): unsupported for a node that is not a dictionary with an integer
// Count, corrupted when a Count would overflow.
Status raise_counts(PdfObjects& doc, ipc::ObjectRef node, std::int64_t delta);

// Where the trailer reaches references to pages: the indirect objects (and
// the trailer) whose own direct contents hold one. Found once, it serves
// every later deletion from the same document.
struct PageReferrers {
  bool trailer = false;
  std::vector<ipc::ObjectRef> holders;
};
Result<PageReferrers> find_page_referrers(PdfObjects& doc, const std::vector<ipc::ObjectRef>& pages);

// Removes `gone` (pages of `doc`) from the document: each ancestor's integer
// Count is lowered once per page, then every dictionary entry that refers to
// a removed page is dropped, and from each array the first element that
// refers to it. The objects are left for the pruning writer to drop. With
// `undo`, each change also records the step that takes it back; running
// them last to first gives the document as it was.
using UndoLog = std::vector<std::function<void()>>;
Status delete_pages(PdfObjects& doc, const PageReferrers& referrers, const std::vector<ipc::ObjectRef>& gone,
                    UndoLog* undo = nullptr);
void take_back(UndoLog& undo);

// How attributes inherited from Pages nodes reach the page itself.
enum class CarryDown : std::uint8_t {
  // Every page gets its own MediaBox, Resources (empty if none), Rotate (0 if
  // none) and CropBox (its MediaBox if none), replacing what it had.
  complete,
  // Only the keys a page lacks are added, from its ancestors.
  missing_only,
};
Status carry_down_attributes(PdfObjects& doc, const std::vector<ipc::ObjectRef>& pages, CarryDown how);

// Copies the pages of `added` and everything they reach (not their Pages
// nodes) into `base`, giving the new pages' references in page order; links
// between the copied pages keep pointing at each other. `added` must outlive
// the writing of `base`, whose copied streams still read from it. The
// pages' Parent is left to the caller.
Result<std::vector<ipc::ObjectRef>> join_pages(PdfObjects& base, PdfObjects& added,
                                               const std::vector<ipc::ObjectRef>& pages);

}  // namespace kavro::pdf
