// Contextual spacing read from Word paragraphs into the flow model.
#include <gtest/gtest.h>

#include <variant>

#include "convert/ooxml/package.h"
#include "convert/word/docx_reader.h"
#include "docx_fixture.h"
#include "engine_harness.h"

namespace kavro::test {
namespace {

using convert::FlowBlock;
using convert::ParagraphBlock;

std::string spaced(const std::string& text, const std::string& style, bool contextual) {
  std::string ppr = "<w:spacing w:before=\"240\" w:after=\"240\"/>";
  if (!style.empty()) ppr = "<w:pStyle w:val=\"" + style + "\"/>" + ppr;
  if (contextual) ppr += "<w:contextualSpacing/>";
  return "<w:p><w:pPr>" + ppr + "</w:pPr><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

// (space before, space after) of each paragraph of the body (not of cells), in order.
std::vector<std::pair<float, float>> paragraph_spacing(const std::string& body) {
  const std::string path = make_temp_dir() + "/in.docx";
  write_docx(path, {{"word/document.xml", document_xml(body)}});
  auto package = convert::open_package(path);
  EXPECT_TRUE(package.has_value());
  std::vector<std::pair<float, float>> out;
  if (!package) return out;
  auto document = convert::read_docx(*package);
  convert::close_package(*package);
  EXPECT_TRUE(document.has_value());
  if (!document) return out;
  for (const auto& section : document->sections) {
    for (const FlowBlock& block : section.blocks) {
      if (const auto* p = std::get_if<ParagraphBlock>(&block.value)) out.emplace_back(p->space_before, p->space_after);
    }
  }
  return out;
}

TEST(ContextualSpacing, SameStyleNeighboursLoseTheSpaceBetweenThem) {
  const std::string table = "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
  const struct {
    const char* name;
    std::string body;
    std::vector<std::pair<float, float>> expected;
  } cases[] = {
      {"same style, both on", spaced("a", "List", true) + spaced("b", "List", true), {{12, 0}, {0, 12}}},
      {"no style on either, both on", spaced("a", "", true) + spaced("b", "", true), {{12, 0}, {0, 12}}},
      {"different styles", spaced("a", "List", true) + spaced("b", "Body", true), {{12, 12}, {12, 12}}},
      {"only the second on", spaced("a", "List", false) + spaced("b", "List", true), {{12, 12}, {12, 12}}},
      {"a table between", spaced("a", "List", true) + table + spaced("b", "List", true), {{12, 12}, {12, 12}}},
  };
  for (const auto& c : cases) {
    const auto got = paragraph_spacing(c.body);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.expected[i]) << c.name << ", paragraph " << i;
  }
}

}  // namespace
}  // namespace kavro::test
