/*
 * Finds the objects that refer to given pages, strips those references, lowers Counts above the
 * pages, and writes inherited attributes onto pages. find_page_referrers walks outward from the
 * trailer and the caller's extra roots, and drop_references then visits just the holders it found.
 * Edits change qpdf objects in place, and the removal functions can append inverse steps to an
 * undo log that take_back replays. Both the search and the removal treat nested direct containers
 * as part of the object that holds them.
 */
#include "pdf/pages/tree.h"

#include <algorithm>
#include <limits>
#include <map>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>

#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/page_attrs.h"
#include "pdf/page_tree.h"
#include "pdf/qpdf_errors.h"

namespace kavro::pdf {
namespace {

using RefSet = std::set<QPDFObjGen>;

// The generation stays in the key, so 12 0 and 12 1 count as different objects.
QPDFObjGen og_of(ipc::ObjectRef ref) { return QPDFObjGen(static_cast<int>(ref.num), static_cast<int>(ref.gen)); }

// Duplicate references collapse into one entry.
RefSet ref_set(const std::vector<ipc::ObjectRef>& refs) {
  RefSet set;
  for (const auto& ref : refs) set.insert(og_of(ref));
  return set;
}

// Visits the direct containers inside `root` (root included): `visit` gets
// each array or dictionary once. Streams count by their dictionary.
template <class Visit>
void for_each_direct_container(QPDFObjectHandle root, Visit&& visit) {
  if (root.isStream()) root = root.getDict();
  if (!root.isArray() && !root.isDictionary()) return;
  // An explicit stack replaces recursion, so deep nesting does not use up the call stack.
  std::vector<QPDFObjectHandle> stack{root};
  while (!stack.empty()) {
    QPDFObjectHandle h = stack.back();
    stack.pop_back();
    // The visit comes before the children are listed, so a child that `visit` removes is not
    // walked.
    visit(h);
    auto push = [&](QPDFObjectHandle item) {
      // An indirect item is a separate object with its own holder entry. Not following it also
      // keeps reference cycles out of this walk.
      if (!item.isIndirect() && (item.isArray() || item.isDictionary())) stack.push_back(item);
    };
    if (h.isArray()) {
      for (const auto& item : h.aitems()) push(item);
    } else {
      for (const auto& [key, item] : h.ditems()) push(item);
    }
  }
}

// Objects already met in a walk: by number for the usual generation 0,
// which a whole-document walk meets tens of thousands of times.
class MetObjects {
 public:
  // Returns true the first time an object is given and false afterwards, like the `second` of a
  // set insertion.
  bool insert(QPDFObjGen og) {
    const int number = og.getObj();
    // High numbers go to the set, so that a single one cannot make the bit vector huge.
    if (og.getGen() != 0 || number < 0 || static_cast<std::uint32_t>(number) > kRenumberAbove) {
      return other_.insert(og).second;
    }
    const auto at = static_cast<std::size_t>(number);
    // Doubling keeps repeated growth cheap: at size 8, number 10 gives max(11, 16) = 16, and
    // number 100 gives 101.
    if (at >= plain_.size()) plain_.resize(std::max(at + 1, plain_.size() * 2));
    if (plain_[at]) return false;
    plain_[at] = true;
    return true;
  }

 private:
  std::vector<bool> plain_;
  RefSet other_;
};

// Walks the direct contents of `root`: whether they refer to one of
// `targets`, and every indirect object they name not met before, into
// `next`. `stack` is scratch space kept between calls.
bool scan_direct(QPDFObjectHandle root, const RefSet& targets, MetObjects& met, std::vector<QPDFObjectHandle>& next,
                 std::vector<QPDFObjectHandle>& stack) {
  bool holds = false;
  auto look = [&](QPDFObjectHandle& item) {
    if (item.isIndirect()) {
      const QPDFObjGen og = item.getObjGen();
      // The target test does not depend on `met`: an object already met through another holder
      // must still mark this one.
      if (targets.contains(og)) holds = true;
      if (met.insert(og)) next.push_back(item);
    } else if (item.isArray() || item.isDictionary()) {
      stack.push_back(item);
    }
  };
  if (root.isStream()) root = root.getDict();
  // Clears whatever an earlier call may have left, for instance if it ended in an exception.
  stack.clear();
  stack.push_back(root);
  while (!stack.empty()) {
    QPDFObjectHandle h = stack.back();
    stack.pop_back();
    if (h.isArray()) {
      for (auto& item : h.getArrayAsVector()) look(item);
    } else if (h.isDictionary()) {
      for (auto& [key, item] : h.getDictAsMap()) look(item);
    }
  }
  return holds;
}

bool refers_to(QPDFObjectHandle item, const RefSet& gone) {
  return item.isIndirect() && gone.count(item.getObjGen()) != 0;
}

// Drops, inside `root`'s direct contents, the dictionary entries that refer
// to a page of `gone`, and from each array the first element per page.
void remove_references(QPDFObjectHandle root, const RefSet& gone, UndoLog* undo) {
  for_each_direct_container(root, [&](QPDFObjectHandle h) {
    if (h.isArray()) {
      std::vector<QPDFObjectHandle> items = h.getArrayAsVector();
      std::vector<QPDFObjectHandle> kept;
      kept.reserve(items.size());
      RefSet removed;
      for (auto& item : items) {
        // The insertion succeeds once per page, so later duplicates are kept: [A B A] with A gone
        // becomes [B A].
        if (refers_to(item, gone) && removed.insert(item.getObjGen()).second) continue;
        kept.push_back(item);
      }
      if (removed.empty()) return;
      h.setArrayFromVector(kept);
      if (undo != nullptr) {
        // The handle shares the array with the document, so the step restores that same array.
        // `items` can be moved because `kept` already has its own handles.
        undo->push_back([h, old = std::move(items)]() mutable { h.setArrayFromVector(old); });
      }
      return;
    }
    // Keys are collected first and removed afterwards, so the dictionary does not change while it
    // is being iterated.
    std::vector<std::string> drop;
    for (const auto& [key, item] : h.ditems()) {
      if (refers_to(item, gone)) drop.push_back(key);
    }
    for (const auto& key : drop) {
      if (undo != nullptr) undo->push_back([h, key, old = h.getKey(key)]() mutable { h.replaceKey(key, old); });
      h.removeKey(key);
    }
  });
}

}  // namespace

Result<std::vector<ipc::ObjectRef>> page_refs(PdfObjects& doc) {
  auto tree = PageTree::read(doc);
  if (!tree) return fail(tree.error());
  return tree->refs();
}

std::optional<ipc::ObjectRef> page_parent(PdfObjects& doc, ipc::ObjectRef page) {
  try {
    QPDFObjectHandle dict = object_at(doc, page);
    if (!dict.isDictionary()) return std::nullopt;
    return ref_of(dict.getKey("/Parent"));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::size_t> kid_position(const QPDFObjectHandle& kids, ipc::ObjectRef page) {
  QPDFObjectHandle h = kids;
  if (!h.isArray()) return std::nullopt;
  const int n = h.getArrayNItems();
  for (int i = 0; i < n; ++i) {
    // ref_of may give an empty optional, which compares unequal to any page, so such an element is
    // passed over.
    if (ref_of(h.getArrayItem(i)) == page) return static_cast<std::size_t>(i);
  }
  return std::nullopt;
}

Result<PageReferrers> find_page_referrers(PdfObjects& doc, const std::vector<ipc::ObjectRef>& targets,
                                          const std::vector<QPDFObjectHandle>& also_from) {
  const RefSet target_set = ref_set(targets);
  PageReferrers found;
  try {
    MetObjects met;
    std::vector<QPDFObjectHandle> next, stack;
    found.trailer = scan_direct(doc.qpdf().getTrailer(), target_set, met, next, stack);
    // A direct object held outside the walk is its caller's to clean: only
    // what it names is walked.
    for (const auto& root : also_from) {
      if (!root.isIndirect()) {
        scan_direct(root, target_set, met, next, stack);
      } else if (met.insert(root.getObjGen())) {
        next.push_back(root);
      }
    }
    // `met` lets each object into `next` once, so the loop ends despite cycles such as Parent and
    // Kids.
    while (!next.empty()) {
      QPDFObjectHandle object = next.back();
      next.pop_back();
      // What `next` holds is indirect, hence the unchecked dereference of ref_of.
      if (scan_direct(object, target_set, met, next, stack)) found.holders.push_back(*ref_of(object));
    }
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  return found;
}

Status lower_counts(PdfObjects& doc, const std::map<QPDFObjGen, std::int64_t>& lost, UndoLog* undo) {
  try {
    for (const auto& [og, by] : lost) {
      QPDFObjectHandle dict = doc.qpdf().getObject(og);
      const auto count = int_of(dict.getKey("/Count"));
      // A node without an integer Count is left as it is, and the others are still lowered.
      if (!count) continue;
      std::int64_t now = 0;
      // A subtraction that would wrap stops at the minimum: the smallest integer plus 1, less 5,
      // gives the smallest integer.
      if (__builtin_sub_overflow(*count, by, &now)) now = std::numeric_limits<std::int64_t>::min();
      if (undo != nullptr) {
        undo->push_back(
            [dict, old = *count]() mutable { dict.replaceKey("/Count", QPDFObjectHandle::newInteger(old)); });
      }
      dict.replaceKey("/Count", QPDFObjectHandle::newInteger(now));
    }
    return {};
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
}

void drop_references_in(QPDFObjectHandle root, const std::set<QPDFObjGen>& gone, UndoLog* undo) {
  remove_references(root, gone, undo);
}

Status drop_references(PdfObjects& doc, const PageReferrers& referrers, const std::set<QPDFObjGen>& gone,
                       UndoLog* undo) {
  try {
    if (referrers.trailer) remove_references(doc.qpdf().getTrailer(), gone, undo);
    for (const auto& holder : referrers.holders) {
      // A holder that goes itself is never written.
      if (!gone.contains(og_of(holder))) remove_references(object_at(doc, holder), gone, undo);
    }
    return {};
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
}

void take_back(UndoLog& undo) {
  // Backwards, because steps can touch the same value: after a Count goes 10, 9, 7, the steps must
  // write 9 and then 10.
  for (auto step = undo.rbegin(); step != undo.rend(); ++step) (*step)();
  // Emptied so that a second call does not replay old values over newer edits.
  undo.clear();
}

Status carry_down_attributes(PdfObjects& doc, const std::vector<ipc::ObjectRef>& pages) {
  static constexpr const char* kKeys[] = {"MediaBox", "Resources", "Rotate", "CropBox"};
  try {
    for (const auto& page : pages) {
      // Slots follow the order of kKeys: 0 MediaBox, 1 Resources, 2 Rotate, 3 CropBox.
      std::optional<QPDFObjectHandle> values[4];
      for (int i = 0; i < 4; ++i) values[i] = inherited_page_attr(doc, page, kKeys[i]);
      QPDFObjectHandle dict = object_at(doc, page);
      if (!dict.isDictionary()) return fail(ErrorCode::unsupported);
      if (!values[1]) values[1] = QPDFObjectHandle::newDictionary();
      if (!values[2]) values[2] = QPDFObjectHandle::newInteger(0);
      // Without a MediaBox this stays empty too, and the loop below then writes neither box.
      if (!values[3]) values[3] = values[0];
      for (int i = 0; i < 4; ++i) {
        if (values[i]) dict.replaceKey(std::string("/") + kKeys[i], *values[i]);
      }
    }
    return {};
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
}

}  // namespace kavro::pdf
