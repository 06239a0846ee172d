// The pieces behind kept_structure.h that more than one of its files use:
// edits that note how to take themselves back, the writing of number and
// name trees, and the cut of the structure tree.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <string>
#include <vector>

#include "pdf/pages/tree.h"

class QPDF;

namespace kavro::pdf {

// `dict`'s entry `key` set to `value`, or removed.
void set_key(QPDFObjectHandle dict, const std::string& key, QPDFObjectHandle value, UndoLog* undo);
void remove_key(QPDFObjectHandle dict, const std::string& key, UndoLog* undo);

// The pages by object, for the lookup of the page a reference leads to.
using PageNumbers = std::map<QPDFObjGen, std::size_t>;
PageNumbers page_numbers(const std::vector<QPDFObjectHandle>& pages);

// A number tree (integer keys) or a name tree (string keys) of `entries`,
// sorted by key, keys unique: one leaf, or a root over leaves that give the
// range of their keys.
using TreeEntries = std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>>;
QPDFObjectHandle number_tree(QPDF& qpdf, const TreeEntries& entries);
QPDFObjectHandle name_tree_of(QPDF& qpdf, const TreeEntries& entries);

// The entries of a number tree in key order; none when it cannot be read.
std::map<long long, QPDFObjectHandle> number_tree_entries(QPDF& qpdf, QPDFObjectHandle root);

// The structure tree of one document as its cuts need it: which element
// holds content on which page, and which numbers of its parent tree belong
// to which page or annotation.
class StructureCut {
 public:
  StructureCut(QPDF& qpdf, QPDFObjectHandle catalog, const std::vector<QPDFObjectHandle>& pages);

  // Leaves in the tree the elements that still hold content of a kept page
  // or an annotation not `gone`, and the parent tree's entries of those;
  // gives the elements that went.
  std::set<QPDFObjGen> apply(QPDF& qpdf, const std::vector<bool>& kept, const std::set<QPDFObjGen>& gone,
                             UndoLog* undo) const;

 private:
  struct Item {
    enum class Kind : std::uint8_t { content, object, element, other };
    Kind kind = Kind::other;
    QPDFObjectHandle value;            // as it stands in K
    std::optional<std::size_t> page;   // content and objects: the page they are on
    std::optional<QPDFObjGen> object;  // objects: the annotation
    std::size_t element = 0;           // elements: the index among elements_
  };
  struct Element {
    QPDFObjectHandle dict;
    std::vector<Item> items;
    bool array = false;                   // K was an array
    std::optional<std::size_t> page;      // its own Pg
    std::vector<std::size_t> tree_pages;  // the pages whose parent-tree entry names it
  };

  bool item_kept(const Element& element, const Item& item, const std::vector<bool>& kept,
                 const std::set<QPDFObjGen>& gone, const std::vector<bool>& survives) const;

  QPDFObjectHandle root_;
  Element top_;                    // the root, its kids as items
  std::vector<Element> elements_;  // parents before their kids
  std::map<long long, QPDFObjectHandle> parent_tree_;
  std::map<long long, std::size_t> page_keys_;       // StructParents of each page
  std::map<long long, QPDFObjGen> annotation_keys_;  // StructParent of each annotation
  TreeEntries ids_;                                  // the ID tree
};

}  // namespace kavro::pdf
