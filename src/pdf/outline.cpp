/*
 * Flattens the bookmark tree into a list where each item comes before its children and the
 * children before its next sibling. The loaded document supplies the first bookmark and the page
 * list, then one recursive walk goes down through First and along Next. The calls of that walk
 * share the set of visited objects and the output list, so loops and the item limit are caught
 * across the whole tree.
 */
#include "pdf/outline.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <unordered_set>

#include "pdf/destinations.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/props.h"
#include "pdf/unicode.h"

namespace kavro::pdf {
namespace {

using Visited = std::unordered_set<QPDFObjGen, ObjGenHash>;

// The text helper gives nothing for a reference, so a title held by one is replaced by a direct
// copy first.
std::string item_title(QPDFObjectHandle item) {
  QPDFObjectHandle title = item.getKey("/Title");
  if (title.isIndirect()) {
    if (title.isNull() || title.isStream()) return {};
    title = title.shallowCopy();
  }
  return std::string(trim_white_space(clean_text(pdf_text_to_string(title), kMaxTitleChars)));
}

// Siblings are taken in a loop and only children recurse, so the stack grows with the nesting and
// not with the length of a list.
void walk_outline(QPDFObjectHandle current, int level, const DestinationPages& pages, Visited& visited,
                  std::vector<ipc::OutlineItem>& items) {
  if (level > kMaxOutlineLevel || items.size() >= kMaxOutlineItems) return;
  for (;;) {
    // An object met before ends this chain: with A → B → A through Next, A and B are listed once
    // and the walk stops.
    if (!visited.insert(current.getObjGen()).second) return;
    if (!current.isDictionary()) return;

    ipc::OutlineItem item;
    item.level = static_cast<std::uint8_t>(level);
    item.title = item_title(current);
    if (const auto page = pages.target_of(current)) {
      item.page = static_cast<std::uint16_t>(std::min<std::size_t>(*page, 65535));
    }
    items.push_back(std::move(item));

    QPDFObjectHandle first = current.getKey("/First");
    if (first.isIndirect()) walk_outline(first, level + 1, pages, visited, items);
    QPDFObjectHandle next = current.getKey("/Next");
    // Tested again here because the children just walked may have filled the list.
    if (!next.isIndirect() || items.size() >= kMaxOutlineItems) return;
    current = next;
  }
}

}  // namespace

Result<std::vector<ipc::OutlineItem>> read_outline(const std::string& path,
                                                   const std::optional<std::string>& password) {
  auto doc = load_pdf_for_reading(path, password);
  if (!doc) return fail(doc.error());

  std::vector<ipc::OutlineItem> items;
  try {
    QPDFObjectHandle root = doc->qpdf().getTrailer().getKey("/Root");
    if (!root.isDictionary()) return items;
    QPDFObjectHandle outlines = root.getKey("/Outlines");
    // Walking the page tree is most of the cost on a long document: only a
    // document with bookmarks needs the page map.
    if (!outlines.isDictionary() || !outlines.getKey("/First").isIndirect()) return items;

    std::vector<QPDFObjectHandle> list;
    // A page tree that cannot be listed leaves `list` empty, and the titles and levels are still
    // read.
    if (auto listed = document_pages(*doc)) list = std::move(*listed);
    const DestinationPages pages(root, list);

    Visited visited;
    walk_outline(outlines.getKey("/First"), 0, pages, visited, items);
  } catch (const std::exception&) {
    // Nothing inside the outline is an error: keep what was read.
  }
  return items;
}

}  // namespace kavro::pdf
