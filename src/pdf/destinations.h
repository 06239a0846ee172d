// Which page a destination leads to, as a reader follows it: an explicit
// destination's page (or page number), a name through the catalog's Dests
// dictionary and Dests name tree, a dictionary through its D. Shared by the
// outline listing and the joins that place one document's bookmarks among
// another's.
#pragma once

#include <cstddef>
#include <optional>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <string>
#include <unordered_map>
#include <vector>

namespace kavro::pdf {

// Objects as keys of unordered containers.
struct ObjGenHash {
  std::size_t operator()(const QPDFObjGen& og) const;
};

class DestinationPages {
 public:
  // `pages` in page order; the names are read from `catalog` (capped, as a
  // damaged or hostile file could hold millions).
  DestinationPages(QPDFObjectHandle catalog, const std::vector<QPDFObjectHandle>& pages);

  // The 0-based page `dest` leads to.
  std::optional<std::size_t> page_of(QPDFObjectHandle dest) const;
  // The page an outline item or a link leads to: its Dest, else the D of its
  // go-to action A.
  std::optional<std::size_t> target_of(QPDFObjectHandle holder) const;

 private:
  std::optional<std::size_t> resolve(QPDFObjectHandle dest, int level) const;

  std::unordered_map<QPDFObjGen, std::size_t, ObjGenHash> pages_;
  std::size_t page_count_ = 0;
  std::unordered_map<std::string, QPDFObjectHandle> names_;
};

}  // namespace kavro::pdf
