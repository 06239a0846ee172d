// Exact edits of a document's page tree through the object model, for every
// operation that adds, removes or moves whole pages: parents and kids, Counts
// lowered, page deletion with the removal of every reference to the deleted
// pages, and attributes carried down from ancestors. The Pages nodes keep
// their shape; the tree is read, and its Counts raised, by page_tree.h.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "ipc/records.h"
#include "pdf/result.h"

class QPDFObjectHandle;
class QPDFObjGen;

namespace kavro::pdf {

class PdfObjects;

// The pages in page-tree order, as references, once PageTree::read has read
// the tree (and refused it, past its depth).
Result<std::vector<ipc::ObjectRef>> page_refs(PdfObjects& doc);

// The page's Parent when the page is a dictionary and the entry a reference.
std::optional<ipc::ObjectRef> page_parent(PdfObjects& doc, ipc::ObjectRef page);

// Index of the first element of `kids` that refers to `page`.
std::optional<std::size_t> kid_position(const QPDFObjectHandle& kids, ipc::ObjectRef page);

// Where the trailer, and the objects `also_from` reach, refer to `targets`
// (pages, or the annotations that leave with them): the indirect objects
// (and the trailer) whose own direct contents hold such a reference. Found
// once, it serves every later deletion from the same document.
struct PageReferrers {
  bool trailer = false;
  std::vector<ipc::ObjectRef> holders;
};
Result<PageReferrers> find_page_referrers(PdfObjects& doc, const std::vector<ipc::ObjectRef>& targets,
                                          const std::vector<QPDFObjectHandle>& also_from = {});

// Running the steps of an undo log last to first gives the document as it
// was before them.
using UndoLog = std::vector<std::function<void()>>;
void take_back(UndoLog& undo);

// Removing pages from a document, for callers that remove more than pages
// or remove them many times: each ancestor's integer Count is lowered once
// per page (PageTree::losses), then every dictionary entry that refers to a
// removed object is dropped, and from each array the first element that
// refers to it; the objects are left for the pruning writer to drop. With an
// undo log, each change also records the step that takes it back.
//
// Lowers each node's integer Count by the number of pages it loses, no lower
// than the smallest integer.
Status lower_counts(PdfObjects& doc, const std::map<QPDFObjGen, std::int64_t>& lost, UndoLog* undo);
// Drops the references to every object of `gone` from the holders that are
// not gone themselves.
Status drop_references(PdfObjects& doc, const PageReferrers& referrers, const std::set<QPDFObjGen>& gone,
                       UndoLog* undo);
// Drops the references to `gone` inside the direct contents of `root`.
void drop_references_in(QPDFObjectHandle root, const std::set<QPDFObjGen>& gone, UndoLog* undo);

// Writes on each page its own MediaBox, Resources (empty if none), Rotate (0
// if none) and CropBox (its MediaBox if none), as found on it or inherited,
// so that it shows the same under any Pages node.
Status carry_down_attributes(PdfObjects& doc, const std::vector<ipc::ObjectRef>& pages);

}  // namespace kavro::pdf
