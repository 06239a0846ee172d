#include "pdf/page_tree.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/qpdf_errors.h"

namespace kavro::pdf {
namespace {

constexpr std::size_t kNoNode = static_cast<std::size_t>(-1);

// The model's own test of a node among a node's kids.
bool is_node(QPDFObjectHandle kid) { return kid.isDictionary() && kid.hasKey("/Kids"); }

// `kid` names `node` as its Parent, which is then a reference to it.
void name_parent(QPDFObjectHandle kid, const QPDFObjectHandle& node) {
  if (!kid.isDictionary() || !node.isIndirect()) return;
  QPDFObjectHandle parent = kid.getKey("/Parent");
  if (parent.isIndirect() && parent.getObjGen() == node.getObjGen()) return;
  kid.replaceKey("/Parent", node);
}

}  // namespace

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
  // listed twice become pages of their own) and refuses a loop.
  auto listed = document_pages(doc);
  if (!listed) return fail(listed.error());
  PageTree tree;
  try {
    QPDFObjectHandle root = doc.qpdf().getRoot().getKey("/Pages");
    struct Frame {
      QPDFObjectHandle node;
      std::size_t shape;
      int next = 0;
    };
    // The nodes from the root down to the one being read: the depth is its size.
    std::vector<Frame> path;
    if (is_node(root)) {
      tree.nodes_.push_back({root.getObjGen(), kNoNode});
      path.push_back({root, 0});
    }
    while (!path.empty()) {
      Frame& at = path.back();
      QPDFObjectHandle kids = at.node.getKey("/Kids");
      if (!kids.isArray() || at.next >= kids.getArrayNItems()) {
        path.pop_back();
        continue;
      }
      QPDFObjectHandle kid = kids.getArrayItem(at.next++);
      const QPDFObjectHandle node = at.node;
      const std::size_t shape = at.shape;
      name_parent(kid, node);
      if (is_node(kid)) {
        if (path.size() >= static_cast<std::size_t>(kMaxPageTreeDepth)) {
          return fail(EngineError::too_large(kLabelPageTreeDepth));
        }
        tree.nodes_.push_back({kid.getObjGen(), shape});
        path.push_back({kid, tree.nodes_.size() - 1});
      } else {
        tree.pages_.push_back(kid);
        tree.listers_.push_back(shape);
      }
    }
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  // A node listed twice holds pages the model lists once.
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
