#include "pdf/page_tree.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>

#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/qpdf_errors.h"

namespace kavro::pdf {
namespace {

constexpr std::size_t kNoNode = static_cast<std::size_t>(-1);

// The model's own test of a node among a node's kids.
bool is_node(QPDFObjectHandle kid) { return kid.isDictionary() && kid.hasKey("/Kids"); }

// The node the model lists pages from: the catalog's Pages, or the node its
// Parents lead up to when it names one (a catalog that points inside the
// tree).
QPDFObjectHandle tree_root(QPDF& qpdf) {
  QPDFObjectHandle pages = qpdf.getRoot().getKey("/Pages");
  std::set<QPDFObjGen> seen;
  while (pages.isDictionary() && pages.hasKey("/Parent")) {
    if (pages.isIndirect() && !seen.insert(pages.getObjGen()).second) break;
    pages = pages.getKey("/Parent");
  }
  return pages;
}

// Walks the tree below `root` through Kids, each node before its kids:
// `visit(kid, node, tag, is_node)` for every kid of every node, where `tag`
// is what visit gave for that node (`root_tag` for the root), and what it
// gives for a node is that node's tag. too_large for a node deeper than
// kMaxPageTreeDepth, unsupported for a node met twice (in a loop, or listed
// twice). Throws what the model throws.
template <class Visit>
Status walk_kids(QPDFObjectHandle root, std::size_t root_tag, Visit&& visit) {
  if (!is_node(root)) return {};
  std::set<QPDFObjGen> met;
  if (root.isIndirect()) met.insert(root.getObjGen());
  struct Frame {
    QPDFObjectHandle node;
    std::size_t tag;
    int next = 0;
  };
  // The nodes from the root down to the one being read: the depth is its size.
  std::vector<Frame> path{{root, root_tag}};
  while (!path.empty()) {
    Frame& at = path.back();
    QPDFObjectHandle kids = at.node.getKey("/Kids");
    if (!kids.isArray() || at.next >= kids.getArrayNItems()) {
      path.pop_back();
      continue;
    }
    QPDFObjectHandle kid = kids.getArrayItem(at.next++);
    const QPDFObjectHandle node = at.node;
    const bool below = is_node(kid);
    if (below) {
      if (path.size() >= static_cast<std::size_t>(kMaxPageTreeDepth)) {
        return fail(EngineError::too_large(kLabelPageTreeDepth));
      }
      if (kid.isIndirect() && !met.insert(kid.getObjGen()).second) return fail(ErrorCode::unsupported);
    }
    const std::size_t tag = visit(kid, node, at.tag, below);
    if (below) path.push_back({kid, tag});
  }
  return {};
}

// `kid` names `node` as its Parent, which is then a reference to it.
void name_parent(QPDFObjectHandle kid, const QPDFObjectHandle& node) {
  if (!kid.isDictionary() || !node.isIndirect()) return;
  QPDFObjectHandle parent = kid.getKey("/Parent");
  if (parent.isIndirect() && parent.getObjGen() == node.getObjGen()) return;
  kid.replaceKey("/Parent", node);
}

}  // namespace

Status check_page_tree_shape(QPDF& qpdf) {
  try {
    return walk_kids(tree_root(qpdf), 0, [](const QPDFObjectHandle&, const QPDFObjectHandle&, std::size_t, bool) {
      return std::size_t{0};
    });
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
}

struct PageTree::Shape {
  QPDFObjGen node;
  std::size_t parent = kNoNode;  // its index; parents come before their kids
};

PageTree::PageTree() = default;
PageTree::PageTree(PageTree&&) noexcept = default;
PageTree& PageTree::operator=(PageTree&&) noexcept = default;
PageTree::~PageTree() = default;

const std::vector<QPDFObjectHandle>& PageTree::pages() const { return pages_; }

std::vector<ipc::ObjectRef> PageTree::refs() const {
  std::vector<ipc::ObjectRef> refs;
  refs.reserve(pages_.size());
  for (const auto& page : pages_) {
    if (auto ref = ref_of(page)) refs.push_back(*ref);
  }
  return refs;
}

Result<PageTree> PageTree::read(PdfObjects& doc) {
  // The model's list first: it mends what it can (pages held directly or
  // listed twice become pages of their own), and the tree is then read as
  // it lists it.
  auto listed = document_pages(doc);
  if (!listed) return fail(listed.error());
  PageTree tree;
  try {
    QPDFObjectHandle root = doc.qpdf().getRoot().getKey("/Pages");
    if (is_node(root)) tree.nodes_.push_back({root.getObjGen(), kNoNode});
    // Each node's tag is its index in `nodes_`.
    auto read =
        walk_kids(root, 0, [&](QPDFObjectHandle kid, const QPDFObjectHandle& node, std::size_t lister, bool below) {
          name_parent(kid, node);
          if (below) {
            tree.nodes_.push_back({kid.getObjGen(), lister});
            return tree.nodes_.size() - 1;
          }
          tree.pages_.push_back(kid);
          tree.listers_.push_back(lister);
          return kNoNode;
        });
    if (!read) return fail(read.error());
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  bool same = tree.pages_.size() == listed->size();
  for (std::size_t i = 0; same && i < tree.pages_.size(); ++i) {
    same = tree.pages_[i].isIndirect() && tree.pages_[i].getObjGen() == (*listed)[i].getObjGen();
  }
  if (!same) return fail(ErrorCode::unsupported);
  return tree;
}

std::map<QPDFObjGen, std::int64_t> PageTree::losses(const std::vector<bool>& gone) const {
  std::vector<std::int64_t> lost(nodes_.size(), 0);
  for (std::size_t i = 0; i < pages_.size() && i < gone.size(); ++i) {
    if (gone[i]) ++lost[listers_[i]];
  }
  // Kids after their parents: from the last, each node's loss reaches its parent.
  for (std::size_t n = nodes_.size(); n-- > 1;) lost[nodes_[n].parent] += lost[n];
  std::map<QPDFObjGen, std::int64_t> losses;
  for (std::size_t n = 0; n < nodes_.size(); ++n) {
    if (lost[n] != 0) losses[nodes_[n].node] += lost[n];
  }
  return losses;
}

Result<std::vector<QPDFObjectHandle>> tree_pages(PdfObjects& doc) {
  auto tree = PageTree::read(doc);
  if (!tree) return fail(tree.error());
  return tree->pages();
}

Status raise_counts(PdfObjects& doc, ipc::ObjectRef node, std::int64_t delta) {
  try {
    for (int walked = 0; walked < kMaxPageTreeDepth; ++walked) {
      QPDFObjectHandle dict = object_at(doc, node);
      if (!dict.isDictionary()) return fail(ErrorCode::unsupported);
      const auto count = int_of(dict.getKey("/Count"));
      if (!count) return fail(ErrorCode::unsupported);
      std::int64_t raised = 0;
      if (__builtin_add_overflow(*count, delta, &raised)) return fail(ErrorCode::corrupted);
      dict.replaceKey("/Count", QPDFObjectHandle::newInteger(raised));
      const auto parent = ref_of(dict.getKey("/Parent"));
      if (!parent) break;
      node = *parent;
    }
    return {};
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
}

}  // namespace kavro::pdf
