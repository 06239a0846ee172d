// The added document's bookmarks, placed among the base's by the pages they
// lead to.
#include <algorithm>
#include <cstdint>
#include <qpdf/QPDF.hh>
#include <set>

#include "pdf/destinations.h"
#include "pdf/objects.h"
#include "pdf/pages/join.h"
#include "pdf/pages/join_parts.h"

namespace kavro::pdf {

// Walks with its own stack, so deep nesting costs no call depth. The last child pushed is popped
// first: siblings come out in reverse and an item precedes what lies below it, so callers cannot
// rely on reading order. `root` itself is not listed.
std::vector<QPDFObjectHandle> outline_items(QPDFObjectHandle root) {
  std::vector<QPDFObjectHandle> items;
  std::set<QPDFObjGen> seen;
  std::vector<QPDFObjectHandle> stack = outline_children(root);
  while (!stack.empty()) {
    QPDFObjectHandle item = stack.back();
    stack.pop_back();
    // outline_children stops loops within one chain of siblings only; this set also ends a loop
    // through First, where an item has an ancestor as its child.
    if (!seen.insert(item.getObjGen()).second) continue;
    items.push_back(item);
    for (auto& child : outline_children(item)) stack.push_back(child);
  }
  return items;
}

// Each item counts as one, plus its own Count when positive, that is, when it is open. Counts of
// 3, -2 and none give 4 + 1 + 1 = 6.
long long outline_shown_items(const std::vector<QPDFObjectHandle>& level) {
  long long shown = 0;
  for (QPDFObjectHandle item : level) {
    const auto count = int_of(item.getKey("/Count"));
    // A damaged count cannot make the sum overflow.
    shown += 1 + (count && *count > 0 ? std::min<std::int64_t>(*count, INT32_MAX) : 0);
  }
  return shown;
}

std::vector<QPDFObjectHandle> outline_children(QPDFObjectHandle parent) {
  std::vector<QPDFObjectHandle> children;
  if (!parent.isDictionary()) return children;
  std::set<QPDFObjGen> seen;
  // A direct item ends the chain, since without an object number of its own it could not be told
  // from another in `seen`.
  for (QPDFObjectHandle item = parent.getKey("/First"); item.isIndirect() && item.isDictionary();
       item = item.getKey("/Next")) {
    if (!seen.insert(item.getObjGen()).second) break;
    children.push_back(item);
  }
  return children;
}

// Sets the links from the order of `items` alone, replacing what they held before. Count is left
// to the caller.
void link_outline_level(QPDFObjectHandle parent, const std::vector<QPDFObjectHandle>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    QPDFObjectHandle item = items[i];
    item.replaceKey("/Parent", parent);
    if (i > 0) {
      item.replaceKey("/Prev", items[i - 1]);
    } else {
      item.removeKey("/Prev");
    }
    if (i + 1 < items.size()) {
      item.replaceKey("/Next", items[i + 1]);
    } else {
      item.removeKey("/Next");
    }
  }
  if (items.empty()) {
    parent.removeKey("/First");
    parent.removeKey("/Last");
    return;
  }
  parent.replaceKey("/First", items.front());
  parent.replaceKey("/Last", items.back());
}

CarriedOutline carry_outline(PdfObjects& base, QPDF& from, QPDFObjectHandle added_catalog, std::size_t before) {
  CarriedOutline carried;
  const std::vector<QPDFObjectHandle> added = outline_children(added_catalog.getKey("/Outlines"));
  if (added.empty()) return carried;
  // Without a structure tree of its own, a structure element would drag
  // another tree along, which nothing else of the result refers to.
  if (!added_catalog.getKey("/StructTreeRoot").isDictionary()) {
    // Removed in `from` itself, before the copy, which follows every reference it finds.
    for (auto& item : outline_items(added_catalog.getKey("/Outlines"))) item.removeKey("/SE");
  }

  QPDF& to = base.qpdf();
  std::vector<QPDFObjectHandle> copies = copy_into(to, from, QPDFObjectHandle::newArray(added)).getArrayAsVector();
  QPDFObjectHandle catalog = to.getTrailer().getKey("/Root");
  QPDFObjectHandle root = catalog.getKey("/Outlines");
  if (!root.isDictionary()) {
    root = to.makeIndirectObject(QPDFObjectHandle::newDictionary());
    root.replaceKey("/Type", QPDFObjectHandle::newName("/Outlines"));
    catalog.replaceKey("/Outlines", root);
  } else if (!root.isIndirect()) {
    // Every item names it as its Parent: one object, not a copy in each.
    root = to.makeIndirectObject(root);
    catalog.replaceKey("/Outlines", root);
  }
  std::vector<QPDFObjectHandle> level = outline_children(root);
  // Stays at the end when the pages cannot be read, `before` is past the last page, or no item
  // matches.
  std::size_t at = level.size();
  if (!level.empty()) {
    auto pages = document_pages(base);
    if (pages && before < pages->size()) {
      const DestinationPages targets(catalog, *pages);
      for (std::size_t i = 0; i < level.size(); ++i) {
        const auto page = targets.target_of(level[i]);
        // Items without a target page are passed over. With `before` 5 and targets 0, none, 7, the
        // copies go in at index 2.
        if (page && *page >= before) {
          at = i;
          break;
        }
      }
    }
  }
  level.insert(level.begin() + static_cast<std::ptrdiff_t>(at), copies.begin(), copies.end());
  link_outline_level(root, level);
  // Counted after the insertion, so it covers both documents' items.
  root.replaceKey("/Count", QPDFObjectHandle::newInteger(outline_shown_items(level)));

  carried.top = copies.size();
  for (const auto& copy : copies) {
    carried.all.push_back(copy);
    // outline_items leaves out the item it starts from, hence the push before it. Top-level items
    // are thus spread through `all`, not its first `top` entries.
    for (auto& item : outline_items(copy)) carried.all.push_back(item);
  }
  return carried;
}

}  // namespace kavro::pdf
