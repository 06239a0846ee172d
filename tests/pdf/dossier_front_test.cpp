// Front pages of a document file: part titles, the contents layout (entries
// per page, right-aligned numbers, leaders, cut titles, link rectangles) and
// the cover's line placement, read from the content they produce.
#include <gtest/gtest.h>

#include "pdf/dossier/front_pages.h"

namespace kavro::pdf {
namespace {

// The layout tests search the generated content for exact operator text, so a changed coordinate,
// font size or number format fails them. The search is by substring: it shows that a piece occurs,
// not where or how often, and the leader test calls find itself for that. Titles, wrapping and
// cutting are checked on their returned values instead. Each layout test hands its own FontSubsets
// to the calls it makes, so no state passes between tests.
bool has(const std::string& content, const std::string& piece) { return content.find(piece) != std::string::npos; }

// Codes match whole, without falling back to the base language: "de-CH" gets the French title, as
// the empty code does, not the German one.
TEST(DossierFront, ContentsTitleByExactLanguageCode) {
  const std::pair<const char*, const char*> cases[] = {
      {"de", "Inhaltsverzeichnis"}, {"en", "Contents"}, {"it", "Indice"},      {"es", "Índice"}, {"pt", "Índice"},
      {"fr", "Sommaire"},           {"", "Sommaire"},   {"de-CH", "Sommaire"},
  };
  for (const auto& [lang, title] : cases) EXPECT_EQ(toc_title(lang), title) << lang;
}

// A title is trimmed, stripped of control characters and cut to 200 characters; if it is blank,
// the file name without its last extension stands in. A leading dot starts no extension, a path
// ending in a slash leaves an empty title, and an invalid UTF-8 byte becomes U+FFFD.
TEST(DossierFront, PartTitlesAreCleanedOrTakenFromTheFileName) {
  const std::string letters(250, 'x');
  const std::vector<ipc::Part> parts = {
      {"/a/one.pdf", letters},
      {"/a/report.final.docx", " \t "},
      {"/a/x.pdf", "A\aB"},
      {"/a/.hidden", ""},
      {"/a/..", ""},
      {"/a/dir/", ""},
      {"/a/caf\xC3\xA9.pdf", "  Intro  "},
      {"/a/bad\xFF.pdf", ""},
  };
  const auto titles = clean_part_titles(parts);
  ASSERT_EQ(titles.size(), parts.size());
  EXPECT_EQ(titles[0], std::string(200, 'x'));
  EXPECT_EQ(titles[1], "report.final");
  EXPECT_EQ(titles[2], "AB");
  EXPECT_EQ(titles[3], ".hidden");
  EXPECT_EQ(titles[4], "..");
  EXPECT_EQ(titles[5], "");
  EXPECT_EQ(titles[6], "Intro");
  EXPECT_EQ(titles[7], "bad\xEF\xBF\xBD");
}

TEST(DossierFront, ContentsOfTwentySevenEntriesTakeTwoPages) {
  fonts::FontSubsets subsets;
  std::vector<TocEntry> entries;
  for (std::size_t i = 0; i < 27; ++i) entries.push_back({"Part " + std::to_string(i + 1), 2 + i});
  const TocPages toc = toc_page_content(entries, "en", subsets);
  ASSERT_EQ(toc.contents.size(), 2u);
  EXPECT_TRUE(has(toc.contents[0], "/DB 20 Tf 72.00 731.89 Td (Contents) Tj"));
  EXPECT_TRUE(has(toc.contents[0], "72.00 717.89 32 3 re f"));
  EXPECT_TRUE(has(toc.contents[0], "Td (1.) Tj"));
  EXPECT_TRUE(has(toc.contents[0], "72.00 681.89 Td (1.) Tj"));
  // The heading is on the first page only, so entry 27 starts at 731.89, the baseline the heading
  // has there, rather than at 681.89.
  EXPECT_FALSE(has(toc.contents[1], "Contents"));
  EXPECT_TRUE(has(toc.contents[1], "72.00 731.89 Td (27.) Tj"));
  ASSERT_EQ(toc.links.size(), 27u);
  const TocLink& last = toc.links.back();
  EXPECT_EQ(last.page, 1u);
  EXPECT_EQ(last.entry, 26u);
  EXPECT_FLOAT_EQ(last.x1, 70);
  EXPECT_FLOAT_EQ(last.x2, 525.28f);
  EXPECT_FLOAT_EQ(last.y1, 731.89f - 4);
  EXPECT_FLOAT_EQ(last.y2, 731.89f + 12);
  // Entry 26 is the last on the first page, which fixes the break at 26 entries.
  EXPECT_EQ(toc.links[25].page, 0u);
}

TEST(DossierFront, NumbersAlignRightAndLongTitlesAreCutBeforeTheirLeader) {
  fonts::FontSubsets subsets;
  // The entry's number is zero-based: 9 is printed as 10.
  const TocPages toc = toc_page_content({{"Short", 9}, {std::string(120, 'W'), 9}}, "fr", subsets);
  ASSERT_EQ(toc.contents.size(), 1u);
  const std::string& page = toc.contents[0];
  // "10" measures 12.232 at 11 pt, so it starts at 523.28 - 12.232.
  EXPECT_TRUE(has(page, "/DH 11 Tf 511.05 681.89 Td (10) Tj"));
  EXPECT_EQ(page.find("511.05"), page.find("511.05 681.89"));
  // The cut title ends in the ellipsis (WinAnsi 0x85) and still has its leader.
  EXPECT_TRUE(has(page, "W\x85) Tj"));
  std::size_t leaders = 0;
  for (std::size_t at = 0; (at = page.find("[0.6 2.4] 0 d", at)) != std::string::npos; ++at) ++leaders;
  EXPECT_EQ(leaders, 2u);
}

TEST(DossierFront, CoverPlacesTitleSubtitleDateAndAuthor) {
  fonts::FontSubsets subsets;
  std::string six_lines;
  for (int i = 0; i < 6; ++i) six_lines += "Wordwordword Wordwordword ";
  ipc::Options opts;
  opts.title = six_lines;
  opts.subtitle = "Sub";
  opts.author = "Ann";
  std::string cover = cover_page_content(opts, subsets);
  EXPECT_TRUE(has(cover, "q 0.122 0.31 0.525 rg 72.00 529.97 48 4 re f Q"));
  EXPECT_TRUE(has(cover, "/DB 30 Tf 72.00 377.97 Td"));
  // 341.97 would be a fifth title line, 36 below the fourth at 377.97: the title stops after four.
  EXPECT_FALSE(has(cover, "341.97"));
  EXPECT_TRUE(has(cover, "/DH 15 Tf 72.00 335.97 Td (Sub) Tj"));
  EXPECT_TRUE(has(cover, "/DH 11 Tf 72.00 120.00 Td (Ann) Tj"));

  opts.title = "T";
  opts.date = "1 March";
  cover = cover_page_content(opts, subsets);
  // With one title line the subtitle rises by three lines, 3 * 36 = 108, from 335.97 to 443.97.
  EXPECT_TRUE(has(cover, "/DH 15 Tf 72.00 443.97 Td (Sub) Tj"));
  EXPECT_TRUE(has(cover, "72.00 120.00 Td (1 March) Tj"));
  // The date takes the bottom line at 120, and the author moves up 16 to make room.
  EXPECT_TRUE(has(cover, "72.00 136.00 Td (Ann) Tj"));
}

TEST(DossierFront, WrapKeepsAnOverlongWordWholeAndCutHandlesNothingLeft) {
  const std::string word(80, 'M');
  EXPECT_EQ(wrap_words("a " + word + " b", true, 30), (std::vector<std::string>{"a", word, "b"}));
  EXPECT_TRUE(wrap_words(" \t ", false, 15).empty());
  // Not even one letter fits in 5, so the ellipsis is left alone.
  EXPECT_EQ(truncate_to_width("Hello", 5), "…");
  EXPECT_EQ(truncate_to_width("Hello", 500), "Hello");
}

}  // namespace
}  // namespace kavro::pdf
