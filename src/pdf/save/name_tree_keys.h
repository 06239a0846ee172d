// The keys of a name tree that the scrub masks. A masked key no longer
// sorts where it stood, and readers find a key by descending from the root
// by the Limits of the nodes: the tree is put in order again, either by
// moving just those entries (when the file's layout of the tree is known
// and plain) or by gathering every entry into one leaf.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ipc/records.h"

class QPDF;
class QPDFObjectHandle;

namespace kavro::pdf {

class TermMatcher;

// A name tree as the file lays it out, read without the object model.
struct NameTreeLayout {
  struct Node {
    ipc::ObjectRef ref;
    bool leaf = true;                 // no Kids: its entries are in its Names
    std::vector<std::uint32_t> kids;  // indexes in `nodes`, in order
    // Its Limits (the strings' bytes), when it has them.
    std::optional<std::pair<std::string, std::string>> limits;
    // Whether its text may hold a term (the scrub then goes through it).
    bool may_hold_term = false;
  };
  std::vector<Node> nodes;  // the root first
};

// The entries whose keys hold a term taken out of their leaves and put,
// masked, into the leaves where they sort, with the Limits that change.
class MaskedTreeKeys {
 public:
  // Reads the leaves that may hold a term and those the masked keys go to,
  // and plans the move; nothing when the tree is not as lookups expect it
  // (Limits missing or not those of what they bound, keys out of order,
  // entries held otherwise than directly, a leaf that every key leaves).
  static std::optional<MaskedTreeKeys> plan(QPDF& qpdf, const NameTreeLayout& layout, const TermMatcher& terms);

  bool empty() const { return moves_.empty(); }

  // Once the scrub went through the leaves (the values moved are those it
  // left), moves the entries and writes the Kids and Limits that changed.
  void apply(QPDF& qpdf) const;

 private:
  struct Range {
    std::string first, last;
    bool operator==(const Range&) const = default;
  };
  struct Node {
    ipc::ObjectRef ref;
    bool leaf = true;
    std::uint32_t parent = 0;
    std::vector<std::uint32_t> kids;  // those left
    std::optional<Range> limits, stored_limits;
    bool may_hold_term = false;
    bool read = false;              // a leaf whose keys are known
    std::vector<std::string> keys;  // in order, once read
    bool detached = false, kids_changed = false, names_changed = false;
  };
  struct Move {
    std::uint32_t from = 0;
    std::size_t at = 0;  // the entry's place in its leaf's Names, as pairs
    std::string key;     // masked
    std::uint32_t to = 0;
  };

  MaskedTreeKeys() = default;
  bool limits_agree() const;
  bool read_leaf(QPDF& qpdf, std::uint32_t index);
  void detach(std::uint32_t index);
  void refresh_limits(std::uint32_t index);
  std::uint32_t leaf_for(const std::string& key) const;
  bool writes_limits(const Node& node) const;

  std::vector<Node> nodes_;
  std::vector<Move> moves_;
};

// Whether a key of the name tree at `root` holds a term (every node read).
bool name_tree_holds_term(QPDFObjectHandle root, const TermMatcher& terms);

// Gathers every entry of the tree into its root, one leaf in byte order.
void flatten_name_tree(QPDFObjectHandle root);

// Takes out of the tree at `root` each entry whose value `drops` (every node
// read); the Limits stay, still bounding what is left.
void drop_name_tree_entries(QPDFObjectHandle root, const std::function<bool(QPDFObjectHandle)>& drops);

}  // namespace kavro::pdf
