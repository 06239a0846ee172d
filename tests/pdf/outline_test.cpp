// Bookmarks read from the file: reading order, limits, cycles, destinations.
#include "pdf/outline.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine_harness.h"
#include "pdf_builder.h"

namespace kavro::pdf {
namespace {

using test::make_temp_dir;
using test::write_file;

// Pages take objects 3 to 8, which puts the first entry of items at 9. The tests write such
// numbers out, so another count here would make their references point at the wrong objects.
constexpr int kPages = 6;

// Catalog 1 (with `catalog` entries), tree 2, pages 3..8, then `items` from 9.
std::string outline_pdf(const std::string& catalog, const std::vector<std::string>& items) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R " + catalog + " >>"};
  std::string kids;
  for (int i = 0; i < kPages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>");
  for (int i = 0; i < kPages; ++i) objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  objects.insert(objects.end(), items.begin(), items.end());
  return test::build_pdf(objects);
}

std::vector<ipc::OutlineItem> outline(const std::string& catalog, const std::vector<std::string>& items) {
  static int serial = 0;
  const std::string path = make_temp_dir() + "/outline" + std::to_string(serial++) + ".pdf";
  write_file(path, outline_pdf(catalog, items));
  auto result = read_outline(path);
  // The exception fails the calling test, which lets this helper return a plain vector.
  if (!result) throw std::runtime_error("read_outline failed");
  return *result;
}

using Item = ipc::OutlineItem;

TEST(Outline, ReadingOrderAndCycles) {
  // 9 Outlines; 10 A (children 13, 14), 11 B, 12 C whose Next is A again;
  // 13 A1 whose First is itself, 14 A2.
  const auto items = outline("/Outlines 9 0 R", {
                                                    "<< /First 10 0 R >>",
                                                    "<< /Title (A) /First 13 0 R /Next 11 0 R >>",
                                                    "<< /Title (B) /Next 12 0 R >>",
                                                    "<< /Title (C) /Next 10 0 R >>",
                                                    "<< /Title (A1) /First 13 0 R /Next 14 0 R >>",
                                                    "<< /Title (A2) /Next 99 0 R >>",
                                                });
  // Children come before the next sibling. From A the walk goes down to A1, whose /First is A1
  // itself and is skipped as already seen, then to A2, whose /Next does not exist and ends that
  // level. B and C follow, and C's /Next stops the walk because A was listed before.
  EXPECT_EQ(items, (std::vector<Item>{{0, "A", {}}, {1, "A1", {}}, {1, "A2", {}}, {0, "B", {}}, {0, "C", {}}}));

  EXPECT_TRUE(outline("", {}).empty());
  // An item written inline and not as a reference is not listed, and a /First that leads to an
  // array ends the walk. Both give an empty list, not an error.
  EXPECT_TRUE(outline("/Outlines << /First << /Title (inline) >> >>", {}).empty());
  EXPECT_TRUE(outline("/Outlines 9 0 R", {"<< /First 10 0 R >>", "[ /NotADictionary ]"}).empty());
}

TEST(Outline, Titles) {
  const auto items =
      outline("/Outlines 9 0 R", {"<< /First 10 0 R >>", "<< /Title (" + std::string(400, 'x') + ") /Next 11 0 R >>",
                                  "<< /Title (  spaced  ) /Next 12 0 R >>", "<< /Title (line\\nbreak) /Next 13 0 R >>",
                                  "<< /Next 14 0 R >>", "<< /Title <FEFF00C90074> /Next 15 0 R >>",
                                  "<< /Title 16 0 R /Next 17 0 R >>", "(indirect)", "<< /Title /AName >>"});
  // Object 16 is the title string of item 15 and no item itself, so objects 10 to 17 give seven
  // items.
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[0].title, std::string(300, 'x'));
  EXPECT_EQ(items[1].title, "spaced");
  // The doubled backslash writes a PDF escape into the file, which reads as a line feed. That
  // control character is removed without leaving a space.
  EXPECT_EQ(items[2].title, "linebreak");
  EXPECT_EQ(items[3].title, "");
  EXPECT_EQ(items[4].title, "\xC3\x89t");
  // pdf_text_to_string does not follow references, so the outline reader has to resolve /Title
  // before decoding it.
  EXPECT_EQ(items[5].title, "indirect");
  EXPECT_EQ(items[6].title, "AName");
}

TEST(Outline, Destinations) {
  // Pages are objects 3..8. Items from 10; named destinations in 30.. .
  std::vector<std::string> objects = {"<< /First 10 0 R >>"};
  // The expected value is a page index from 0: object 5 is page 5 - 3 = 2, while a plain integer
  // is the index itself, valid from 0 to 5. A /Dest that fails is final, so the /A beside
  // (missing) is not tried. chain4 reaches its array after four lookups and resolves; chain5 would
  // need six and gives no page. The action type is case-sensitive, so /goto is ignored.
  const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> cases = {
      {"/Dest [5 0 R /XYZ 0 0 0]", 2},
      {"/Dest [5 /Fit]", 5},
      {"/Dest [6 /Fit]", std::nullopt},
      {"/Dest [-1 /Fit]", std::nullopt},
      {"/Dest [1 0 R /Fit]", std::nullopt},  // the catalog is not a page
      {"/Dest []", std::nullopt},
      {"/Dest (tree)", 1},
      {"/Dest /dict", 3},
      {"/Dest (both)", 4},  // the name tree wins over Dests
      {"/Dest (chain4)", 0},
      {"/Dest (chain5)", std::nullopt},
      {"/Dest (missing)", std::nullopt},
      {"/Dest (missing) /A << /S /GoTo /D [4 0 R /Fit] >>", std::nullopt},
      {"/A << /S /GoTo /D [4 0 R /Fit] >>", 1},
      {"/A << /S /GoTo /D (tree) >>", 1},
      {"/A << /S /URI /URI (https://example.org) /D [4 0 R] >>", std::nullopt},
      {"/A << /S /goto /D [4 0 R /Fit] >>", std::nullopt},
      {"/Dest 40 0 R", 5},
      {"/Dest << /D [6 0 R /Fit] >>", 3},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string next = i + 1 < cases.size() ? " /Next " + std::to_string(11 + i) + " 0 R" : "";
    // Case i becomes object 10 + i and links to 11 + i. The 19 cases end at object 28; more than
    // 20 would push the name tree off object 30 and break the fixed references to it.
    objects.push_back("<< /Title (" + std::to_string(i) + ") " + cases[i].first + next + " >>");
  }
  while (objects.size() < 21) objects.push_back("null");  // up to object 29
  // 30 name tree root, 31 its kid, 32 Dests dictionary.
  objects.push_back("<< /Kids [31 0 R 30 0 R] >>");
  // The root just added lists itself as a kid, so the search for (missing) must survive a cycle.
  // The keys here are unsorted and have no /Limits, and the last two pairs have keys that are not
  // strings; the valid names must be found all the same.
  objects.push_back(
      "<< /Names [(tree) [4 0 R /Fit] (both) [7 0 R /Fit] (chain4) (c3) (c3) (c2) (c2) (c1) (c1) [3 0 R /Fit] "
      "(chain5) (d4) (d4) (d3) (d3) (d2) (d2) (d1) (d1) (d0) (d0) [3 0 R] /key (unpaired) [3 0 R] (last)] >>");
  objects.push_back("<< /dict [6 0 R /Fit] /both [3 0 R /Fit] >>");
  while (objects.size() < 31) objects.push_back("null");  // up to object 39
  objects.push_back("[8 0 R /Fit]");
  const auto items = outline("/Outlines 9 0 R /Names << /Dests 30 0 R >> /Dests 32 0 R", objects);
  ASSERT_EQ(items.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(items[i].page, cases[i].second) << cases[i].first;
}

TEST(Outline, LimitsOnDepthAndCount) {
  // 14 nested levels: items 10..23, each the First of the one before.
  std::vector<std::string> deep = {"<< /First 10 0 R >>"};
  for (int i = 0; i < 14; ++i) {
    deep.push_back("<< /Title (L" + std::to_string(i) + ")" +
                   (i < 13 ? " /First " + std::to_string(11 + i) + " 0 R" : "") + " >>");
  }
  const auto nested = outline("/Outlines 9 0 R", deep);
  // Levels 0 to 12 are kept and the fourteenth item, L13, is dropped without an error.
  ASSERT_EQ(nested.size(), 13u);
  EXPECT_EQ(nested.back().level, 12);
  EXPECT_EQ(nested.back().title, "L12");

  std::vector<std::string> many = {"<< /First 10 0 R >>"};
  for (int i = 0; i < 6000; ++i) {
    // The last item links to object 6010, which does not exist, but the walk stops at 5000 items
    // before it gets there.
    many.push_back("<< /Title (" + std::to_string(i) + ") /Next " + std::to_string(11 + i) + " 0 R >>");
  }
  const auto items = outline("/Outlines 9 0 R", many);
  ASSERT_EQ(items.size(), 5000u);
  EXPECT_EQ(items.back().title, "4999");
}

TEST(Outline, RefusedFiles) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/plain.pdf", outline_pdf("", {}));
  ASSERT_EQ(std::system(("qpdf --encrypt 'u' owner 256 -- " + dir + "/plain.pdf " + dir + "/enc.pdf").c_str()), 0);
  EXPECT_EQ(read_outline(dir + "/enc.pdf").error().code, ErrorCode::unsupported);
  // The document has no bookmarks, so an empty list is the sign that the file was opened; a
  // refusal is an error, as in the call without a password.
  EXPECT_TRUE(read_outline(dir + "/enc.pdf", "u")->empty());
  // An empty user password needs none.
  ASSERT_EQ(std::system(("qpdf --encrypt '' owner 256 -- " + dir + "/plain.pdf " + dir + "/open.pdf").c_str()), 0);
  EXPECT_TRUE(read_outline(dir + "/open.pdf")->empty());
  EXPECT_EQ(read_outline(dir + "/none.pdf").error().code, ErrorCode::unsupported);
  EXPECT_TRUE(read_outline(dir + "/plain.pdf")->empty());
}

}  // namespace
}  // namespace kavro::pdf
