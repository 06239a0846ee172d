// What a page the program writes keeps of its resources: what its content,
// the drawings it reaches (forms, tiling patterns, Type 3 glyphs, soft
// masks) and its annotations' appearances use, each drawing's own resources
// cut to what it uses too. A dictionary is never cut where others share it:
// whoever is cut takes one of its own holding only what it uses, so a file
// grows with its pages and no faster. Nothing is judged unused on a partial
// reading: content whose data cannot be had whole keeps its resources whole,
// content that holds damage keeps every resource whose name it writes
// anywhere. A name that a drawing does not find in its own resources counts
// as used where it is drawn, since readers look it up there, and in the
// page's where PDFium looks it up there (content_walk.h).
//
// qpdf's own pruning (removeUnreferencedResources) is not enough here: it
// cuts fonts and forms only, leaves patterns, graphics states and the page
// tree's resources as they are and does not enter patterns or soft masks, so
// a picture stays reachable through any of them.
#pragma once

#include <functional>
#include <vector>

#include "ipc/records.h"
#include "pdf/result.h"

namespace kavro::pdf {

class PdfObjects;

// Every page of `doc`; each takes resources of its own, and the nodes of
// the page tree give none.
Status keep_used_resources(PdfObjects& doc);

// For some objects, every object that may refer to them.
using Referrers = std::function<std::vector<ipc::ObjectRef>(const std::vector<ipc::ObjectRef>&)>;

// Pages (which hold their resources themselves) and drawings (form, pattern
// or appearance streams, Type 3 fonts) whose resources are to be cut.
struct ResourceHolders {
  std::vector<ipc::ObjectRef> pages, drawings;
};

// Those of `pages`, and the drawings, that list one of `listed`, found among
// the objects `referrers` gives for them and for what refers to them, up to
// their holders.
Result<ResourceHolders> holders_listing(PdfObjects& doc, const std::vector<ipc::ObjectRef>& pages,
                                        const std::vector<ipc::ObjectRef>& listed, const Referrers& referrers);

// The pages among `pages` that may draw one of `objects`: those reached
// climbing from them through what `referrers` gives, whatever lies between.
std::vector<ipc::ObjectRef> pages_reaching(const std::vector<ipc::ObjectRef>& pages,
                                           const std::vector<ipc::ObjectRef>& objects, const Referrers& referrers);

// The given holders only (and what they draw).
Status keep_used_resources(PdfObjects& doc, const ResourceHolders& holders);

}  // namespace kavro::pdf
