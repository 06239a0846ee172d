#include "pdf/outline.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <unordered_map>
#include <unordered_set>

#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/props.h"
#include "pdf/unicode.h"

namespace kavro::pdf {
namespace {

struct RefHash {
  std::size_t operator()(const QPDFObjGen& og) const {
    return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(og.getObj()) << 16) ^
                                      static_cast<std::uint64_t>(og.getGen()));
  }
};

using PageMap = std::unordered_map<QPDFObjGen, std::uint16_t, RefHash>;
using NameMap = std::unordered_map<std::string, QPDFObjectHandle>;
using Visited = std::unordered_set<QPDFObjGen, RefHash>;

// A reference to nothing reads as the null object.
bool unresolvable(QPDFObjectHandle& object) { return object.isIndirect() && object.isNull(); }

void collect_named_dests(const QPDFObjectHandle& root, NameMap& names) {
  if (names.size() >= kMaxOutlineNames) return;
  for_each_name_tree_entry(root, kMaxNameTreeLevel, [&](QPDFObjectHandle key, QPDFObjectHandle value) {
    if (!key.isIndirect() && key.isString()) names[key.getStringValue()] = value;
    return names.size() < kMaxOutlineNames;
  });
}

std::optional<std::uint16_t> dest_to_page(QPDFObjectHandle dest, const PageMap& pages, const NameMap& names,
                                          int level) {
  if (level > kMaxDestNameLevel) return std::nullopt;
  if (unresolvable(dest)) return std::nullopt;
  if (dest.isName() || dest.isString()) {
    const std::string key = dest.isName() ? dest.getName().substr(1) : dest.getStringValue();
    const auto found = names.find(key);
    if (found == names.end()) return std::nullopt;
    return dest_to_page(found->second, pages, names, level + 1);
  }
  if (dest.isDictionary()) {
    if (!dest.hasKey("/D")) return std::nullopt;
    return dest_to_page(dest.getKey("/D"), pages, names, level + 1);
  }
  if (dest.isArray()) {
    if (dest.getArrayNItems() == 0) return std::nullopt;
    QPDFObjectHandle first = dest.getArrayItem(0);
    if (first.isIndirect()) {
      const auto found = pages.find(first.getObjGen());
      if (found == pages.end()) return std::nullopt;
      return found->second;
    }
    if (first.isInteger()) {
      const long long i = first.getIntValue();
      if (i >= 0 && i <= 65535 && static_cast<std::size_t>(i) < pages.size()) return static_cast<std::uint16_t>(i);
    }
  }
  return std::nullopt;
}

std::string item_title(QPDFObjectHandle item) {
  QPDFObjectHandle title = item.getKey("/Title");
  if (title.isIndirect()) {
    if (title.isNull() || title.isStream()) return {};
    title = title.shallowCopy();
  }
  return std::string(trim_white_space(clean_text(pdf_text_to_string(title), kMaxTitleChars)));
}

void walk_outline(QPDFObjectHandle current, int level, const PageMap& pages, const NameMap& names, Visited& visited,
                  std::vector<ipc::OutlineItem>& items) {
  if (level > kMaxOutlineLevel || items.size() >= kMaxOutlineItems) return;
  for (;;) {
    if (!visited.insert(current.getObjGen()).second) return;
    if (!current.isDictionary()) return;

    ipc::OutlineItem item;
    item.level = static_cast<std::uint8_t>(level);
    item.title = item_title(current);
    if (current.hasKey("/Dest")) {
      item.page = dest_to_page(current.getKey("/Dest"), pages, names, 0);
    } else if (current.hasKey("/A")) {
      QPDFObjectHandle action = current.getKey("/A");
      if (action.isDictionary() && name_of(action.getKey("/S")) == "GoTo" && action.hasKey("/D")) {
        item.page = dest_to_page(action.getKey("/D"), pages, names, 0);
      }
    }
    items.push_back(std::move(item));

    QPDFObjectHandle first = current.getKey("/First");
    if (first.isIndirect()) walk_outline(first, level + 1, pages, names, visited, items);
    QPDFObjectHandle next = current.getKey("/Next");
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

    PageMap pages;
    if (auto list = document_pages(*doc)) {
      for (std::size_t i = 0; i < list->size(); ++i) {
        pages[(*list)[i].getObjGen()] = static_cast<std::uint16_t>(std::min<std::size_t>(i, 65535));
      }
    }

    NameMap names;
    QPDFObjectHandle dests = root.getKey("/Dests");
    if (dests.isDictionary()) {
      std::size_t taken = 0;
      // The model keeps dictionary keys sorted; "first" is in byte order.
      for (auto& [key, value] : dests.ditems()) {
        if (taken++ >= kMaxDestsEntries) break;
        names[key.substr(1)] = value;
      }
    }
    QPDFObjectHandle name_tree = root.getKey("/Names");
    if (name_tree.isDictionary() && name_tree.hasKey("/Dests")) {
      collect_named_dests(name_tree.getKey("/Dests"), names);
    }

    Visited visited;
    walk_outline(outlines.getKey("/First"), 0, pages, names, visited, items);
  } catch (const std::exception&) {
    // Nothing inside the outline is an error: keep what was read.
  }
  return items;
}

}  // namespace kavro::pdf
