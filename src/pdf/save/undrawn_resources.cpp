#include "pdf/save/undrawn_resources.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>

#include "pdf/content_use.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/qpdf_errors.h"

namespace kavro::pdf {
namespace {

// Steps up from an undrawn object to what lists it: the dictionary of its
// kind, the resources that hold that, their owner.
constexpr int kMaxClimb = 3;

// A page, or a drawing with resources of its own, and where its resources
// are: `holder` has them under /Resources (the owner itself, or the page
// tree node a page inherits them from).
struct Owner {
  enum class Kind : std::uint8_t { page, stream, font };
  Kind kind;
  QPDFObjectHandle object, holder, resources;
  std::array<std::set<std::string>, kNamedResourceKinds.size()> used{};
};

// One dictionary of names of a kind that lists undrawn objects, as the
// owners that see it see it.
struct Listing {
  QPDFObjectHandle dict;
  std::size_t kind = 0;
  // What each owner that sees it must stop seeing of it, by owner.
  std::map<std::size_t, std::set<std::string>> dropped;
  std::set<std::string> in_place;  // what it loses where it lies
};

std::string id_of(QPDFObjectHandle object) { return object.getObjGen().unparse(','); }

// The page or page tree node whose /Resources the page uses.
std::optional<QPDFObjectHandle> resources_holder(QPDFObjectHandle page) {
  for (int examined = 1; page.isDictionary(); ++examined) {
    if (page.hasKey("/Resources")) return page;
    if (examined >= kMaxParentChain) break;
    page = page.getKey("/Parent");
  }
  return std::nullopt;
}

std::optional<Owner> owner_of(QPDFObjectHandle object, bool is_page) {
  if (!object.isIndirect()) return std::nullopt;
  Owner owner{Owner::Kind::page, object, object, {}, {}};
  if (is_page) {
    auto holder = resources_holder(object);
    if (!holder) return std::nullopt;
    owner.holder = *holder;
  } else if (object.isStream()) {
    owner.kind = Owner::Kind::stream;
  } else if (object.isDictionary() && object.hasKey("/CharProcs")) {
    owner.kind = Owner::Kind::font;
  } else {
    return std::nullopt;
  }
  owner.resources = (owner.kind == Owner::Kind::stream ? object.getDict() : owner.holder).getKey("/Resources");
  if (!owner.resources.isDictionary()) return std::nullopt;
  return owner;
}

// What the owner's content uses of its resources; nothing when it cannot be
// read (a reader draws nothing of it either).
void read_use(Owner& owner) {
  ContentUse use;
  try {
    switch (owner.kind) {
      case Owner::Kind::page:
        use = content_use(page_content_data(owner.object, SIZE_MAX).value_or(std::string()));
        break;
      case Owner::Kind::stream:
        use = stream_use(owner.object);
        break;
      case Owner::Kind::font: {
        QPDFObjectHandle procs = owner.object.getKey("/CharProcs");
        if (!procs.isDictionary()) break;
        for (auto& [glyph, procedure] : procs.ditems()) {
          if (!procedure.isStream()) continue;
          ContentUse drawn = stream_use(procedure);
          for (std::size_t kind = 0; kind < kNamedResourceKinds.size(); ++kind) {
            use.names[kind].merge(drawn.names[kind]);
          }
        }
        break;
      }
    }
    add_borrowed_uses(owner.resources, use, kMaxBorrowingStreams);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    return;
  }
  for (std::size_t kind = 0; kind < kNamedResourceKinds.size(); ++kind) owner.used[kind] = std::move(use.names[kind]);
}

// Every page and every drawing with resources of its own, in the whole file.
std::vector<Owner> all_owners(PdfObjects& doc, const PageMap& pages) {
  std::vector<Owner> owners;
  std::set<QPDFObjGen> seen;
  for (const auto& ref : pages) {
    QPDFObjectHandle page = object_at(doc, ref);
    if (!page.isIndirect() || !seen.insert(page.getObjGen()).second) continue;
    if (auto owner = owner_of(page, true)) owners.push_back(std::move(*owner));
  }
  for (QPDFObjectHandle& object : doc.qpdf().getAllObjects()) {
    if (seen.contains(object.getObjGen())) continue;
    if (auto owner = owner_of(object, false)) owners.push_back(std::move(*owner));
  }
  return owners;
}

// The pages and drawings among the objects that refer to `undrawn`, or to
// what refers to it, up to their owners.
std::vector<Owner> referring_owners(PdfObjects& doc, const PageMap& pages, const std::vector<ipc::ObjectRef>& undrawn,
                                    const Referrers& referrers) {
  std::set<std::pair<std::uint32_t, std::uint16_t>> page_set;
  for (const auto& page : pages) page_set.insert({page.num, page.gen});
  std::set<std::uint32_t> visited;
  for (const auto& ref : undrawn) visited.insert(ref.num);
  std::vector<Owner> owners;
  std::vector<ipc::ObjectRef> level = undrawn;
  for (int step = 0; step < kMaxClimb && !level.empty(); ++step) {
    std::vector<ipc::ObjectRef> next;
    for (const auto& ref : referrers(level)) {
      if (!visited.insert(ref.num).second) continue;
      QPDFObjectHandle object = object_at(doc, ref);
      if (auto owner = owner_of(object, page_set.contains({ref.num, ref.gen}))) {
        owners.push_back(std::move(*owner));
      } else if (object.isDictionary()) {
        next.push_back(ref);
      }
    }
    level = std::move(next);
  }
  return owners;
}

// What tells one dictionary from another where it lies: its own number, or
// the number of what holds it and the way there.
std::string listing_key(const Owner& owner, QPDFObjectHandle listed, std::size_t kind) {
  if (listed.isIndirect()) return id_of(listed);
  QPDFObjectHandle holder = owner.kind == Owner::Kind::stream ? owner.object : owner.holder;
  return (owner.resources.isIndirect() ? id_of(owner.resources) : id_of(holder) + "/Resources") +
         kNamedResourceKinds[kind];
}

void set_resources(Owner& owner, QPDFObjectHandle resources) {
  if (owner.kind == Owner::Kind::stream) {
    owner.object.getDict().replaceKey("/Resources", resources);
  } else {
    owner.object.replaceKey("/Resources", resources);
  }
}

// The dictionaries that list undrawn objects, by where they lie, with what
// each owner must stop seeing of them; and for each owner, the keys of those
// it sees.
struct Listings {
  std::map<std::string, Listing> by_key;
  std::vector<std::vector<std::string>> seen_by;
};

Listings find_listings(QPDF& qpdf, std::vector<Owner>& owners, const std::set<QPDFObjGen>& gone) {
  Listings found;
  found.seen_by.resize(owners.size());
  // A dictionary's names for undrawn objects, read once however many see it.
  std::map<std::string, std::set<std::string>> names_in;
  for (std::size_t i = 0; i < owners.size(); ++i) {
    Owner& owner = owners[i];
    bool read = false;
    for (std::size_t kind = 0; kind < kNamedResourceKinds.size(); ++kind) {
      QPDFObjectHandle listed = owner.resources.getKey(kNamedResourceKinds[kind]);
      if (!listed.isDictionary()) continue;
      const std::string key = listing_key(owner, listed, kind);
      auto [names, fresh] = names_in.try_emplace(key);
      if (fresh) {
        for (auto& [name, value] : listed.ditems()) {
          if (value.isIndirect() && value.getOwningQPDF() == &qpdf && gone.contains(value.getObjGen())) {
            names->second.insert(name);
          }
        }
      }
      if (names->second.empty()) continue;
      if (!read) read_use(owner);
      read = true;
      Listing& listing = found.by_key.try_emplace(key, Listing{listed, kind, {}, {}}).first->second;
      std::set<std::string>& dropped = listing.dropped[i];
      std::set_difference(names->second.begin(), names->second.end(), owner.used[kind].begin(), owner.used[kind].end(),
                          std::inserter(dropped, dropped.end()));
      found.seen_by[i].push_back(key);
    }
  }
  return found;
}

}  // namespace

Status drop_undrawn_resources(PdfObjects& doc, const PageMap& pages, const std::vector<ipc::ObjectRef>& undrawn,
                              const Referrers* referrers) {
  if (undrawn.empty()) return {};
  std::set<QPDFObjGen> gone;
  for (const auto& ref : undrawn) gone.insert(QPDFObjGen(static_cast<int>(ref.num), ref.gen));
  try {
    std::vector<Owner> owners =
        referrers != nullptr ? referring_owners(doc, pages, undrawn, *referrers) : all_owners(doc, pages);
    Listings listings = find_listings(doc.qpdf(), owners, gone);
    // Where a dictionary lies, it keeps what most of those who see it keep
    // (of two, the one that drops more); the others get a copy.
    for (auto& [key, listing] : listings.by_key) {
      std::map<std::set<std::string>, std::size_t> views;
      for (const auto& [owner, dropped] : listing.dropped) ++views[dropped];
      const auto common = std::max_element(views.begin(), views.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second < b.second : a.first.size() < b.first.size();
      });
      listing.in_place = common->first;
    }
    for (std::size_t i = 0; i < owners.size(); ++i) {
      QPDFObjectHandle copy;
      for (const std::string& key : listings.seen_by[i]) {
        Listing& listing = listings.by_key.at(key);
        const std::set<std::string>& dropped = listing.dropped.at(i);
        if (dropped == listing.in_place) continue;
        if (!copy.isInitialized()) copy = owners[i].resources.shallowCopy();
        QPDFObjectHandle names = listing.dict.shallowCopy();
        for (const std::string& name : dropped) names.removeKey(name);
        copy.replaceKey(kNamedResourceKinds[listing.kind], names);
      }
      if (copy.isInitialized()) set_resources(owners[i], copy);
    }
    for (auto& [key, listing] : listings.by_key) {
      for (const std::string& name : listing.in_place) listing.dict.removeKey(name);
    }
  } catch (...) {
    // Memory running out is a limit; what the model cannot read, unsupported.
    return fail(qpdf_error(std::current_exception()));
  }
  return {};
}

}  // namespace kavro::pdf
