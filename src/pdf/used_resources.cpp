#include "pdf/used_resources.h"

#include <array>
#include <cstdint>
#include <map>
#include <new>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>
#include <string_view>

#include "pdf/content_use.h"
#include "pdf/content_walk.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/qpdf_errors.h"
#include "pdf/syntax_chars.h"

namespace kavro::pdf {
namespace {

using Names = std::array<std::set<std::string>, kNamedResourceKinds.size()>;

// A drawing is known by its document too: a page may draw with objects of
// two documents numbered alike (the burnt pages of a copying save).
using Key = std::pair<const QPDF*, QPDFObjGen>;

// Drawings inside drawings followed this deep: one deeper keeps what it
// lists, and so does whatever draws it.
constexpr int kMaxDrawingDepth = 32;

// Steps up from a listed object to what lists it: the dictionary of its
// kind, the resources that hold that, their holder.
constexpr int kMaxClimb = 3;

QPDFObjectHandle dict_of(QPDFObjectHandle holder) { return holder.isStream() ? holder.getDict() : holder; }

std::size_t entries(QPDFObjectHandle dict) { return dict.isDictionary() ? dict.getKeys().size() : 0; }

bool merge(Names& into, const Names& from) {
  bool grew = false;
  for (std::size_t kind = 0; kind < into.size(); ++kind) {
    for (const std::string& name : from[kind]) grew = into[kind].insert(name).second || grew;
  }
  return grew;
}

// Every name a content writes, read from its bytes alone: whatever a reader
// makes of the damage around them, it can draw a resource by no other.
std::set<std::string> names_written(std::string_view content) {
  std::set<std::string> names;
  for (std::size_t at = content.find('/'); at != std::string_view::npos; at = content.find('/', at + 1)) {
    std::string name = "/";
    for (std::size_t i = at + 1; i < content.size() && syntax::is_regular(content[i]); ++i) {
      const int high = content[i] == '#' && i + 2 < content.size() ? syntax::hex_value(content[i + 1]) : -1;
      const int low = high >= 0 ? syntax::hex_value(content[i + 2]) : -1;
      if (low >= 0) {
        name += static_cast<char>(high * 16 + low);
        i += 2;
      } else {
        name += content[i];
      }
    }
    names.insert(std::move(name));
  }
  return names;
}

// What one content uses of each kind of resource; where it holds damage,
// any name it writes, of every kind.
void add_use(std::string_view data, Names& names) {
  ContentUse use = content_use(data);
  if (!use.damaged) {
    merge(names, use.names);
    return;
  }
  const std::set<std::string> written = names_written(data);
  for (auto& kind : names) kind.insert(written.begin(), written.end());
}

// What the content of a page, a drawing stream or a Type 3 font's glyphs
// uses; nothing when its data cannot be had whole (a filter fails on it).
std::optional<ContentUse> read_use(QPDFObjectHandle holder, bool page) {
  QPDF* qpdf = holder.getOwningQPDF();
  const std::size_t warnings = qpdf != nullptr ? qpdf->numWarnings() : 0;
  ContentUse use;
  try {
    if (page) {
      QPDFObjectHandle contents = holder.getKey("/Contents");
      if (!contents.isNull()) add_use(content_data(contents), use.names);
    } else if (holder.isStream()) {
      add_use(content_data(holder), use.names);
    } else {
      QPDFObjectHandle procs = holder.getKey("/CharProcs");
      if (!procs.isDictionary()) return std::nullopt;
      for (auto& [glyph, procedure] : procs.ditems()) {
        if (procedure.isStream()) add_use(content_data(procedure), use.names);
      }
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (qpdf != nullptr && qpdf->numWarnings() != warnings) return std::nullopt;
  return use;
}

// The names of `use` that `resources` does not list.
Names missing_from(QPDFObjectHandle resources, const ContentUse& use) {
  Names missing;
  for (std::size_t kind = 0; kind < kNamedResourceKinds.size(); ++kind) {
    QPDFObjectHandle listed = resources.getKey(kNamedResourceKinds[kind]);
    for (const std::string& name : use.names[kind]) {
      if (!listed.isDictionary() || !listed.hasKey(name)) missing[kind].insert(name);
    }
  }
  return missing;
}

// What a drawing looks up outside its own resources: where it is drawn, as
// some readers do with what their own lack; and in the page's, where PDFium
// looks up a kind its own hold no dictionary of, and what a soft mask's
// group without resources of its own uses (content_walk.h).
struct Outside {
  Names drawer, page;
};

class Cutter {
 public:
  // Cuts the resources a page uses, held by itself or by `holder` above it,
  // and those of the drawings it reaches.
  void page(QPDFObjectHandle page, QPDFObjectHandle holder) {
    const std::optional<Names> appeared = appearances(page);
    QPDFObjectHandle resources = holder.getKey("/Resources");
    if (!resources.isDictionary()) return;
    const bool inherited = holder.getObjGen() != page.getObjGen();
    std::optional<ContentUse> use = read_use(page, true);
    if (use && appeared) merge(use->names, *appeared);
    Names looked_up_here;
    if (appeared && use && complete(resources, *use, 0, looked_up_here)) {
      merge(use->names, looked_up_here);
      cut(page, holder, resources, *use, inherited);
    } else if (inherited) {
      page.replaceKey("/Resources", resources.isIndirect() ? resources : same_entries(resources));
    }
  }

  // Cuts a drawing's resources and those of the drawings below it. Gives
  // the names it and those below look up outside their own resources;
  // nothing when what it uses cannot be known.
  std::optional<Outside> drawing(QPDFObjectHandle holder, int depth) {
    if (!holder.isStream() && !holder.isDictionary()) return std::nullopt;
    std::optional<Key> key;
    if (holder.isIndirect()) {
      key = Key{holder.getOwningQPDF(), holder.getObjGen()};
      if (const auto known = known_.find(*key); known != known_.end()) return known->second;
      // Met again while it is read, it adds nothing.
      known_.emplace(*key, Outside{});
    }
    std::optional<Outside> outside;
    QPDFObjectHandle resources = dict_of(holder).getKey("/Resources");
    if (depth <= kMaxDrawingDepth && resources.isDictionary()) {
      std::optional<ContentUse> use = read_use(holder, false);
      Names page_names;
      if (use && complete(resources, *use, depth, page_names)) {
        cut(dict_of(holder), holder, resources, *use, false);
        outside = Outside{missing_from(resources, *use), std::move(page_names)};
        for (std::size_t kind = 0; kind < kNamedResourceKinds.size(); ++kind) {
          if (!resources.getKey(kNamedResourceKinds[kind]).isDictionary()) {
            outside->page[kind].insert(use->names[kind].begin(), use->names[kind].end());
          }
        }
      }
    }
    if (key) known_[*key] = outside;
    return outside;
  }

 private:
  // Cuts the appearances of a page's annotations that have resources of
  // their own, and gives what they all look up in the page's resources.
  std::optional<Names> appearances(QPDFObjectHandle page) {
    Names wanted;
    bool known = true;
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) return wanted;
    for (auto& annot : annots.aitems()) {
      QPDFObjectHandle looks = annot.isDictionary() ? annot.getKey("/AP") : QPDFObjectHandle::newNull();
      if (!looks.isDictionary()) continue;
      for (auto& [which, look] : looks.ditems()) {
        std::vector<QPDFObjectHandle> streams;
        if (look.isStream()) {
          streams.push_back(look);
        } else if (look.isDictionary()) {
          for (auto& [state, stream] : look.ditems()) {
            if (stream.isStream()) streams.push_back(stream);
          }
        }
        for (auto& stream : streams) {
          if (stream.getDict().getKey("/Resources").isDictionary()) {
            if (const auto outside = drawing(stream, 1)) {
              merge(wanted, outside->drawer);
              merge(wanted, outside->page);
              continue;
            }
          } else if (auto use = read_use(stream, false)) {
            merge(wanted, use->names);
            continue;
          }
          known = false;
        }
      }
    }
    if (!known) return std::nullopt;
    return wanted;
  }

  // Adds to `use` what the drawings it names through `resources` use of
  // them: those without resources of their own borrow these, the others
  // look up here what their own lack; and to `page_names` what they look up
  // in the page's. False when that cannot be known.
  bool complete(QPDFObjectHandle resources, ContentUse& use, int depth, Names& page_names) {
    std::set<std::pair<std::size_t, std::string>> followed;
    for (bool grew = true; grew;) {
      grew = false;
      if (!add_borrowed_uses(resources, use, kMaxBorrowingStreams)) return false;
      for (std::size_t kind = 0; kind < kNamedResourceKinds.size(); ++kind) {
        QPDFObjectHandle listed = resources.getKey(kNamedResourceKinds[kind]);
        if (!listed.isDictionary()) continue;
        const std::set<std::string> names = use.names[kind];
        for (const std::string& name : names) {
          if (!followed.insert({kind, name}).second) continue;
          for (Drawing& drawn : drawings_of(listed.getKey(name), kind)) {
            if (drawn.resources.isNull()) {
              // A soft mask's group without resources reads with the page's.
              if (drawn.how != Reach::soft_mask) continue;
              const auto group = read_use(drawn.stream, false);
              if (!group) return false;
              merge(page_names, group->names);
              continue;
            }
            // A Type 3 font holds the resources of its glyphs.
            const auto outside = drawing(
                drawn.owner.isDictionary() && drawn.owner.hasKey("/CharProcs") ? drawn.owner : drawn.stream, depth + 1);
            if (!outside) return false;
            grew = merge(use.names, outside->drawer) || grew;
            merge(page_names, outside->page);
          }
        }
      }
    }
    return true;
  }

  // `dict` takes resources of its own holding what `use` uses, when that is
  // less than `resources` (which `holder` holds) list, or `always`.
  void cut(QPDFObjectHandle dict, QPDFObjectHandle holder, QPDFObjectHandle resources, const ContentUse& use,
           bool always) {
    QPDFObjectHandle kept = resources_used(resources, use);
    bool fewer = false;
    for (std::size_t kind = 0; kind < kNamedResourceKinds.size() && !fewer; ++kind) {
      fewer = entries(kept.getKey(kNamedResourceKinds[kind])) < listed(holder, resources, kind);
    }
    if (fewer) {
      dict.replaceKey("/Resources", kept);
    } else if (always) {
      dict.replaceKey("/Resources", resources.isIndirect() ? resources : same_entries(resources));
    }
  }

  // How many names `resources` (held by `holder`) list of a kind, counted
  // once for a list that many share: counting it on every page would cost
  // the square of the pages.
  std::size_t listed(QPDFObjectHandle holder, QPDFObjectHandle resources, std::size_t kind) {
    QPDFObjectHandle names = resources.getKey(kNamedResourceKinds[kind]);
    std::optional<std::pair<Key, std::size_t>> key;
    if (names.isIndirect()) {
      key = {{names.getOwningQPDF(), names.getObjGen()}, kNamedResourceKinds.size()};
    } else if (resources.isIndirect()) {
      key = {{resources.getOwningQPDF(), resources.getObjGen()}, kind};
    } else if (holder.isIndirect()) {
      key = {{holder.getOwningQPDF(), holder.getObjGen()}, kind};
    }
    if (!key) return entries(names);
    const auto [at, fresh] = counts_.try_emplace(*key, 0);
    if (fresh) at->second = entries(names);
    return at->second;
  }

  std::map<Key, std::optional<Outside>> known_;
  std::map<std::pair<Key, std::size_t>, std::size_t> counts_;
};

}  // namespace

Status keep_used_resources(PdfObjects& doc) {
  auto pages = document_pages(doc);
  if (!pages) return fail(pages.error());
  try {
    Cutter cutter;
    std::set<QPDFObjGen> nodes;
    for (QPDFObjectHandle& page : *pages) {
      if (auto holder = resources_holder(page)) cutter.page(page, *holder);
      QPDFObjectHandle node = page.getKey("/Parent");
      for (int level = 1; level < kMaxParentChain && node.isIndirect() && node.isDictionary(); ++level) {
        if (!nodes.insert(node.getObjGen()).second) break;
        node = node.getKey("/Parent");
      }
    }
    // Every page holds its own now: what a node held would keep whatever
    // no page draws in the file.
    for (const QPDFObjGen& node : nodes) doc.qpdf().getObject(node).removeKey("/Resources");
  } catch (...) {
    // Memory running out is a limit; what the model cannot read, unsupported.
    return fail(qpdf_error(std::current_exception()));
  }
  return {};
}

Result<ResourceHolders> holders_listing(PdfObjects& doc, const std::vector<ipc::ObjectRef>& pages,
                                        const std::vector<ipc::ObjectRef>& listed, const Referrers& referrers) {
  ResourceHolders out;
  try {
    std::set<std::pair<std::uint32_t, std::uint16_t>> page_set;
    for (const auto& page : pages) page_set.insert({page.num, page.gen});
    std::set<std::uint32_t> visited;
    for (const auto& ref : listed) visited.insert(ref.num);
    std::vector<ipc::ObjectRef> level = listed;
    for (int step = 0; step < kMaxClimb && !level.empty(); ++step) {
      std::vector<ipc::ObjectRef> next;
      for (const auto& ref : referrers(level)) {
        if (!visited.insert(ref.num).second) continue;
        if (page_set.contains({ref.num, ref.gen})) {
          out.pages.push_back(ref);
          continue;
        }
        QPDFObjectHandle object = object_at(doc, ref);
        if ((object.isStream() || object.isDictionary()) && dict_of(object).getKey("/Resources").isDictionary()) {
          out.drawings.push_back(ref);
        } else if (object.isDictionary()) {
          next.push_back(ref);
        }
      }
      level = std::move(next);
    }
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  return out;
}

std::vector<ipc::ObjectRef> pages_reaching(const std::vector<ipc::ObjectRef>& pages,
                                           const std::vector<ipc::ObjectRef>& objects, const Referrers& referrers) {
  std::set<std::pair<std::uint32_t, std::uint16_t>> page_set;
  for (const auto& page : pages) page_set.insert({page.num, page.gen});
  std::set<std::uint32_t> visited;
  for (const auto& ref : objects) visited.insert(ref.num);
  std::vector<ipc::ObjectRef> out;
  for (std::vector<ipc::ObjectRef> level = objects; !level.empty();) {
    std::vector<ipc::ObjectRef> next;
    for (const auto& ref : referrers(level)) {
      if (!visited.insert(ref.num).second) continue;
      if (page_set.contains({ref.num, ref.gen})) {
        out.push_back(ref);
      } else {
        next.push_back(ref);
      }
    }
    level = std::move(next);
  }
  return out;
}

Status keep_used_resources(PdfObjects& doc, const ResourceHolders& holders) {
  try {
    Cutter cutter;
    for (const auto& ref : holders.pages) {
      QPDFObjectHandle page = object_at(doc, ref);
      if (auto holder = resources_holder(page)) cutter.page(page, *holder);
    }
    for (const auto& ref : holders.drawings) cutter.drawing(object_at(doc, ref), 1);
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  return {};
}

}  // namespace kavro::pdf
