// The Word writer's pieces: paragraph and run markup, the running header and
// footer, and the page layout's reading order, lists and joins.
#include <gtest/gtest.h>

#include <functional>

#include "base/utf8.h"
#include "convert/frompdf/analysis.h"
#include "convert/frompdf/docx_layout.h"
#include "convert/frompdf/docx_markup.h"
#include "convert/frompdf/running_bands.h"
#include "convert/frompdf/writers.h"
#include "engine_harness.h"

namespace kavro::convert::frompdf {
namespace {

using ipc::Block;
using ipc::Span;

Block line(std::string text, float x, float y, float w, float size = 10) {
  Block b;
  b.text = text;
  b.x = x;
  b.y = y;
  b.w = w;
  b.h = size * 1.2f;
  b.size = size;
  b.spans = {{std::move(text), false, false, 0, "Carlito", size}};
  return b;
}

pdf::ConvPage page_of(std::vector<Block> blocks) {
  pdf::ConvPage page;
  page.blocks = std::move(blocks);
  page.width = 595;
  page.height = 842;
  return page;
}

std::vector<const LayoutParagraph*> paragraphs(const PageLayout& layout) {
  std::vector<const LayoutParagraph*> out;
  for (const auto& item : layout.items) {
    if (const auto* p = std::get_if<LayoutParagraph>(&item)) out.push_back(p);
  }
  return out;
}

// The paragraphs point into the layout: it must outlive them.
std::vector<const LayoutParagraph*> paragraphs(PageLayout&&) = delete;

std::string text_of(const LayoutParagraph& p) {
  std::string text;
  for (const auto& run : p.runs) text += run.text;
  return text;
}

TEST(WordMarkup, ParagraphAndRun) {
  const std::vector<Span> runs{{"a\tb", true, false, 0xFF0000, "Ar<i>al", 12}};
  const std::optional<Span> none;
  const std::string p = docx_paragraph({&runs, 3, &none, false, 36, 18, 0, 500, 1.5f, 0, true, false});
  EXPECT_NE(p.find("<w:pageBreakBefore/><w:spacing w:before=\"8000\" w:after=\"0\" w:line=\"360\" "
                   "w:lineRule=\"auto\"/><w:ind w:left=\"720\" w:hanging=\"360\"/><w:jc w:val=\"both\"/>"),
            std::string::npos)
      << p;
  EXPECT_NE(p.find("<w:rFonts w:ascii=\"Ar&lt;i&gt;al\""), std::string::npos);
  EXPECT_NE(p.find("<w:b/><w:color w:val=\"FF0000\"/><w:sz w:val=\"24\"/>"), std::string::npos);
  EXPECT_NE(p.find("<w:tab/></w:r>"), std::string::npos);
  const std::string small = docx_paragraph({&runs, 0, &none, true, 0.8f, 0, 0, 0, 1, 14, false, false});
  EXPECT_EQ(small.find("<w:ind"), std::string::npos);
  const std::string indented = docx_paragraph({&runs, 3, &none, true, 0, 0, 18, 0, 1, 14, false, false});
  EXPECT_NE(indented.find("<w:ind w:left=\"0\" w:firstLine=\"360\"/>"), std::string::npos) << indented;
  EXPECT_NE(small.find("w:line=\"280\" w:lineRule=\"exact\""), std::string::npos);
  EXPECT_NE(docx_run({"x", false, false, 0, "", 0.4f}).find("<w:sz w:val=\"2\"/>"), std::string::npos);
  EXPECT_NE(docx_run({"x", false, false, 0, "", 300}).find("<w:sz w:val=\"400\"/>"), std::string::npos);
}

TEST(RunningBands, PageFieldsAndThreshold) {
  std::vector<pdf::ConvPage> pages;
  for (int p = 1; p <= 5; ++p) {
    std::vector<Block> blocks{line("Body text " + std::to_string(p), 72, 300, 200)};
    blocks.push_back(line("Page " + std::to_string(p) + " of 5", 480, 810, 60));
    blocks.push_back(line("Report 2024", 72, 30, 80));
    if (p <= 2) blocks.push_back(line("Draft", 300, 40, 30));
    pages.push_back(page_of(std::move(blocks)));
  }
  EXPECT_EQ(line_key("Page 3 / 12"), "Page#/#");
  EXPECT_EQ(line_key("1 2 3"), "#");
  const RepeatedBands bands = find_repeated_bands(pages);
  ASSERT_TRUE(bands.header && bands.footer);
  ASSERT_EQ(bands.footer->rows.size(), 1U);
  const RepeatedLine& footer = bands.footer->rows[0][0];
  ASSERT_EQ(footer.fields.size(), 2U);
  EXPECT_TRUE(footer.fields[0].page);
  EXPECT_FALSE(footer.fields[1].page);
  // "2024" is the same on every page but not the page count: plain text.
  EXPECT_TRUE(bands.header->rows[0][0].fields.empty());
  EXPECT_TRUE(bands.removed[0][1] && bands.removed[0][2]);
  EXPECT_FALSE(bands.removed[0][0] || bands.removed[0][3]);  // "Draft" is on two pages of five
  const std::string xml = docx_footer("ftr", bands.footer->rows, 72, 451);
  EXPECT_NE(xml.find("<w:tab w:val=\"right\" w:pos=\"9020\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<w:fldSimple w:instr=\" PAGE \">"), std::string::npos);
  EXPECT_NE(xml.find("<w:fldSimple w:instr=\" NUMPAGES \">"), std::string::npos);
  // One page never has a running header or footer.
  EXPECT_FALSE(find_repeated_bands({pages[0]}).footer);
}

// Only numbers that follow the page numbering become fields; a line whose
// numbers change otherwise stays in the body of every page.
TEST(RunningBands, NumbersThatDoNotFollowThePagesStayInTheBody) {
  struct Case {
    const char* name;
    std::function<std::string(std::size_t)> top, bottom;  // of the page index
    bool header, footer;
    std::int64_t first_page;
  };
  const std::vector<Case> cases{
      {"amounts carried forward",
       [](std::size_t p) {
         return std::vector<std::string>{"1 234,50", "5 678,00", "9 012,75", "10 000,00"}[p];
       },
       [](std::size_t p) { return "Page " + std::to_string(p + 1); }, false, true, 1},
      {"an extract printed from page 40", [](std::size_t) { return std::string("Chapter 3"); },
       [](std::size_t p) { return std::to_string(p + 40); }, true, true, 40},
      {"a chapter number that changes", [](std::size_t p) { return "Chapter " + std::to_string(p * 2 + 1) + " notes"; },
       [](std::size_t p) { return "- " + std::to_string(p + 1) + " -"; }, false, true, 1},
      {"two numberings: the header's wins the tie",
       [](std::size_t p) { return "Part one, page " + std::to_string(p + 7); },
       [](std::size_t p) { return "- " + std::to_string(p + 1) + " -"; }, true, false, 7},
  };
  for (const Case& c : cases) {
    std::vector<pdf::ConvPage> pages;
    for (std::size_t p = 0; p < 4; ++p) {
      pages.push_back(page_of({line("Carried forward " + c.top(p), 72, 30, 200), line("Body", 72, 300, 200),
                               line(c.bottom(p), 280, 810, 40)}));
    }
    const RepeatedBands bands = find_repeated_bands(pages);
    EXPECT_EQ(bands.header.has_value(), c.header) << c.name;
    EXPECT_EQ(bands.footer.has_value(), c.footer) << c.name;
    EXPECT_EQ(bands.first_page_number, c.first_page) << c.name;
    for (std::size_t p = 0; p < pages.size(); ++p) {
      EXPECT_EQ(bands.removed[p][0], c.header) << c.name;
      EXPECT_EQ(bands.removed[p][2], c.footer) << c.name;
    }
  }
}

// The left column's text, then the right one's; a paragraph whose last line
// fills the left column runs on at the top of the right one, unless its
// sentence ended there and the right column starts one of its own.
TEST(WordLayout, TwoColumnsReadColumnByColumn) {
  struct Case {
    const char* left_end;
    const char* right_start;
    std::size_t paragraphs;
  };
  const Case cases[] = {{"left 5 and", "right 0", 2}, {"left 5 ends.", "Right 0", 3}};
  for (const Case& c : cases) {
    std::vector<Block> blocks{line("Title across both columns", 72, 60, 450, 18)};
    for (int i = 0; i < 6; ++i) {
      const float y = 100 + static_cast<float>(i) * 14;
      blocks.push_back(line(i == 5 ? c.left_end : "left " + std::to_string(i), 72, y, 200));
      blocks.push_back(line(i == 0 ? c.right_start : "right " + std::to_string(i), 322, y, 200));
    }
    sort_by_keys(
        blocks, [](const Block& b) { return b.y; }, [](const Block& b) { return b.x; });
    const PageLayout layout = docx_layout(blocks, {}, 595);
    const auto ps = paragraphs(layout);
    ASSERT_EQ(ps.size(), c.paragraphs) << c.left_end;
    EXPECT_EQ(text_of(*ps[0]), "Title across both columns");
    EXPECT_EQ(text_of(*ps[1]).substr(0, 6), "left 0");
    const std::string text = text_of(*ps[1]) + "|" + text_of(*ps.back());
    EXPECT_LT(text.find(c.left_end), text.find(c.right_start)) << text;
    EXPECT_NE(text.find(std::string(c.left_end) + (c.paragraphs == 2 ? " " : "|") + c.right_start), std::string::npos)
        << text;
  }
}

// Notes at the foot of one column, below the end of both, come after the
// right column; lines of a column that runs longer stay in it.
TEST(WordLayout, NotesBelowBothColumnsComeAfterTheRightOne) {
  struct Case {
    const char* name;
    int extra_left;   // lines the left column runs on below the right one
    float note_size;  // 0: no note
    float note_gap;   // from the column's last line to the note
  };
  const Case cases[] = {
      {"a smaller note under the left column", 0, 8, 10},
      {"a note under a left column that runs longer", 2, 8, 10},
      {"a note of body size after a wide gap", 0, 10, 50},
      {"a left column that runs longer", 2, 0, 0},
      {"a line of body size just under the column", 0, 10, 4},
  };
  for (const Case& c : cases) {
    std::vector<Block> blocks;
    float left_end = 0;
    for (int i = 0; i < 8 + c.extra_left; ++i) {
      const float y = 100 + static_cast<float>(i) * 14;
      blocks.push_back(line("left " + std::to_string(i), 72, y, 200));
      if (i < 8) blocks.push_back(line("right " + std::to_string(i), 322, y, 200));
      left_end = y + 12;
    }
    if (c.note_size > 0) blocks.push_back(line("note", 72, left_end + c.note_gap, 120, c.note_size));
    sort_by_keys(
        blocks, [](const Block& b) { return b.y; }, [](const Block& b) { return b.x; });
    const PageLayout layout = docx_layout(blocks, {}, 595);
    std::string order;
    for (const auto* p : paragraphs(layout)) order += text_of(*p) + "|";
    const std::size_t last_left = order.find("left " + std::to_string(7 + c.extra_left));
    const std::size_t right = order.find("right 0");
    ASSERT_NE(right, std::string::npos) << c.name << ": " << order;
    EXPECT_LT(last_left, right) << c.name << ": " << order;
    if (c.note_size > 0) {
      const bool after_right = c.note_size < 10 || c.note_gap > 36;
      EXPECT_EQ(order.find("note") > order.find("right 7"), after_right) << c.name << ": " << order;
    }
  }
}

// Right-to-left lines set close under a table, each of two pieces (a
// sentence and a figure) reaching across its columns, stay out of it. A
// column whose text would wrap in its cell widens where the page leaves room
// to its right; where it does not, that row is not held to its height.
TEST(WordLayout, LinesAcrossATablesColumnsStayOutOfIt) {
  struct Case {
    float page_width;
    bool widened;
  };
  for (const Case& c : {Case{595, true}, Case{520, false}}) {
    std::vector<Block> blocks;
    const char* labels[] = {"Alpha", "Beta", "A label far too long for its cell"};
    for (int r = 0; r < 3; ++r) {
      const float y = 100 + static_cast<float>(r) * 14;
      blocks.push_back(line(labels[r], 72, y, r == 2 ? 300 : 40));
      blocks.push_back(line(std::to_string(r + 1) + "0,00", 400, y, 40));
    }
    for (int r = 0; r < 2; ++r) {
      const float y = 150 + static_cast<float>(r) * 14;
      blocks.push_back(
          line("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D " + std::to_string(r), 150, y, 300));
      blocks.push_back(line("(" + std::to_string(r + 1) + ")", 500, y, 15));
    }
    const PageLayout layout = docx_layout(blocks, {}, c.page_width);
    std::vector<const LayoutTable*> tables;
    for (const auto& item : layout.items) {
      if (const auto* t = std::get_if<LayoutTable>(&item)) tables.push_back(t);
    }
    ASSERT_FALSE(tables.empty()) << c.page_width;
    const LayoutTable& table = *tables.front();
    ASSERT_EQ(table.cells.size(), 3U) << c.page_width;
    EXPECT_EQ(table.exact, (std::vector<bool>{true, true, c.widened})) << c.page_width;
    EXPECT_EQ(table.widths[0] >= 1.1f * 300 + 6, c.widened) << table.widths[0];
  }
}

TEST(WordLayout, ListsHyphensAndTables) {
  std::vector<Block> blocks{line("1. First item of the list", 72, 100, 150),
                            line("An exam-", 72, 130, 400),
                            line("ple of joining", 72, 142, 100),
                            line("•", 72, 170, 5),
                            line("bullet text", 90, 170, 60),
                            line("Name", 72, 200, 40),
                            line("Amount", 200, 200, 40),
                            line("Rate", 300, 200, 30),
                            line("Alpha", 72, 214, 40),
                            line("1 234,50", 200, 214, 40),
                            line("15 %", 300, 214, 30)};
  const PageLayout layout = docx_layout(blocks, {}, 595);
  const auto ps = paragraphs(layout);
  ASSERT_EQ(ps.size(), 3U);
  ASSERT_TRUE(ps[0]->label);
  EXPECT_EQ(ps[0]->label->text, "1.");
  EXPECT_EQ(text_of(*ps[0]), "First item of the list");
  EXPECT_FLOAT_EQ(ps[0]->hanging, 18);
  EXPECT_EQ(text_of(*ps[1]), "An example of joining");
  ASSERT_TRUE(ps[2]->label);
  EXPECT_EQ(ps[2]->label->text, "•");
  const auto* table = std::get_if<LayoutTable>(&layout.items.back());
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->cells.size(), 2U);
  ASSERT_EQ(table->widths.size(), 3U);
  EXPECT_EQ(table->cells[1][1][0].text, "1 234,50");
}

// A word broken by a hyphen at a line's end joins whole; a compound keeps
// its hyphen where the break is marked as inside a word (PDFium's U+0002);
// a hyphen of the text before a capital stays, a space after it.
TEST(WordLayout, WordsBrokenAtALineEndJoinWhole) {
  struct Case {
    std::string first, second, joined;
  };
  const Case cases[] = {{"the tempera\x02", "ture rose again", "the temperature rose again"},
                        {"readings by Whitcombe\x02", "Hollis confirmed", "readings by Whitcombe-Hollis confirmed"},
                        {"cases of COVID\x02", "19 fell", "cases of COVID-19 fell"},
                        {"a soft hyphen in mea\u00AD", "surements", "a soft hyphen in measurements"},
                        {"An exam-", "Ple of joining", "An exam- Ple of joining"}};
  for (const Case& c : cases) {
    const PageLayout layout = docx_layout({line(c.first, 72, 130, 400), line(c.second, 72, 142, 100)}, {}, 595);
    const auto ps = paragraphs(layout);
    ASSERT_EQ(ps.size(), 1U) << c.first;
    EXPECT_EQ(text_of(*ps[0]), c.joined);
  }
  // Alone at a paragraph's end, the line's hyphen is shown.
  const PageLayout alone = docx_layout({line("ends with a tempera\x02", 72, 130, 400)}, {}, 595);
  ASSERT_EQ(paragraphs(alone).size(), 1U);
  EXPECT_EQ(text_of(*paragraphs(alone)[0]), "ends with a tempera-");
}

// A paragraph whose last line fills the page's column runs on at the top of
// the next page: one paragraph with the page's turn inside it, before the
// word broken there. A paragraph that starts indented starts anew.
TEST(WordWriter, AParagraphRunsOnOverThePage) {
  const auto column = [](std::vector<std::string> texts, float first_indent) {
    std::vector<Block> blocks;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const float x = i == 0 ? 72 + first_indent : 72;
      blocks.push_back(line(texts[i], x, 100 + 12 * static_cast<float>(i), 451 - (x - 72)));
    }
    return page_of(std::move(blocks));
  };
  struct Case {
    const char* name;
    float indent;
    const char* expected;
  };
  const Case cases[] = {
      {"carried", 0, "through the whole </w:t></w:r><w:r><w:br w:type=\"page\"/></w:r><w:r><w:rPr>"},
      {"new paragraph", 15, "<w:pageBreakBefore/>"},
  };
  for (const Case& c : cases) {
    std::vector<pdf::ConvPage> pages{
        column({"The miller kept a record of the water level", "at the weir through the whole sea\x02"}, 0),
        column({"son, and the pupils of the school", "helped to count the young fish."}, c.indent)};
    const std::string dir = test::make_temp_dir();
    ASSERT_TRUE(pdf_to_docx(pages, dir + "/out.docx"));
    const std::string xml = test::command_output("unzip -p '" + dir + "/out.docx' word/document.xml");
    EXPECT_NE(xml.find(c.expected), std::string::npos) << c.name << "\n" << xml;
    const bool carried = c.indent == 0;
    EXPECT_EQ(xml.find(">season, and the pupils") != std::string::npos, carried) << c.name << "\n" << xml;
    EXPECT_EQ(xml.find("<w:pageBreakBefore/>") != std::string::npos, !carried) << c.name << "\n" << xml;
  }
}

// A Hebrew line as a PDF draws it: its letters from the left, so backwards.
Block drawn_hebrew(const std::string& reading, float x, float y, float w) {
  const std::u32string chars = base::decode_utf8_lossy(reading);
  return line(base::encode_utf8(std::u32string(chars.rbegin(), chars.rend())), x, y, w);
}

// Right-to-left lines are laid out from the right margin: a line set there
// is at its start, one set at the left is at its end, and the lines of a
// paragraph join when they run full from the right.
TEST(WordLayout, RightToLeftLinesReadInOrderFromTheRight) {
  const std::vector<Block> blocks{
      line("An English line across the whole text width of the page", 72, 80, 451),
      drawn_hebrew("שלום עולם", 443, 100, 80),
      drawn_hebrew("סוף השורה", 72, 120, 80),
      drawn_hebrew("שורה ארוכה מאוד שממלאת את כל הרוחב", 72, 140, 451),
      drawn_hebrew("והמשך", 463, 152, 60),
  };
  const PageLayout layout = docx_layout(blocks, {}, 595);
  const auto ps = paragraphs(layout);
  ASSERT_EQ(ps.size(), 4U);
  EXPECT_FALSE(ps[0]->rtl);
  EXPECT_TRUE(ps[1]->rtl && ps[2]->rtl && ps[3]->rtl);
  EXPECT_EQ(text_of(*ps[1]), "שלום עולם");
  EXPECT_EQ(ps[1]->align, 0);
  EXPECT_FLOAT_EQ(ps[1]->indent, 0);
  EXPECT_EQ(ps[2]->align, 2);
  EXPECT_EQ(text_of(*ps[3]), "שורה ארוכה מאוד שממלאת את כל הרוחב והמשך");
  const std::string xml =
      docx_paragraph({&ps[1]->runs, ps[1]->align, &ps[1]->label, false, 0, 0, 0, 0, 1, 0, false, ps[1]->rtl});
  EXPECT_NE(xml.find("<w:pPr><w:bidi/><w:spacing"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/><w:rtl/></w:rPr>"), std::string::npos) << xml;
}

// A left-to-right line whose right-to-left words were drawn as blocks of
// their own (most of its letters right-to-left ones) reads them from the
// right, the line itself from the left where it is set.
TEST(WordLayout, RightToLeftWordsInALeftToRightLineReadInOrder) {
  const std::vector<Block> blocks{
      line("Quarterly note /", 72, 100, 80),
      drawn_hebrew("تقرير ربع سنوي", 156, 100, 70),
      line("/", 230, 100, 4),
      drawn_hebrew("רבעוני", 238, 100, 30),
      drawn_hebrew("מסמך", 272, 100, 24),
      line("An English line that sets the width of the text", 72, 120, 451),
  };
  const PageLayout layout = docx_layout(blocks, {}, 595);
  const auto ps = paragraphs(layout);
  ASSERT_FALSE(ps.empty());
  std::string text = text_of(*ps[0]);
  for (std::size_t at; (at = text.find("  ")) != std::string::npos;) text.erase(at, 1);
  EXPECT_FALSE(ps[0]->rtl);
  EXPECT_TRUE(text.starts_with("Quarterly note / מסמך רבעוני / تقرير ربع سنوي")) << text;
}

TEST(WordLayout, AFirstLineIndentLeavesTheOtherLinesAtTheirEdge) {
  const std::vector<Block> blocks{line("Indented first line of a paragraph that runs on", 102, 100, 418),
                                  line("over a second line that reaches the right edge of it", 72, 112, 448),
                                  line("and a last one.", 72, 124, 100)};
  const auto layout = docx_layout(blocks, {}, 595);
  const auto ps = paragraphs(layout);
  ASSERT_EQ(ps.size(), 1U);
  EXPECT_FLOAT_EQ(ps[0]->indent, 0);
  EXPECT_FLOAT_EQ(ps[0]->first_line, 30);
}

// A document whose first page holds only its number (a running footer) takes
// its side margins from the first page with text, and a line of its own is
// held to the height its spacing was reckoned with, whatever face a reader
// puts in its place.
TEST(WordWriter, MarginsFromTheFirstPageWithTextAndLinesOfTheirOwnHeldToTheirHeight) {
  std::vector<pdf::ConvPage> pages;
  for (int p = 0; p < 3; ++p) {
    pages.push_back(page_of({line(std::to_string(p + 10), 500, 800, 10)}));
    if (p > 0) {
      pages.back().blocks.push_back(line("int main() {", 36, 100, 80));
      pages.back().blocks.push_back(line("return 0;", 48, 113, 60));
      pages.back().blocks.push_back(line("A sentence that reaches the right edge of the text.", 36, 140, 523));
    }
  }
  const std::string dir = test::make_temp_dir();
  ASSERT_TRUE(pdf_to_docx(pages, dir + "/out.docx"));
  const std::string xml = test::command_output("unzip -p '" + dir + "/out.docx' word/document.xml");
  EXPECT_NE(xml.find("w:right=\"720\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("w:left=\"720\" w:header"), std::string::npos) << xml;
  EXPECT_NE(xml.find("w:line=\"244\" w:lineRule=\"exact\"/><w:ind w:left=\"240\"/>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("lineRule=\"auto\""), std::string::npos) << xml;
}

}  // namespace
}  // namespace kavro::convert::frompdf
