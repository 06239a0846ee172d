#include "pdf/destinations.h"

#include <functional>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/limits.h"
#include "pdf/objects.h"

namespace kavro::pdf {
namespace {

// A reference to nothing reads as the null object.
bool unresolvable(QPDFObjectHandle& object) { return object.isIndirect() && object.isNull(); }

}  // namespace

std::size_t ObjGenHash::operator()(const QPDFObjGen& og) const {
  return std::hash<std::uint64_t>()((static_cast<std::uint64_t>(og.getObj()) << 16) ^
                                    static_cast<std::uint64_t>(og.getGen()));
}

DestinationPages::DestinationPages(QPDFObjectHandle catalog, const std::vector<QPDFObjectHandle>& pages)
    : page_count_(pages.size()) {
  for (std::size_t i = 0; i < pages.size(); ++i) pages_.emplace(pages[i].getObjGen(), i);
  if (!catalog.isDictionary()) return;
  QPDFObjectHandle dests = catalog.getKey("/Dests");
  if (dests.isDictionary()) {
    std::size_t taken = 0;
    // The model keeps dictionary keys sorted; "first" is in byte order.
    for (auto& [key, value] : dests.ditems()) {
      if (taken++ >= kMaxDestsEntries) break;
      names_[key.substr(1)] = value;
    }
  }
  QPDFObjectHandle tree = catalog.getKey("/Names");
  if (tree.isDictionary() && tree.hasKey("/Dests") && names_.size() < kMaxOutlineNames) {
    for_each_name_tree_entry(tree.getKey("/Dests"), kMaxNameTreeLevel,
                             [&](QPDFObjectHandle key, QPDFObjectHandle value) {
                               if (!key.isIndirect() && key.isString()) names_[key.getStringValue()] = value;
                               return names_.size() < kMaxOutlineNames;
                             });
  }
}

std::optional<std::size_t> DestinationPages::page_of(QPDFObjectHandle dest) const { return resolve(dest, 0); }

std::optional<std::size_t> DestinationPages::target_of(QPDFObjectHandle holder) const {
  if (!holder.isDictionary()) return std::nullopt;
  if (holder.hasKey("/Dest")) return page_of(holder.getKey("/Dest"));
  QPDFObjectHandle action = holder.getKey("/A");
  if (action.isDictionary() && name_of(action.getKey("/S")) == "GoTo" && action.hasKey("/D")) {
    return page_of(action.getKey("/D"));
  }
  return std::nullopt;
}

std::optional<std::size_t> DestinationPages::resolve(QPDFObjectHandle dest, int level) const {
  if (level > kMaxDestNameLevel) return std::nullopt;
  if (unresolvable(dest)) return std::nullopt;
  if (dest.isName() || dest.isString()) {
    const std::string key = dest.isName() ? dest.getName().substr(1) : dest.getStringValue();
    const auto found = names_.find(key);
    if (found == names_.end()) return std::nullopt;
    return resolve(found->second, level + 1);
  }
  if (dest.isDictionary()) {
    if (!dest.hasKey("/D")) return std::nullopt;
    return resolve(dest.getKey("/D"), level + 1);
  }
  if (dest.isArray()) {
    if (dest.getArrayNItems() == 0) return std::nullopt;
    QPDFObjectHandle first = dest.getArrayItem(0);
    if (first.isIndirect()) {
      const auto found = pages_.find(first.getObjGen());
      if (found == pages_.end()) return std::nullopt;
      return found->second;
    }
    if (first.isInteger()) {
      const long long i = first.getIntValue();
      if (i >= 0 && static_cast<unsigned long long>(i) < page_count_) return static_cast<std::size_t>(i);
    }
  }
  return std::nullopt;
}

}  // namespace kavro::pdf
