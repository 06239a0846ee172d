#include "pdf/search.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine_harness.h"
#include "pdf/document.h"
#include "pdf/engine_library.h"
#include "pdf/text.h"
#include "pdf_builder.h"

namespace kavro::pdf {
namespace {

using test::text_at;
using Pairs = std::vector<std::pair<std::uint16_t, std::uint64_t>>;

class FindAll : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(load_engine_library(test::pdfium_dir() + "/libpdfium.so", reason)) << reason;
  }

  // One page per text, each drawn in Helvetica with WinAnsi encoding.
  PdfiumDocument open(const std::vector<std::string>& page_texts, float size = 12) {
    std::vector<test::PageSpec> pages;
    for (const auto& text : page_texts) {
      test::PageSpec page;
      page.content = text_at(10, 700, size, text);
      pages.push_back(page);
    }
    const std::string path = dir_ + "/doc" + std::to_string(serial_++) + ".pdf";
    test::write_file(path, test::simple_pdf(pages));
    auto doc = open_with_pdfium(path, std::nullopt);
    if (!doc) throw std::runtime_error("open failed: " + path);
    return std::move(*doc);
  }

  Pairs find(const PdfiumDocument& doc, const std::string& query) { return find_all(doc, cache_, query).items; }

  std::string dir_ = test::make_temp_dir();
  int serial_ = 0;
  PageTextCache cache_;
};

TEST_F(FindAll, CountsCaseFoldedNonOverlappingOccurrences) {
  // \311 and \351 are É and é in WinAnsi.
  const auto doc = open({"\\311T\\311 et \\351t\\351, \\311t\\351", "nothing here", "aaaa", "ababa Ete"});
  EXPECT_EQ(find(doc, "  \xC3\x89T\xC3\x89\t "), (Pairs{{0, 3}}));  // "ÉTÉ" searches "été"
  EXPECT_EQ(find(doc, "\xC3\xA9t\xC3\xA9"), (Pairs{{0, 3}}));       // no accent folding: "Ete" is not "été"
  EXPECT_EQ(find(doc, "aa"), (Pairs{{2, 2}}));
  EXPECT_EQ(find(doc, "aba"), (Pairs{{3, 1}}));
  EXPECT_EQ(find(doc, "E"), (Pairs{{0, 1}, {1, 2}, {3, 2}}));
  EXPECT_EQ(find(doc, "absent"), Pairs{});
}

TEST_F(FindAll, WordsAndPhrasesWrappedAtALineEndAreFoundWhole) {
  // Each page: its text objects as x, y and text, in drawing order.
  struct Case {
    const char* name;
    std::vector<std::tuple<float, float, std::string>> runs;
    std::string query;
    std::uint64_t count;
  };
  const std::vector<Case> cases = {
      {"one column", {{72, 700, "the infor-"}, {72, 686, "mation desk"}}, "information", 1},
      {"a hyphen inside a line stays",
       {{72, 700, "a well-known infor-"}, {72, 686, "mation"}},
       "well-known information",
       1},
      // A compound broken after its own hyphen: found with the hyphen and
      // without it.
      {"with its own hyphen", {{72, 700, "Ms Whitcombe-"}, {72, 686, "Hollis signed"}}, "whitcombe-hollis signed", 1},
      {"without its hyphen", {{72, 700, "Ms Whitcombe-"}, {72, 686, "Hollis signed"}}, "ms whitcombehollis", 1},
      {"the left column of two, drawn first",
       {{72, 700, "the infor-"}, {72, 686, "mation desk"}, {320, 700, "right column"}, {320, 686, "second line"}},
       "information desk",
       1},
      // A line's end reads as the space between two words, whatever white
      // space the query has there.
      {"a phrase wrapped onto the next line",
       {{72, 700, "IBAN DE89 3704"}, {72, 686, "0440 0532 0130 00 due"}},
       "DE89 3704 0440 0532 0130 00",
       1},
      {"spaces and tabs in the query",
       {{72, 700, "pay  to DE89 3704"}, {72, 686, "0440"}},
       "pay to de89\t3704  0440",
       1},
  };
  for (const Case& c : cases) {
    std::string content;
    for (const auto& [x, y, text] : c.runs) content += text_at(x, y, 12, text);
    test::PageSpec page;
    page.content = content;
    const std::string path = dir_ + "/hyphen" + std::to_string(serial_++) + ".pdf";
    test::write_file(path, test::simple_pdf({page}));
    auto doc = open_with_pdfium(path, std::nullopt);
    ASSERT_TRUE(doc.has_value()) << c.name;
    cache_.clear();
    EXPECT_EQ(find(*doc, c.query), (Pairs{{0, c.count}})) << c.name << ": " << *page_text(*doc, 0);
  }
}

TEST_F(FindAll, QueriesOutsideOneTo256BytesAreNotSearched) {
  const auto doc = open({std::string(300, 'a')}, 1);  // small enough to fit the page
  EXPECT_EQ(find(doc, std::string(257, 'a')), Pairs{});
  EXPECT_EQ(find(doc, " \t\n "), Pairs{});
  EXPECT_EQ(find(doc, ""), Pairs{});
  // 128 capital I with dot above are 256 bytes, but 384 once lower-cased.
  std::string dotted;
  for (int i = 0; i < 128; ++i) dotted += "\xC4\xB0";
  EXPECT_EQ(find(doc, dotted), Pairs{});
  EXPECT_TRUE(cache_.pages.empty());  // nothing was extracted

  EXPECT_EQ(find(doc, "  " + std::string(256, 'A') + "  "), (Pairs{{0, 1}}));
}

TEST_F(FindAll, StoredTextsAreReusedAndTheCacheFollowsThePageCount) {
  const auto doc = open({"Alpha beta", "Gamma"});
  cache_.pages.assign(5, std::string("stale"));
  cache_.pages[0].reset();
  cache_.pages[1].reset();
  EXPECT_EQ(find(doc, "a"), (Pairs{{0, 3}, {1, 2}}));
  ASSERT_EQ(cache_.pages.size(), 2u);  // the surplus entries are dropped
  ASSERT_TRUE(cache_.pages[0].has_value());
  EXPECT_NE(cache_.pages[0]->find("alpha beta"), std::string::npos);  // stored lower-cased

  // A second search reads what is stored instead of extracting again.
  cache_.pages[0] = "zzz zzzz";
  EXPECT_EQ(find(doc, "ZZ"), (Pairs{{0, 3}}));

  cache_.clear();
  EXPECT_EQ(find(doc, "zz"), Pairs{});
  EXPECT_EQ(find(doc, "GAMMA"), (Pairs{{1, 1}}));
}

TEST_F(FindAll, PagesBeyondTheBudgetAreCountedButNotStored) {
  const auto doc = open({"ignored", "hello world", "ab", "hello you"});
  // Page 0 already holds all but 8 bytes of the 200 MiB budget.
  cache_.pages.resize(4);
  cache_.pages[0] = std::string(209'715'200 - 8, 'x');
  EXPECT_EQ(find(doc, "hello"), (Pairs{{1, 1}, {3, 1}}));
  EXPECT_FALSE(cache_.pages[1].has_value());  // too long for what is left
  ASSERT_TRUE(cache_.pages[2].has_value());   // a later, shorter page still fits
  EXPECT_EQ(*cache_.pages[2], "ab");
  EXPECT_FALSE(cache_.pages[3].has_value());               // 9 bytes, 6 left
  EXPECT_EQ(find(doc, "HELLO"), (Pairs{{1, 1}, {3, 1}}));  // extracted again, same answer
}

TEST_F(FindAll, APageThatCannotBeReadCountsAsEmptyAndIsNotReadAgain) {
  // The page tree claims two pages but holds one.
  const std::string content = text_at(72, 700, 12, "hello");
  const std::string path = dir_ + "/short_tree.pdf";
  test::write_file(path, test::build_pdf({
                             "<< /Type /Catalog /Pages 2 0 R >>",
                             "<< /Type /Pages /Kids [3 0 R] /Count 2 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R "
                             ">> >> /Contents 4 0 R >>",
                             "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
                             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                         }));
  auto doc = open_with_pdfium(path, std::nullopt);
  ASSERT_TRUE(doc.has_value());
  ASSERT_EQ(page_count(*doc), 2);
  EXPECT_EQ(find(*doc, "hello"), (Pairs{{0, 1}}));
  ASSERT_EQ(cache_.pages.size(), 2u);
  EXPECT_EQ(cache_.pages[1], std::optional<std::string>(""));
}

}  // namespace
}  // namespace kavro::pdf
