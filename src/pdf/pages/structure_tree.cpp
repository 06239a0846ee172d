// The structure tree of a tagged document through cuts and joins. Each page
// names its entry of the parent tree (StructParents), which lists the
// element of each of its marked-content sequences; annotations and forms
// name one entry each (StructParent). An element's own K lists its content
// by page. A cut keeps the elements with content left and the entries of the
// pages and annotations left; a join renumbers the added entries after the
// base's.
#include <algorithm>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNumberTreeObjectHelper.hh>

#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/pages/join_parts.h"
#include "pdf/pages/kept_parts.h"
#include "pdf/pages/kept_structure.h"

namespace kavro::pdf {
namespace {

// Entries of one leaf of a tree written anew.
constexpr std::size_t kTreeLeafEntries = 128;

// Builds a one-level or two-level tree, with `kind` as the key under which leaves hold their
// pairs. The entries must come sorted by key: nothing here sorts them, and the limits of a leaf
// are read from its first and last entry. An empty list still gives a valid node with an empty
// array.
QPDFObjectHandle tree_of(QPDF& qpdf, const TreeEntries& entries, const char* kind) {
  auto leaf = [&](std::size_t from, std::size_t to) {
    std::vector<QPDFObjectHandle> pairs;
    pairs.reserve(2 * (to - from));
    for (std::size_t i = from; i < to; ++i) {
      // A leaf is one flat array, key then value, so 3 entries give 6 items; hence the reserve of
      // twice the range.
      pairs.push_back(entries[i].first);
      pairs.push_back(entries[i].second);
    }
    QPDFObjectHandle node = QPDFObjectHandle::newDictionary();
    node.replaceKey(kind, QPDFObjectHandle::newArray(pairs));
    return node;
  };
  // Up to 128 entries the root is itself the leaf, and as a root it carries no Limits.
  if (entries.size() <= kTreeLeafEntries) return qpdf.makeIndirectObject(leaf(0, entries.size()));
  std::vector<QPDFObjectHandle> kids;
  // With 300 entries the leaves take 0 to 127, 128 to 255 and 256 to 299. Each one states its
  // smallest and largest key, by which a reader picks the leaf to search without opening the
  // others.
  for (std::size_t from = 0; from < entries.size(); from += kTreeLeafEntries) {
    const std::size_t to = std::min(entries.size(), from + kTreeLeafEntries);
    QPDFObjectHandle node = leaf(from, to);
    node.replaceKey("/Limits", QPDFObjectHandle::newArray({entries[from].first, entries[to - 1].first}));
    kids.push_back(qpdf.makeIndirectObject(node));
  }
  QPDFObjectHandle root = QPDFObjectHandle::newDictionary();
  root.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
  return qpdf.makeIndirectObject(root);
}

// Pages are recognised by object number, so a direct object, which has none, matches no page.
// Nothing comes back either for a page outside the `pages` numbered, and callers take both cases
// as "no page known".
std::optional<std::size_t> page_at(QPDFObjectHandle ref, const PageNumbers& pages) {
  if (!ref.isIndirect()) return std::nullopt;
  const auto found = pages.find(ref.getObjGen());
  if (found == pages.end()) return std::nullopt;
  return found->second;
}

// K, A and C may hold a single value or an array of them; this gives both the same shape, and an
// absent key gives an empty list. The vector is a copy: changing it leaves the document alone
// until the caller writes it back.
std::vector<QPDFObjectHandle> items_of(QPDFObjectHandle k) {
  if (k.isArray()) return k.getArrayAsVector();
  if (k.isNull()) return {};
  return {k};
}

// A marked-content reference, an object reference, or else an element.
enum class KidKind : std::uint8_t { element, content, object };
// Expects a dictionary, so callers sort out bare integers first. Type decides when present;
// without it the telling key does, unless there is an S, which marks a structure element. {MCID 4}
// is content, while {S /P, MCID 4} is an element.
KidKind kid_kind(QPDFObjectHandle kid) {
  const auto type = name_of(kid.getKey("/Type"));
  if (type == "MCR" || (!type && kid.hasKey("/MCID") && !kid.hasKey("/S"))) return KidKind::content;
  if (type == "OBJR" || (!type && kid.hasKey("/Obj") && !kid.hasKey("/S"))) return KidKind::object;
  return KidKind::element;
}

// The objects a page's marks reach that may hold a parent-tree number: the
// page, its annotations, and the forms drawn from its resources.
template <class Visit>
void for_each_numbered(const std::vector<QPDFObjectHandle>& pages, Visit&& visit) {
  // A form drawn by several pages, or by itself through its own resources, is visited once.
  // Without this set the renumbering in carry_structure_tree would add its offset twice to a
  // shared form, and a form reaching itself would keep the loop below going for ever.
  std::set<QPDFObjGen> met;
  std::vector<QPDFObjectHandle> forms;
  auto add_forms = [&](QPDFObjectHandle resources) {
    if (!resources.isDictionary()) return;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    for (auto& [name, xobject] : xobjects.ditems()) {
      // The subtype is not looked at, so image streams are visited along with forms.
      if (xobject.isIndirect() && xobject.isStream() && met.insert(xobject.getObjGen()).second) {
        forms.push_back(xobject);
      }
    }
  };
  for (QPDFObjectHandle page : pages) {
    visit(page);
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (annots.isArray()) {
      for (auto& annot : annots.aitems()) {
        if (annot.isDictionary()) visit(annot);
      }
    }
    add_forms(page.getKey("/Resources"));
  }
  // Forms may draw further forms, so the resources of each one taken off the list can add to it;
  // the walk ends once no new stream turns up.
  while (!forms.empty()) {
    QPDFObjectHandle form = forms.back();
    forms.pop_back();
    QPDFObjectHandle dict = form.getDict();
    visit(dict);
    add_forms(dict.getKey("/Resources"));
  }
}

// `name` followed by "-2", "-3"... until `taken` lacks it.
std::string free_key(const std::string& name, const std::set<std::string>& taken) {
  // With "Note" and "Note-2" taken the answer is "Note-3". The caller has to add the answer to
  // `taken` itself, or the next call could give it out again.
  for (unsigned n = 2;; ++n) {
    std::string candidate = name + "-" + std::to_string(n);
    if (!taken.contains(candidate)) return candidate;
  }
}

// The elements below `tops`, each once, tops included.
std::vector<QPDFObjectHandle> elements_below(const std::vector<QPDFObjectHandle>& tops) {
  std::vector<QPDFObjectHandle> found;
  std::set<QPDFObjGen> met;
  // The stack is filled in reverse, here and for the kids below, so that elements come off it in
  // reading order: a parent, then its first kid with everything below that, then the second.
  // first_page depends on this order.
  std::vector<QPDFObjectHandle> stack(tops.rbegin(), tops.rend());
  while (!stack.empty()) {
    QPDFObjectHandle element = stack.back();
    stack.pop_back();
    if (!element.isDictionary() || kid_kind(element) != KidKind::element) continue;
    // Stops a tree whose K leads back to an ancestor from looping, and keeps an element with two
    // parents from being listed twice. Direct elements have no object number to compare and are
    // simply listed.
    if (element.isIndirect() && !met.insert(element.getObjGen()).second) continue;
    found.push_back(element);
    const auto kids = items_of(element.getKey("/K"));
    for (auto kid = kids.rbegin(); kid != kids.rend(); ++kid) stack.push_back(*kid);
  }
  return found;
}

// The first page an element's content is on, in the order of its tree.
std::optional<std::size_t> first_page(QPDFObjectHandle top, const PageNumbers& pages) {
  for (QPDFObjectHandle element : elements_below({top})) {
    // A Pg that names a page outside `pages` does not end the search; the element's references and
    // then its descendants are still asked.
    if (auto page = page_at(element.getKey("/Pg"), pages)) return page;
    for (auto& kid : items_of(element.getKey("/K"))) {
      if (kid.isDictionary() && kid_kind(kid) != KidKind::element) {
        if (auto page = page_at(kid.getKey("/Pg"), pages)) return page;
      }
    }
  }
  return std::nullopt;
}

// The added role or class map joins the base's: a name the base gives
// another meaning gets a free one, which comes back.
std::map<std::string, std::string> merge_map(QPDFObjectHandle base_root, const char* key, QPDFObjectHandle added) {
  std::map<std::string, std::string> renamed;
  if (!added.isDictionary()) return renamed;
  if (!base_root.getKey(key).isDictionary()) base_root.replaceKey(key, QPDFObjectHandle::newDictionary());
  QPDFObjectHandle map = base_root.getKey(key);
  std::set<std::string> taken;
  // Fresh names are checked against the base's names and those added so far, so two renamed
  // entries cannot end up under one name.
  for (const auto& name : map.getKeys()) taken.insert(name);
  for (auto& [name, value] : added.ditems()) {
    if (!map.hasKey(name)) {
      map.replaceKey(name, value);
      taken.insert(name);
    } else if (map.getKey(name).unparseResolved() != value.unparseResolved()) {
      const std::string fresh = free_key(name, taken);
      taken.insert(fresh);
      map.replaceKey(fresh, value);
      renamed.emplace(name, fresh);
    }
  }
  return renamed;
}

// Anything but a name passes through as it is, which lets the caller run it over a whole C array,
// where revision numbers may stand between the class names.
QPDFObjectHandle renamed_name(QPDFObjectHandle value, const std::map<std::string, std::string>& renamed) {
  if (!value.isName()) return value;
  const auto found = renamed.find(value.getName());
  return found == renamed.end() ? value : QPDFObjectHandle::newName(found->second);
}

// The added ID tree joins the base's; an ID the base has is changed on its
// element and in the table headers that name it.
void merge_ids(QPDF& to, QPDFObjectHandle base_root, QPDFObjectHandle added_ids,
               const std::vector<QPDFObjectHandle>& elements) {
  if (!added_ids.isDictionary()) return;
  TreeEntries entries;
  std::set<std::string> taken;
  if (base_root.getKey("/IDTree").isDictionary()) {
    for_each_name_tree_entry(
        base_root.getKey("/IDTree"), kMaxNameTreeLevel,
        [&](QPDFObjectHandle key, QPDFObjectHandle value) {
          // If the base lists an ID twice, the first entry wins and the later one is left out of
          // the new tree.
          if (key.isString() && taken.insert(key.getStringValue()).second) entries.emplace_back(key, value);
          return true;
        },
        HeldArrays::read);
  }
  std::map<std::string, std::string> renamed;
  for_each_name_tree_entry(
      added_ids, kMaxNameTreeLevel,
      [&](QPDFObjectHandle key, QPDFObjectHandle value) {
        if (!key.isString()) return true;
        std::string id = key.getStringValue();
        // An ID "c1" that the base already has is entered as "c1-2"; one the base lacks keeps its
        // name. The fresh ID joins `taken` as well, so later entries steer clear of it.
        if (taken.contains(id)) {
          const std::string fresh = free_key(id, taken);
          renamed.emplace(id, fresh);
          id = fresh;
        }
        taken.insert(id);
        entries.emplace_back(QPDFObjectHandle::newString(id), value);
        return true;
      },
      HeldArrays::read);
  if (!renamed.empty()) {
    auto rename = [&](QPDFObjectHandle id) -> std::optional<QPDFObjectHandle> {
      if (!id.isString()) return std::nullopt;
      const auto found = renamed.find(id.getStringValue());
      if (found == renamed.end()) return std::nullopt;
      return QPDFObjectHandle::newString(found->second);
    };
    for (QPDFObjectHandle element : elements) {
      // The tree entry and the ID on the element have to change together, or looking up the new ID
      // would lead to an element that calls itself by the old one.
      if (auto id = rename(element.getKey("/ID"))) element.replaceKey("/ID", *id);
      for (QPDFObjectHandle attributes : items_of(element.getKey("/A"))) {
        QPDFObjectHandle headers = attributes.isDictionary() ? attributes.getKey("/Headers") : attributes;
        if (!headers.isArray()) continue;
        std::vector<QPDFObjectHandle> list = headers.getArrayAsVector();
        for (auto& header : list) header = rename(header).value_or(header);
        attributes.replaceKey("/Headers", QPDFObjectHandle::newArray(list));
      }
    }
  }
  // Base and added entries now stand one after the other, while tree_of takes its limits from the
  // order given and readers search by it, so they are sorted together by the bytes of the key.
  std::sort(entries.begin(), entries.end(),
            [](auto a, auto b) { return a.first.getStringValue() < b.first.getStringValue(); });
  base_root.replaceKey("/IDTree", name_tree_of(to, entries));
}

}  // namespace

// `entries` must be in ascending order of number; callers here get that by filling it from a
// std::map.
QPDFObjectHandle number_tree(QPDF& qpdf, const TreeEntries& entries) { return tree_of(qpdf, entries, "/Nums"); }
QPDFObjectHandle name_tree_of(QPDF& qpdf, const TreeEntries& entries) { return tree_of(qpdf, entries, "/Names"); }

// Gives the tree flattened and in key order, the first entry winning if a key repeats. A root that
// is no dictionary gives an empty map.
std::map<long long, QPDFObjectHandle> number_tree_entries(QPDF& qpdf, QPDFObjectHandle root) {
  std::map<long long, QPDFObjectHandle> entries;
  if (!root.isDictionary()) return entries;
  try {
    // A damaged tree is mended in the document: what a reader would find.
    QPDFNumberTreeObjectHelper tree(root, qpdf, true);
    for (auto& [key, value] : tree) entries.emplace(key, value);
  } catch (const std::exception&) {
    // All or nothing: when the walk throws midway, the entries read so far are dropped too, and
    // the caller goes on as if there were no tree.
    entries.clear();
  }
  return entries;
}

// Maps a page's object number to its index in the list; a page listed twice keeps the first index.
PageNumbers page_numbers(const std::vector<QPDFObjectHandle>& pages) {
  PageNumbers numbers;
  for (std::size_t i = 0; i < pages.size(); ++i) numbers.emplace(pages[i].getObjGen(), i);
  return numbers;
}

// Reads the whole tree once into elements_, along with the parent tree, the numbers of pages and
// annotations, and the IDs. apply then judges from these lists alone and leaves them unchanged.
// Page indices here are positions in `pages`, and the `kept` given to apply must use the same
// ones.
StructureCut::StructureCut(QPDF& qpdf, QPDFObjectHandle catalog, const std::vector<QPDFObjectHandle>& pages) {
  QPDFObjectHandle root = catalog.getKey("/StructTreeRoot");
  if (!root.isDictionary()) return;
  root_ = root;
  const PageNumbers numbers = page_numbers(pages);
  std::map<QPDFObjGen, std::size_t> by_object;
  // The kids of an element whose marks lie on `page` unless they say
  // otherwise; the new elements among them are added to elements_.
  auto read = [&](QPDFObjectHandle dict, std::optional<std::size_t> page, bool& array) {
    std::vector<Item> items;
    QPDFObjectHandle k = dict.getKey("/K");
    array = k.isArray();
    for (QPDFObjectHandle kid : items_of(k)) {
      Item item;
      item.value = kid;
      if (kid.isInteger()) {
        item.kind = Item::Kind::content;
        item.page = page;
      } else if (kid.isDictionary() && kid_kind(kid) == KidKind::content) {
        item.kind = Item::Kind::content;
        // A reference's own Pg wins over the element's page even if it names a page outside the
        // document. The item then has no page, and item_kept falls back on the parent tree.
        item.page = kid.hasKey("/Pg") ? page_at(kid.getKey("/Pg"), numbers) : page;
      } else if (kid.isDictionary() && kid_kind(kid) == KidKind::object) {
        item.kind = Item::Kind::object;
        item.page = kid.hasKey("/Pg") ? page_at(kid.getKey("/Pg"), numbers) : page;
        // Remembered so that the reference goes when its annotation or other object is removed,
        // even though the page it is on stays.
        if (kid.getKey("/Obj").isIndirect()) item.object = kid.getKey("/Obj").getObjGen();
      } else if (kid.isDictionary() && (!kid.isIndirect() || !by_object.contains(kid.getObjGen()))) {
        // An element met a second time stays where it is, as it is.
        item.kind = Item::Kind::element;
        item.element = elements_.size();
        // Registered before its own kids are read, so a kid whose K points back to an ancestor is
        // found here and not queued again; this is what makes the loop below end.
        if (kid.isIndirect()) by_object.emplace(kid.getObjGen(), elements_.size());
        Element element;
        element.dict = kid;
        element.page = page_at(kid.getKey("/Pg"), numbers);
        elements_.push_back(std::move(element));
      }
      items.push_back(std::move(item));
    }
    return items;
  };
  // The page an element's marks are on unless they say otherwise: its own
  // Pg, else its parent's (some producers set it on the parent alone).
  top_.dict = root;
  top_.items = read(root, std::nullopt, top_.array);
  std::vector<std::optional<std::size_t>> inherited(elements_.size());
  // elements_ serves as the queue: read appends the kids of element `at`, and the size is asked
  // anew each round. A kid therefore has a higher index than its parent, which apply relies on.
  // The handle is copied out first, and items are stored by index afterwards, because appending
  // may move the vector.
  for (std::size_t at = 0; at < elements_.size(); ++at) {
    QPDFObjectHandle dict = elements_[at].dict;
    const std::optional<std::size_t> page = dict.hasKey("/Pg") ? elements_[at].page : inherited[at];
    bool array = false;
    std::vector<Item> items = read(dict, page, array);
    // Only the slots of the kids just appended are filled with this page; those of earlier
    // elements keep their value. If a section has a Pg of page 4 and its paragraph has none, the
    // paragraph's bare marks count as being on page 4.
    inherited.resize(elements_.size(), page);
    elements_[at].items = std::move(items);
    elements_[at].array = array;
  }

  parent_tree_ = number_tree_entries(qpdf, root.getKey("/ParentTree"));
  for (std::size_t i = 0; i < pages.size(); ++i) {
    QPDFObjectHandle page = pages[i];
    if (const auto key = int_of(page.getKey("/StructParents"))) page_keys_.emplace(*key, i);
    QPDFObjectHandle annots = page.getKey("/Annots");
    if (!annots.isArray()) continue;
    for (auto& annot : annots.aitems()) {
      // Removed annotations are told to apply by object number, so a direct one could not be
      // matched and is not recorded.
      if (!annot.isIndirect() || !annot.isDictionary()) continue;
      if (const auto key = int_of(annot.getKey("/StructParent"))) annotation_keys_.emplace(*key, annot.getObjGen());
    }
  }
  // Notes for each element the pages whose parent-tree arrays name it. A page is added once per
  // mark and may repeat, which does no harm, since item_kept only asks whether one of them is
  // kept.
  for (const auto& [key, page] : page_keys_) {
    const auto entry = parent_tree_.find(key);
    if (entry == parent_tree_.end() || !entry->second.isArray()) continue;
    for (auto& element : entry->second.aitems()) {
      if (!element.isIndirect()) continue;
      const auto found = by_object.find(element.getObjGen());
      if (found != by_object.end()) elements_[found->second].tree_pages.push_back(page);
    }
  }
  if (root.getKey("/IDTree").isDictionary()) {
    for_each_name_tree_entry(
        root.getKey("/IDTree"), kMaxNameTreeLevel,
        [&](QPDFObjectHandle key, QPDFObjectHandle value) {
          ids_.emplace_back(key, value);
          return true;
        },
        HeldArrays::read);
  }
}

// Decides whether one kid stays. `survives` must already be settled for the kid elements. A
// removed object goes first, whatever its page; then the item's page decides. With no page and
// tree pages 2 and 5, the item stays if either is kept; with neither kind of hint it stays, since
// nothing ties it to a page that goes.
bool StructureCut::item_kept(const Element& element, const Item& item, const std::vector<bool>& kept,
                             const std::set<QPDFObjGen>& gone, const std::vector<bool>& survives) const {
  switch (item.kind) {
    case Item::Kind::element:
      return survives[item.element];
    case Item::Kind::other:
      return true;
    case Item::Kind::object:
      if (item.object && gone.contains(*item.object)) return false;
      break;
    case Item::Kind::content:
      break;
  }
  if (item.page) return kept[*item.page];
  // No page said: the pages whose marks the parent tree gives it decide.
  return element.tree_pages.empty() ||
         std::any_of(element.tree_pages.begin(), element.tree_pages.end(), [&](std::size_t p) { return kept[p]; });
}

// Cuts the tree down to the pages marked in `kept` and the objects not in `gone`, and returns the
// elements removed, for the caller to deal with other references to them. The changes to existing
// dictionaries go through set_key and remove_key with `undo`.
std::set<QPDFObjGen> StructureCut::apply(QPDF& qpdf, const std::vector<bool>& kept, const std::set<QPDFObjGen>& gone,
                                         UndoLog* undo) const {
  std::set<QPDFObjGen> dropped;
  QPDFObjectHandle root = root_;
  if (root.isNull()) return dropped;
  // Kids stand after their parents: from the last, each is judged first.
  std::vector<bool> survives(elements_.size(), false);
  for (std::size_t e = elements_.size(); e-- > 0;) {
    const Element& element = elements_[e];
    bool held = false, any = false;
    for (const auto& item : element.items) {
      if (item.kind == Item::Kind::other) continue;
      held = true;
      any = any || item_kept(element, item, kept, gone, survives);
    }
    // An element with no content stays unless it names a page that goes.
    survives[e] = any || (!held && !(element.page && !kept[*element.page]));
    if (!survives[e] && element.dict.isIndirect()) dropped.insert(element.dict.getObjGen());
  }
  auto cut_kids = [&](const Element& element) {
    std::vector<QPDFObjectHandle> left;
    for (const auto& item : element.items) {
      if (item_kept(element, item, kept, gone, survives)) left.push_back(item.value);
    }
    // An untouched element is not written, so it costs no entry in the undo log.
    if (left.size() == element.items.size()) return;
    if (left.empty()) {
      remove_key(element.dict, "/K", undo);
    } else {
      set_key(element.dict, "/K", !element.array && left.size() == 1 ? left[0] : QPDFObjectHandle::newArray(left),
              undo);
    }
  };
  cut_kids(top_);
  for (std::size_t e = 0; e < elements_.size(); ++e) {
    // Elements that go are not trimmed: nothing kept will point to them through K any more.
    if (survives[e]) cut_kids(elements_[e]);
  }

  auto is_dropped = [&](QPDFObjectHandle h) { return h.isIndirect() && dropped.contains(h.getObjGen()); };
  bool changed = false;
  TreeEntries entries;
  for (auto [key, value] : parent_tree_) {
    const auto page = page_keys_.find(key);
    const auto annotation = annotation_keys_.find(key);
    // An entry goes with its page, with its annotation, or with the single element it names.
    if ((page != page_keys_.end() && !kept[page->second]) ||
        (annotation != annotation_keys_.end() && gone.contains(annotation->second)) || is_dropped(value)) {
      changed = true;
      continue;
    }
    QPDFObjectHandle kept_value = value;
    if (value.isArray()) {
      std::vector<QPDFObjectHandle> list = value.getArrayAsVector();
      bool cut = false, left = false;
      for (auto& element : list) {
        if (is_dropped(element)) {
          // A mark's number is its index in this array, so a removed element leaves a null in its
          // place. From [A, B, C] without B comes [A, null, C], and mark 2 still finds C; closing
          // the gap would give it to no element. The vector is a copy, so parent_tree_ keeps the
          // full list.
          element = QPDFObjectHandle::newNull();
          cut = true;
        } else if (!element.isNull()) {
          left = true;
        }
      }
      if (cut) {
        changed = true;
        // An array left with nothing but nulls is dropped whole, number included.
        if (!left) continue;
        kept_value = QPDFObjectHandle::newArray(list);
      }
    }
    entries.emplace_back(QPDFObjectHandle::newInteger(key), kept_value);
  }
  if (changed) set_key(root, "/ParentTree", number_tree(qpdf, entries), undo);

  TreeEntries ids;
  for (const auto& entry : ids_) {
    if (!is_dropped(entry.second)) ids.push_back(entry);
  }
  if (ids.size() != ids_.size()) set_key(root, "/IDTree", name_tree_of(qpdf, ids), undo);
  return dropped;
}

// Joins the added file's structure to the base's. `copies` are the added pages as they stand in
// the base, and their numbers are changed here, while the tree itself is read from `from` and
// copied over. `before` is the page index that decides where the added top elements go among the
// base's.
void carry_structure_tree(PdfObjects& base, QPDF& from, QPDFObjectHandle added_catalog,
                          const std::vector<QPDFObjectHandle>& copies, std::size_t before) {
  QPDF& to = base.qpdf();
  auto unnumber = [](QPDFObjectHandle holder) {
    holder.removeKey("/StructParents");
    holder.removeKey("/StructParent");
  };
  QPDFObjectHandle added_root = added_catalog.getKey("/StructTreeRoot");
  if (!added_root.isDictionary()) {
    // Their numbers would lead them into the base's tree.
    for_each_numbered(copies, unnumber);
    return;
  }
  QPDFObjectHandle catalog = to.getTrailer().getKey("/Root");
  QPDFObjectHandle root = catalog.getKey("/StructTreeRoot");
  if (!root.isDictionary()) {
    // Numbers the base's pages hold without a tree would lead into the added one.
    if (auto pages = document_pages(base)) for_each_numbered(*pages, unnumber);
    QPDFObjectHandle fresh = QPDFObjectHandle::newDictionary();
    fresh.replaceKey("/Type", QPDFObjectHandle::newName("/StructTreeRoot"));
    catalog.replaceKey("/StructTreeRoot", to.makeIndirectObject(fresh));
    // Fetched again so that `root` is the object now held by the catalog, and the keys set below
    // land in the document.
    root = catalog.getKey("/StructTreeRoot");
  }

  // The added numbers come after every number the base uses or promised.
  std::map<long long, QPDFObjectHandle> tree = number_tree_entries(to, root.getKey("/ParentTree"));
  // If the base's highest number is 7 and its next key says 12, the offset is 12: the added entry
  // 3 becomes 15. An empty base tree without a next key gives 0, and the added numbers stay as
  // they are.
  long long offset = tree.empty() ? 0 : tree.rbegin()->first + 1;
  if (const auto next = int_of(root.getKey("/ParentTreeNextKey"))) offset = std::max<long long>(offset, *next);
  const std::map<long long, QPDFObjectHandle> added_tree = number_tree_entries(from, added_root.getKey("/ParentTree"));
  long long added_next = added_tree.empty() ? 0 : added_tree.rbegin()->first + 1;
  if (const auto next = int_of(added_root.getKey("/ParentTreeNextKey"))) {
    added_next = std::max<long long>(added_next, *next);
  }

  // The top elements come without their Parent, which is the added root.
  std::vector<QPDFObjectHandle> tops;
  for (QPDFObjectHandle top : items_of(added_root.getKey("/K"))) {
    if (!top.isDictionary() || kid_kind(top) != KidKind::element) continue;
    // Copying follows references, so a Parent left in place would bring the added root along with
    // everything it holds. This changes the model of `from` in memory; the Parent is set to the
    // base's root at the end.
    top.removeKey("/P");
    tops.push_back(top);
  }
  std::vector<QPDFObjectHandle> values;
  for (const auto& [key, value] : added_tree) values.push_back(value);
  const auto copied_tops = copy_into(to, from, QPDFObjectHandle::newArray(tops)).getArrayAsVector();
  const auto copied_values = copy_into(to, from, QPDFObjectHandle::newArray(values)).getArrayAsVector();

  std::size_t copied = 0;
  for (const auto& entry : added_tree) {
    long long key = 0;
    // A number past the integers cannot be given: its marks stay unclaimed.
    if (!__builtin_add_overflow(entry.first, offset, &key)) tree[key] = copied_values[copied];
    // Advances even when an entry is skipped, because copied_values lists the values in the order
    // of added_tree and the two must stay in step.
    ++copied;
  }
  TreeEntries entries;
  for (const auto& [key, value] : tree) entries.emplace_back(QPDFObjectHandle::newInteger(key), value);
  root.replaceKey("/ParentTree", number_tree(to, entries));
  long long next_key = 0;
  if (!__builtin_add_overflow(offset, added_next, &next_key)) {
    // With an offset of 12 and an added next key of 5 this writes 17, past both sets of numbers,
    // so that a later join or editor starts beyond them.
    root.replaceKey("/ParentTreeNextKey", QPDFObjectHandle::newInteger(next_key));
  }
  // The same offset as in the tree above, so each holder still finds its own entry. Where the sum
  // overflows, the tree has no such entry, and the number is removed rather than left to point at
  // one of the base's.
  for_each_numbered(copies, [offset](QPDFObjectHandle holder) {
    for (const char* key : {"/StructParents", "/StructParent"}) {
      const auto number = int_of(holder.getKey(key));
      if (!number) continue;
      long long renumbered = 0;
      if (__builtin_add_overflow(*number, offset, &renumbered)) {
        holder.removeKey(key);
      } else {
        holder.replaceKey(key, QPDFObjectHandle::newInteger(renumbered));
      }
    }
  });

  const std::vector<QPDFObjectHandle> elements = elements_below(copied_tops);
  // The base's maps win, so its own elements need no change; the loop below moves only the added
  // elements to the fresh names.
  const auto roles = merge_map(root, "/RoleMap", copy_into(to, from, added_root.getKey("/RoleMap")));
  const auto classes = merge_map(root, "/ClassMap", copy_into(to, from, added_root.getKey("/ClassMap")));
  for (QPDFObjectHandle element : elements) {
    if (!roles.empty()) element.replaceKey("/S", renamed_name(element.getKey("/S"), roles));
    QPDFObjectHandle names = element.getKey("/C");
    if (classes.empty() || names.isNull()) continue;
    if (names.isArray()) {
      std::vector<QPDFObjectHandle> list = names.getArrayAsVector();
      for (auto& name : list) name = renamed_name(name, classes);
      element.replaceKey("/C", QPDFObjectHandle::newArray(list));
    } else {
      element.replaceKey("/C", renamed_name(names, classes));
    }
  }
  merge_ids(to, root, copy_into(to, from, added_root.getKey("/IDTree")), elements);
  QPDFObjectHandle namespaces = added_root.getKey("/Namespaces");
  if (namespaces.isArray() && namespaces.getArrayNItems() > 0) {
    // Namespaces are appended without comparing them, so one that both files use is listed twice.
    if (!root.getKey("/Namespaces").isArray()) root.replaceKey("/Namespaces", QPDFObjectHandle::newArray());
    QPDFObjectHandle list = root.getKey("/Namespaces");
    for (auto& item : copy_into(to, from, namespaces).aitems()) list.appendItem(item);
  }

  // In reading order: before the first of the base's top elements whose
  // content starts on page `before` or later.
  std::vector<QPDFObjectHandle> kids = items_of(root.getKey("/K"));
  // Stays at the end if no base element qualifies. With base elements starting on pages 0, 3 and 6
  // and `before` 3, the added ones go in at index 1. Elements with no page to be found are passed
  // over.
  std::size_t at = kids.size();
  if (auto pages = document_pages(base); pages && before < pages->size()) {
    const PageNumbers numbers = page_numbers(*pages);
    for (std::size_t i = 0; i < kids.size(); ++i) {
      const auto page = kids[i].isDictionary() ? first_page(kids[i], numbers) : std::nullopt;
      if (page && *page >= before) {
        at = i;
        break;
      }
    }
  }
  for (QPDFObjectHandle top : copied_tops) top.replaceKey("/P", root);
  // The added elements go in as one block and keep their own order. K is written as an array even
  // when the base had a single kid.
  kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(at), copied_tops.begin(), copied_tops.end());
  root.replaceKey("/K", QPDFObjectHandle::newArray(kids));
}

}  // namespace kavro::pdf
