#include "pdf/pages/cut.h"

#include <algorithm>
#include <map>
#include <optional>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>

#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/page_tree.h"
#include "pdf/pages/kept_structure.h"
#include "pdf/qpdf_errors.h"

namespace kavro::pdf {
namespace {

using PageIndex = std::map<QPDFObjGen, std::size_t>;

QPDFObjGen og_of(ipc::ObjectRef ref) { return QPDFObjGen(static_cast<int>(ref.num), static_cast<int>(ref.gen)); }

// A value that neither holds nor names another object.
bool plain(QPDFObjectHandle item) { return !item.isIndirect() && !item.isArray() && !item.isDictionary(); }

// The page a destination leads to when that page is all it refers to: an
// array [page ...] or a dictionary whose D is one. Anything else is left to
// the general removal of references.
std::optional<std::size_t> sole_page(QPDFObjectHandle value, const PageIndex& pages) {
  QPDFObjectHandle dest = value;
  if (dest.isDictionary()) {
    for (auto& [key, item] : dest.ditems()) {
      if (key != "/D" && !plain(item)) return std::nullopt;
    }
    dest = dest.getKey("/D");
    if (dest.isIndirect()) return std::nullopt;
  }
  if (!dest.isArray() || dest.getArrayNItems() == 0) return std::nullopt;
  QPDFObjectHandle first = dest.getArrayItem(0);
  if (!first.isIndirect()) return std::nullopt;
  const auto page = pages.find(first.getObjGen());
  if (page == pages.end()) return std::nullopt;
  const int count = dest.getArrayNItems();
  for (int i = 1; i < count; ++i) {
    if (!plain(dest.getArrayItem(i))) return std::nullopt;
  }
  return page->second;
}

// One named destination: its key (a string in the name tree, a name in the
// catalog's Dests), its value, and the page it alone leads to.
struct Destination {
  QPDFObjectHandle key;
  QPDFObjectHandle value;
  std::optional<std::size_t> page;
};

// A table of named destinations and the dictionary entry that holds it.
struct DestinationTable {
  QPDFObjectHandle holder;
  std::string key;
  bool tree = false;
  std::vector<Destination> entries;
};

// The same table with only the entries whose page stays; its direct values
// that name other objects are cleaned like any holder.
QPDFObjectHandle kept_table(const DestinationTable& table, const std::vector<bool>& kept,
                            const std::set<QPDFObjGen>& gone, UndoLog* undo) {
  QPDFObjectHandle result = QPDFObjectHandle::newDictionary();
  std::vector<QPDFObjectHandle> pairs;
  for (const auto& entry : table.entries) {
    if (entry.page && !kept[*entry.page]) continue;
    if (table.tree) {
      pairs.push_back(entry.key);
      pairs.push_back(entry.value);
    } else {
      QPDFObjectHandle key = entry.key;
      result.replaceKey(key.getName(), entry.value);
    }
  }
  if (table.tree) result.replaceKey("/Names", QPDFObjectHandle::newArray(pairs));
  drop_references_in(result, gone, undo);
  return result;
}

// Whether the table loses an entry, or holds a value that the referrer walk
// could not clean in place.
bool needs_cut(const DestinationTable& table, const std::vector<bool>& kept) {
  for (const auto& entry : table.entries) {
    if (entry.page ? !kept[*entry.page] : !entry.value.isIndirect()) return true;
  }
  return false;
}

// Keeps a detached table out of the referrer walk, and puts it back.
class Detached {
 public:
  Detached(QPDFObjectHandle holder, std::string key) : holder_(holder), key_(std::move(key)) {
    value_ = holder_.getKey(key_);
    holder_.removeKey(key_);
  }
  Detached(const Detached&) = delete;
  Detached& operator=(const Detached&) = delete;
  ~Detached() {
    try {
      holder_.replaceKey(key_, value_);
    } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): a destructor cannot report it
    }
  }

 private:
  QPDFObjectHandle holder_;
  std::string key_;
  QPDFObjectHandle value_;
};

// A form field above widgets: it goes once every widget below it goes.
struct FieldNode {
  QPDFObjGen field;
  std::vector<QPDFObjGen> widgets;
};

// Adds to `nodes` every field with kids at or below `node`, with the
// annotations of `shown` below it, and gives those of `node`. A field that
// shows nothing on a page is not added: no cut takes it away.
std::vector<QPDFObjGen> collect_fields(QPDFObjectHandle node, int depth, const std::set<QPDFObjGen>& shown,
                                       std::set<QPDFObjGen>& visited, std::vector<FieldNode>& nodes) {
  std::vector<QPDFObjGen> found;
  if (!node.isIndirect() || !node.isDictionary() || depth >= kMaxNameDepth) return found;
  const QPDFObjGen og = node.getObjGen();
  if (!visited.insert(og).second) return found;
  if (shown.contains(og)) found.push_back(og);
  QPDFObjectHandle kids = node.getKey("/Kids");
  if (!kids.isArray()) return found;
  for (auto& kid : kids.aitems()) {
    const auto below = collect_fields(kid, depth + 1, shown, visited, nodes);
    found.insert(found.end(), below.begin(), below.end());
  }
  if (!found.empty()) nodes.push_back({og, found});
  return found;
}

std::vector<FieldNode> field_nodes(QPDFObjectHandle catalog, const std::set<QPDFObjGen>& shown) {
  std::vector<FieldNode> nodes;
  QPDFObjectHandle form = catalog.getKey("/AcroForm");
  if (!form.isDictionary() || !form.getKey("/Fields").isArray()) return nodes;
  std::set<QPDFObjGen> visited;
  for (auto& top : form.getKey("/Fields").aitems()) collect_fields(top, 0, shown, visited, nodes);
  return nodes;
}

}  // namespace

struct PageCut::Plan {
  std::vector<ipc::ObjectRef> pages;
  // Per page, the annotations it shows by reference.
  std::vector<std::vector<QPDFObjGen>> annotations;
  // The nodes whose Counts the pages left out lower.
  std::optional<PageTree> tree;
  std::vector<FieldNode> fields;
  PageReferrers referrers;
  std::vector<DestinationTable> tables;
  std::optional<KeptStructure> structure;
};

PageCut::PageCut(std::unique_ptr<Plan> plan) : plan_(std::move(plan)) {}
PageCut::PageCut(PageCut&&) noexcept = default;
PageCut& PageCut::operator=(PageCut&&) noexcept = default;
PageCut::~PageCut() = default;

const std::vector<ipc::ObjectRef>& PageCut::pages() const { return plan_->pages; }

Result<PageCut> PageCut::prepare(PdfObjects& doc) {
  auto plan = std::make_unique<Plan>();
  auto tree = PageTree::read(doc);
  if (!tree) return fail(tree.error());
  try {
    QPDF& qpdf = doc.qpdf();
    PageIndex index;
    std::vector<ipc::ObjectRef> targets;
    std::vector<QPDFObjectHandle> handles;
    const std::vector<QPDFObjectHandle>& pages = tree->pages();
    for (const auto& page : pages) {
      const auto ref = ref_of(page);
      if (!ref) return fail(ErrorCode::unsupported);
      index.emplace(page.getObjGen(), plan->pages.size());
      plan->pages.push_back(*ref);
      handles.push_back(page);
      targets.push_back(*ref);
    }
    auto structure = KeptStructure::prepare(doc, handles);
    if (!structure) return fail(structure.error());
    plan->structure.emplace(std::move(*structure));
    plan->annotations.resize(plan->pages.size());
    std::set<QPDFObjGen> annotations;
    for (std::size_t i = 0; i < plan->pages.size(); ++i) {
      QPDFObjectHandle page = pages[i];
      QPDFObjectHandle annots = page.getKey("/Annots");
      if (!annots.isArray()) continue;
      for (auto& annot : annots.aitems()) {
        if (!annot.isIndirect() || index.contains(annot.getObjGen())) continue;
        plan->annotations[i].push_back(annot.getObjGen());
        if (annotations.insert(annot.getObjGen()).second) targets.push_back(*ref_of(annot));
      }
    }

    QPDFObjectHandle catalog = qpdf.getRoot();
    plan->fields = field_nodes(catalog, annotations);
    for (const auto& field : plan->fields)
      targets.push_back(
          {static_cast<std::uint32_t>(field.field.getObj()), static_cast<std::uint16_t>(field.field.getGen())});

    // Named destinations are judged by the page they lead to, outside the
    // walk: what they name otherwise is walked from them.
    QPDFObjectHandle names = catalog.getKey("/Names");
    if (names.isDictionary() && names.getKey("/Dests").isDictionary()) {
      DestinationTable table{names, "/Dests", true, {}};
      for_each_name_tree_entry(names.getKey("/Dests"), kMaxNameTreeLevel,
                               [&](QPDFObjectHandle key, QPDFObjectHandle value) {
                                 table.entries.push_back({key, value, sole_page(value, index)});
                                 return true;
                               });
      plan->tables.push_back(std::move(table));
    }
    if (catalog.getKey("/Dests").isDictionary()) {
      DestinationTable table{catalog, "/Dests", false, {}};
      for (auto& [key, value] : catalog.getKey("/Dests").ditems()) {
        table.entries.push_back({QPDFObjectHandle::newName(key), value, sole_page(value, index)});
      }
      plan->tables.push_back(std::move(table));
    }
    std::vector<QPDFObjectHandle> also_from;
    for (const auto& table : plan->tables) {
      for (const auto& entry : table.entries) {
        if (!entry.page) also_from.push_back(entry.value);
      }
    }
    {
      std::vector<std::unique_ptr<Detached>> detached;
      for (const auto& table : plan->tables) detached.push_back(std::make_unique<Detached>(table.holder, table.key));
      auto referrers = find_page_referrers(doc, targets, also_from);
      if (!referrers) return fail(referrers.error());
      plan->referrers = std::move(*referrers);
    }
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  plan->tree.emplace(std::move(*tree));
  return PageCut(std::move(plan));
}

Status PageCut::apply(PdfObjects& doc, const std::vector<bool>& kept, UndoLog* undo) const {
  const Plan& plan = *plan_;
  std::set<QPDFObjGen> gone, shown;
  std::vector<bool> left_out(plan.pages.size());
  for (std::size_t i = 0; i < plan.pages.size(); ++i) {
    if (kept[i]) {
      shown.insert(plan.annotations[i].begin(), plan.annotations[i].end());
    } else {
      gone.insert(og_of(plan.pages[i]));
      left_out[i] = true;
    }
  }
  if (gone.empty()) return {};
  for (std::size_t i = 0; i < plan.pages.size(); ++i) {
    if (kept[i]) continue;
    for (const auto& annot : plan.annotations[i]) {
      if (!shown.contains(annot)) gone.insert(annot);
    }
  }
  for (const auto& field : plan.fields) {
    if (std::all_of(field.widgets.begin(), field.widgets.end(), [&](QPDFObjGen w) { return gone.contains(w); })) {
      gone.insert(field.field);
    }
  }
  if (auto structure = plan.structure->apply(doc, kept, gone, undo); !structure) return structure;
  if (auto lowered = lower_counts(doc, plan.tree->losses(left_out), undo); !lowered) return lowered;
  if (auto dropped = drop_references(doc, plan.referrers, gone, undo); !dropped) return dropped;
  try {
    for (const auto& table : plan.tables) {
      if (!needs_cut(table, kept)) continue;
      QPDFObjectHandle holder = table.holder;
      QPDFObjectHandle cut = kept_table(table, kept, gone, undo);
      if (undo != nullptr) {
        undo->push_back(
            [holder, key = table.key, old = holder.getKey(table.key)]() mutable { holder.replaceKey(key, old); });
      }
      holder.replaceKey(table.key, cut);
    }
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  return {};
}

}  // namespace kavro::pdf
