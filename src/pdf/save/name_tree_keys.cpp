/*
 * Hides terms in the keys of a PDF name tree while keeping the keys in the byte order that lookups
 * rely on. Planning works on copies of the nodes' keys and limits: matching keys leave their
 * leaves, emptied nodes drop out, and each masked key is placed in the leaf where a search for it
 * would end. The document is changed only when the plan is applied, which finds entries by the
 * positions they had at planning, so nothing may rearrange the leaves in between. Separate helpers
 * walk a whole tree to test its keys, gather it into a single leaf or drop entries by value.
 */
#include "pdf/save/name_tree_keys.h"

#include <algorithm>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>

#include "pdf/objects.h"
#include "pdf/save/text_scrub.h"

namespace kavro::pdf {
namespace {

// Nodes of one name tree read when it is gathered into one leaf.
constexpr std::size_t kMaxNameTreeNodes = 100'000;

// Calls `leaf` with the Names array of every node of a name tree, in the
// order they are met, each node once and at most kMaxNameTreeNodes of them.
template <class Leaf>
void name_tree_leaves(QPDFObjectHandle node, Leaf& leaf, std::set<QPDFObjGen>& seen, std::size_t& budget) {
  if (!node.isDictionary() || budget == 0) return;
  // Only indirect nodes have an identity to remember; direct ones are bounded by the budget alone.
  if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return;
  --budget;
  QPDFObjectHandle names = node.getKey("/Names");
  if (names.isArray()) leaf(names);
  QPDFObjectHandle children = node.getKey("/Kids");
  if (children.isArray()) {
    for (auto kid : children.aitems()) name_tree_leaves(kid, leaf, seen, budget);
  }
}

template <class Leaf>
void name_tree_leaves(QPDFObjectHandle root, Leaf leaf) {
  // The set and the budget are shared by the whole recursion, so the limit counts the nodes of the
  // tree together, not those of each branch.
  std::set<QPDFObjGen> seen;
  std::size_t budget = kMaxNameTreeNodes;
  name_tree_leaves(root, leaf, seen, budget);
}

// The entries of a name tree, in the order they are met.
std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> name_tree_entries(QPDFObjectHandle root) {
  std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> out;
  name_tree_leaves(root, [&](QPDFObjectHandle names) {
    // A last key without a value is passed over: with 5 items, the pairs at 0 and 2 are read and
    // item 4 is ignored.
    for (int i = 0; i + 1 < names.getArrayNItems(); i += 2) {
      if (names.getArrayItem(i).isString()) out.emplace_back(names.getArrayItem(i), names.getArrayItem(i + 1));
    }
  });
  return out;
}

// The bytes of a string held directly.
std::optional<std::string> direct_string(QPDFObjectHandle value) {
  if (value.isIndirect() || !value.isString()) return std::nullopt;
  return value.getStringValue();
}

}  // namespace

std::optional<MaskedTreeKeys> MaskedTreeKeys::plan(QPDF& qpdf, const NameTreeLayout& layout, const TermMatcher& terms) {
  if (layout.nodes.empty()) return std::nullopt;
  MaskedTreeKeys out;
  out.nodes_.resize(layout.nodes.size());
  for (std::uint32_t i = 0; i < layout.nodes.size(); ++i) {
    const auto& given = layout.nodes[i];
    Node& node = out.nodes_[i];
    node.ref = given.ref;
    node.leaf = given.leaf;
    node.kids = given.kids;
    node.may_hold_term = given.may_hold_term;
    if (given.limits) node.stored_limits = Range{given.limits->first, given.limits->second};
    // `limits` follows the moves below, while `stored_limits` keeps what the layout gave, for
    // checking leaves as they are read and for telling which Limits changed.
    node.limits = node.stored_limits;
    for (const std::uint32_t kid : given.kids) {
      // A kid must have a higher index than its parent, so climbing through `parent` ends at node
      // 0 and descending through `kids` cannot loop. Node 3 naming kid 2 is refused.
      if (kid <= i || kid >= layout.nodes.size()) return std::nullopt;
      out.nodes_[kid].parent = i;
    }
  }
  if (!out.limits_agree()) return std::nullopt;
  for (std::uint32_t i = 0; i < out.nodes_.size(); ++i) {
    // Leaves that cannot hold a term are not read here; one of them is read later only if a masked
    // key lands in it.
    if (out.nodes_[i].leaf && out.nodes_[i].may_hold_term && !out.read_leaf(qpdf, i)) return std::nullopt;
  }
  for (std::uint32_t i = 0; i < out.nodes_.size(); ++i) {
    const auto& keys = out.nodes_[i].keys;
    for (std::size_t at = 0; at < keys.size(); ++at) {
      // `at` is the key's position before anything moves. The moves come out ordered by leaf, then
      // by position, which both the removal below and apply() build on.
      if (auto masked = masked_key_bytes(keys[at], terms)) out.moves_.push_back({i, at, std::move(*masked)});
    }
  }
  if (out.moves_.empty()) return out;

  // The entries leave their leaves; a leaf they empty leaves its parent.
  std::vector<std::uint32_t> sources;
  // Going backwards keeps the remaining positions valid: with moves at 1 and 3 of one leaf,
  // erasing 1 first would shift the other key to 2. Moves of one leaf are adjacent, so comparing
  // with the last source is enough to list each leaf once.
  for (auto move = out.moves_.rbegin(); move != out.moves_.rend(); ++move) {
    Node& leaf = out.nodes_[move->from];
    leaf.keys.erase(leaf.keys.begin() + static_cast<std::ptrdiff_t>(move->at));
    leaf.names_changed = true;
    if (sources.empty() || sources.back() != move->from) sources.push_back(move->from);
  }
  // All emptied leaves are detached before any limits are refreshed, because a parent takes its
  // range from its first and last kids, which must hold keys. A root that is itself a leaf has no
  // parent to leave and stays, even empty.
  for (const std::uint32_t leaf : sources) {
    if (out.nodes_[leaf].keys.empty() && leaf != 0) out.detach(leaf);
  }
  // With no kids left under the root, there is no leaf for the masked keys to go to.
  if (!out.nodes_[0].leaf && out.nodes_[0].kids.empty()) return std::nullopt;
  for (const std::uint32_t leaf : sources) out.refresh_limits(leaf);

  // Each goes back, masked, where a lookup of it descends.
  std::vector<std::size_t> order(out.moves_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return out.moves_[a].key < out.moves_[b].key; });
  for (const std::size_t i : order) {
    Move& move = out.moves_[i];
    // The descent uses the limits as the earlier insertions left them, hence the refresh after
    // each one.
    move.to = out.leaf_for(move.key);
    Node& leaf = out.nodes_[move.to];
    // The leaf's own keys must be loaded before the insertion; otherwise its limits would be
    // worked out from the new key alone.
    if (!leaf.read && !out.read_leaf(qpdf, move.to)) return std::nullopt;
    leaf.keys.insert(std::upper_bound(leaf.keys.begin(), leaf.keys.end(), move.key), move.key);
    leaf.names_changed = true;
    out.refresh_limits(move.to);
  }
  return out;
}

void MaskedTreeKeys::apply(QPDF& qpdf) const {
  const auto object = [&](const Node& node) { return qpdf.getObject(static_cast<int>(node.ref.num), node.ref.gen); };
  // Every moved value is fetched before any node is rewritten, since `at` counts pairs in the
  // Names array as it was planned. Pair 3 has its key at item 6 and its value at item 7.
  std::vector<QPDFObjectHandle> values;
  values.reserve(moves_.size());
  for (const Move& move : moves_) {
    values.push_back(object(nodes_[move.from]).getKey("/Names").getArrayItem(static_cast<int>(2 * move.at + 1)));
  }
  for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
    const Node& node = nodes_[i];
    // A detached node is not rewritten; it drops out of the tree because the Kids written for its
    // former parent no longer name it.
    if (node.detached) continue;
    QPDFObjectHandle dict;
    if (node.names_changed) {
      dict = object(node);
      QPDFObjectHandle names = dict.getKey("/Names");
      struct Entry {
        std::string bytes;
        QPDFObjectHandle key, value;
      };
      std::vector<Entry> entries;
      std::vector<bool> leaving(static_cast<std::size_t>(names.getArrayNItems() / 2), false);
      for (std::size_t m = 0; m < moves_.size(); ++m) {
        // A key may leave and arrive in the same leaf: its old pair is then skipped and the masked
        // one added. A leaf that only receives keys has no flag set.
        if (moves_[m].from == i) leaving[moves_[m].at] = true;
        if (moves_[m].to == i)
          entries.push_back({moves_[m].key, QPDFObjectHandle::newString(moves_[m].key), values[m]});
      }
      for (std::size_t at = 0; at < leaving.size(); ++at) {
        if (leaving[at]) continue;
        QPDFObjectHandle key = names.getArrayItem(static_cast<int>(2 * at));
        entries.push_back({key.getStringValue(), key, names.getArrayItem(static_cast<int>(2 * at + 1))});
      }
      // Those that stay are in order already, and come before an equal key
      // that arrives.
      std::stable_sort(entries.begin(), entries.end(),
                       [](const Entry& a, const Entry& b) { return a.bytes < b.bytes; });
      QPDFObjectHandle list = QPDFObjectHandle::newArray();
      for (const Entry& entry : entries) {
        list.appendItem(entry.key);
        list.appendItem(entry.value);
      }
      dict.replaceKey("/Names", list);
    }
    if (node.kids_changed) {
      // The handle stays uninitialized until a change needs it, so nodes the plan leaves alone are
      // not fetched.
      if (!dict.isInitialized()) dict = object(node);
      QPDFObjectHandle kids = QPDFObjectHandle::newArray();
      for (const std::uint32_t kid : node.kids) kids.appendItem(object(nodes_[kid]));
      dict.replaceKey("/Kids", kids);
    }
    if (writes_limits(node)) {
      if (!dict.isInitialized()) dict = object(node);
      dict.replaceKey("/Limits", QPDFObjectHandle::newArray({QPDFObjectHandle::newString(node.limits->first),
                                                             QPDFObjectHandle::newString(node.limits->last)}));
    }
  }
}

// Every node but the root has Limits, and those of a node with kids are the
// first of its first kid's and the last of its last kid's, kids in order.
bool MaskedTreeKeys::limits_agree() const {
  // This pass covers all nodes before the next one starts, because the next dereferences the
  // limits of kids, which come later in the list than their parent.
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const auto& limits = nodes_[i].stored_limits;
    if ((i != 0 && !limits) || (limits && limits->last < limits->first)) return false;
  }
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    const Node& node = nodes_[i];
    if (node.leaf) continue;
    // Only a root without Limits may have neither kids nor the role of a leaf: that is an empty
    // tree.
    if (node.kids.empty()) {
      if (i != 0 || node.stored_limits) return false;
      continue;
    }
    for (std::size_t k = 1; k < node.kids.size(); ++k) {
      // Neighbours may share an edge but not overlap: after a kid ending at "m", one starting at
      // "m" passes and one starting at "k" does not.
      if (nodes_[node.kids[k]].stored_limits->first < nodes_[node.kids[k - 1]].stored_limits->last) return false;
    }
    const Range spanned{nodes_[node.kids.front()].stored_limits->first, nodes_[node.kids.back()].stored_limits->last};
    if (node.stored_limits && *node.stored_limits != spanned) return false;
  }
  return true;
}

// Reads a leaf's keys: a leaf of direct string keys in order, its Limits
// theirs and those the file's text gives.
bool MaskedTreeKeys::read_leaf(QPDF& qpdf, std::uint32_t index) {
  Node& node = nodes_[index];
  QPDFObjectHandle dict = qpdf.getObject(static_cast<int>(node.ref.num), node.ref.gen);
  if (!dict.isDictionary() || dict.isStream() || dict.hasKey("/Kids")) return false;
  QPDFObjectHandle names = dict.getKey("/Names");
  if (names.isIndirect() || !names.isArray() || names.getArrayNItems() % 2 != 0) return false;
  std::vector<std::string> keys;
  for (int i = 0; i < names.getArrayNItems(); i += 2) {
    auto key = direct_string(names.getArrayItem(i));
    // Equal neighbouring keys are accepted; only a key lower than the one before it fails.
    if (!key || (!keys.empty() && *key < keys.back())) return false;
    keys.push_back(std::move(*key));
  }
  std::optional<Range> limits;
  if (QPDFObjectHandle held = dict.getKey("/Limits"); !held.isNull()) {
    if (held.isIndirect() || !held.isArray() || held.getArrayNItems() != 2) return false;
    const auto first = direct_string(held.getArrayItem(0)), last = direct_string(held.getArrayItem(1));
    if (!first || !last) return false;
    limits = Range{*first, *last};
  }
  // A leaf without Limits passes only if the layout gave none either, which limits_agree() allows
  // for the root alone.
  if (limits != node.stored_limits) return false;
  if (limits && (keys.empty() || *limits != Range{keys.front(), keys.back()})) return false;
  // The node is filled in only after every check has passed, so a refused leaf leaves it as it
  // was.
  node.keys = std::move(keys);
  node.read = true;
  return true;
}

void MaskedTreeKeys::detach(std::uint32_t index) {
  nodes_[index].detached = true;
  Node& parent = nodes_[nodes_[index].parent];
  parent.kids.erase(std::find(parent.kids.begin(), parent.kids.end(), index));
  parent.kids_changed = true;
  // A parent left without kids goes too, and so on upwards, since a node with nothing under it has
  // no range to give its own parent. The climb stops below the root, whose empty case plan()
  // handles.
  if (parent.kids.empty() && nodes_[index].parent != 0) detach(nodes_[index].parent);
}

// The Limits of a node and of those above it, from what they hold now.
void MaskedTreeKeys::refresh_limits(std::uint32_t index) {
  // The order is from the bottom up, as each parent's range is built from those its kids already
  // have.
  for (std::uint32_t at = index;; at = nodes_[at].parent) {
    Node& node = nodes_[at];
    // The climb may start at a leaf just detached: that leaf is passed over, but the nodes above
    // it have lost a kid and still need new ranges.
    if (!node.detached) {
      node.limits.reset();
      if (node.leaf && !node.keys.empty()) node.limits = Range{node.keys.front(), node.keys.back()};
      if (!node.leaf && !node.kids.empty()) {
        node.limits = Range{nodes_[node.kids.front()].limits->first, nodes_[node.kids.back()].limits->last};
      }
    }
    if (at == 0) return;
  }
}

// The leaf a lookup of `key` descends to: the first kid whose range ends at
// or after it, else the last.
std::uint32_t MaskedTreeKeys::leaf_for(const std::string& key) const {
  std::uint32_t at = 0;
  while (!nodes_[at].leaf) {
    const auto& kids = nodes_[at].kids;
    // A key in a gap goes to the later kid: between "a" to "c" and "f" to "h", "d" joins the
    // second, which then starts at "d". "z" is past both and extends the last.
    const auto found =
        std::find_if(kids.begin(), kids.end(), [&](std::uint32_t kid) { return key <= nodes_[kid].limits->last; });
    at = found == kids.end() ? kids.back() : *found;
  }
  return at;
}

// A root keeps Limits only where it had them; a node the scrub went through
// may have had them masked.
bool MaskedTreeKeys::writes_limits(const Node& node) const {
  if (node.detached || !node.stored_limits || !node.limits) return false;
  return node.limits != node.stored_limits || node.may_hold_term;
}

bool name_tree_holds_term(QPDFObjectHandle root, const TermMatcher& terms) {
  // Only the keys are tested; a term found in a value does not count.
  const auto entries = name_tree_entries(root);
  return std::any_of(entries.begin(), entries.end(),
                     [&](auto entry) { return masked_string_bytes(entry.first.getStringValue(), terms).has_value(); });
}

void flatten_name_tree(QPDFObjectHandle root) {
  // The entries are held in a list of their own before the root is changed. Sorting pairs of bytes
  // and index puts them in lookup order, and equal keys keep the order they were met in.
  auto entries = name_tree_entries(root);
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) order.emplace_back(entries[i].first.getStringValue(), i);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QPDFObjectHandle flat = QPDFObjectHandle::newArray();
  for (const auto& [bytes, index] : order) {
    flat.appendItem(entries[index].first);
    flat.appendItem(entries[index].second);
  }
  // The root becomes the tree's only leaf, so it can have no Kids, and Limits belong only to nodes
  // below a root.
  root.removeKey("/Kids");
  root.removeKey("/Limits");
  root.replaceKey("/Names", flat);
}

void drop_name_tree_entries(QPDFObjectHandle root, const std::function<bool(QPDFObjectHandle)>& drops) {
  name_tree_leaves(root, [&](QPDFObjectHandle names) {
    // Starts at the last whole pair: 7 items give 4, leaving the odd item 6 alone, and 0 or 1
    // items give -2, so the loop does not run. Going backwards keeps the positions still to be
    // visited valid.
    for (int i = names.getArrayNItems() / 2 * 2 - 2; i >= 0; i -= 2) {
      if (!drops(names.getArrayItem(i + 1))) continue;
      // The value goes first, as erasing the key would move the value down into its place.
      names.eraseItem(i + 1);
      names.eraseItem(i);
    }
  });
}

}  // namespace kavro::pdf
