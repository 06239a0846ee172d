// The page tree read through Kids: Parents mended to the listing node, the
// depth PDFium lists pages to, and each node's loss when pages go.
#define POINTERHOLDER_TRANSITION 4
#include "pdf/page_tree.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "engine_harness.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf_builder.h"

namespace kavro::pdf {
namespace {

PdfObjects load(const std::string& bytes) {
  const std::string path = test::make_temp_dir() + "/doc.pdf";
  test::write_file(path, bytes);
  auto doc = load_pdf_limited(path);
  if (!doc) throw std::runtime_error("cannot load " + path);
  return std::move(*doc);
}

// Three nodes deep (objects 2, 3, 4), the font 5, pages 6 to 9; page 8
// names node 14, outside the tree, as its Parent.
TEST(PageTree, ParentsNameTheNodeThatListsThePage) {
  PdfObjects doc = load(test::nested_pages_pdf(3, true));
  auto tree = PageTree::read(doc);
  ASSERT_TRUE(tree.has_value());
  EXPECT_EQ(tree->refs(), (std::vector<ipc::ObjectRef>{{6, 0}, {7, 0}, {8, 0}, {9, 0}}));
  for (const auto& [page, node] : {std::pair{6, 2}, {7, 4}, {8, 4}, {9, 4}, {3, 2}, {4, 3}}) {
    EXPECT_EQ(doc.qpdf().getObject(page, 0).getKey("/Parent").getObjGen(), QPDFObjGen(node, 0)) << page;
  }
  // "alpha" and "charlie" go: the root loses both, the nodes below it one.
  const auto losses = tree->losses({true, false, true, false});
  const std::map<QPDFObjGen, std::int64_t> expected{
      {QPDFObjGen(2, 0), 2}, {QPDFObjGen(3, 0), 1}, {QPDFObjGen(4, 0), 1}};
  EXPECT_EQ(losses, expected);
}

TEST(PageTree, DeeperThanPdfiumListsOrSharedNodesAreRefused) {
  PdfObjects deepest = load(test::nested_pages_pdf(kMaxPageTreeDepth));
  ASSERT_TRUE(PageTree::read(deepest).has_value());
  EXPECT_EQ(PageTree::read(deepest)->pages().size(), 4U);

  PdfObjects deeper = load(test::nested_pages_pdf(kMaxPageTreeDepth + 1));
  const auto refused = PageTree::read(deeper);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), EngineError::too_large(kLabelPageTreeDepth));

  // A node listed twice: no Count could be kept exact through it.
  PdfObjects shared = load(test::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 /MediaBox [0 0 100 100] >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 3 0 R >>",
  }));
  const auto twice = PageTree::read(shared);
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().code, ErrorCode::unsupported);
}

}  // namespace
}  // namespace kavro::pdf
