// Line breaking and box wrapping in the standard fonts, whose widths are
// known: a table of paragraphs with the lines they must give.
#include "convert/flow/line_break.h"

#include <gtest/gtest.h>

#include "convert/flow/ideographic_breaks.h"
#include "convert/flow/run_fonts.h"
#include "convert/flow/text_box.h"
#include "fonts/winansi.h"

namespace kavro::convert {
namespace {

TextRun helvetica(std::string text, float size = 10) {
  TextRun run;
  run.text = std::move(text);
  run.size = size;
  return run;
}

ParagraphBlock paragraph(std::vector<TextRun> runs) {
  ParagraphBlock block;
  block.runs = std::move(runs);
  return block;
}

float width_of(std::string_view text) { return fonts::text_width(text, fonts::kFamilyHelvetica, false, false, 10); }

// Each line's words joined by "|", lines by " / ".
std::string lines_of(const std::vector<LaidOutLine>& lines) {
  std::string out;
  for (const LaidOutLine& line : lines) {
    if (!out.empty()) out += " / ";
    for (std::size_t i = 0; i < line.words.size(); ++i) out += (i ? "|" : "") + line.words[i].text;
  }
  return out;
}

TEST(LineBreaking, TableOfParagraphs) {
  struct Case {
    std::string text;
    float width;
    const char* lines;
  } cases[] = {
      {"a b", 100, "a|b"},
      {"one two three four", width_of("one two"), "one|two / three / four"},
      {"one two three four", width_of("one two") - 1, "one / two / three / four"},
      {"  lead", 100, "lead"},
      {"a\n\nb", 100, "a /  / b"},
      {"ends with a break\n", 200, "ends|with|a|break"},
      {"abcdef x", width_of("abcd"), "abcd / ef|x"},
      {"go abcdef", width_of("abcd"), "go / abcd / ef"},
      // A word at most a tenth wider than the line stays whole.
      {"abcdefghij x", width_of("abcdefghi"), "abcdefghij / x"},
      {"no\xC2\xA0"
       "break here",
       width_of("no break"),
       "no\xC2\xA0"
       "break / here"},
      {"", 100, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines_of(break_paragraph_lines(paragraph({helvetica(c.text)}), nullptr, c.width, 36)), c.lines) << c.text;
  }
}

// A word whose letters lie in several runs breaks only where the text
// does: at its spaces, never where its runs meet.
TEST(LineBreaking, WordsSplitOverRunsStayWhole) {
  struct Case {
    std::vector<std::string> runs;
    float width;
    const char* lines;
  } cases[] = {
      {{"a paragra", "ph"}, width_of("a paragra"), "a / paragra|ph"},
      {{"a paragra", "ph"}, width_of("a paragraph"), "a|paragra|ph"},
      {{"one two", " three"}, width_of("one two"), "one|two / three"},
      {{"x p", "a", "r", "t"}, width_of("x pa"), "x / p|a|r|t"},
      {{"cited", "1", " more"}, width_of("cited1"), "cited|1 / more"},
      // Too long for any line: broken at the margin all the same.
      {{"x abcd", "efgh"}, width_of("abcd"), "x / abcd / efgh"},
  };
  for (const Case& c : cases) {
    std::vector<TextRun> runs;
    for (const std::string& text : c.runs) runs.push_back(helvetica(text));
    const auto lines = break_paragraph_lines(paragraph(runs), nullptr, c.width, 36);
    EXPECT_EQ(lines_of(lines), c.lines) << c.runs.front();
    // The pieces of a word sit side by side, no space flagged between them.
    for (const LaidOutLine& line : lines) {
      for (std::size_t i = 1; i < line.words.size(); ++i) {
        if (line.words[i].space_before) continue;
        EXPECT_NEAR(line.words[i].x, line.words[i - 1].x + line.words[i - 1].width, 0.01) << c.lines;
      }
    }
  }
}

// A word wider than the line starts a line of its own and fills each line
// to the margin; an accent stays with its letter, and a line narrower than a
// letter still takes one.
TEST(LineBreaking, WordsWiderThanTheLineBreakAtTheMargin) {
  struct Case {
    std::string word;
    float width;
  } cases[] = {
      {"https://example.org/a/very/long/address/that/runs/on/and/on/index.html", 60},
      {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", width_of("eee") + 0.1F},
      {"wide", 1},
  };
  for (const Case& c : cases) {
    const auto lines = break_paragraph_lines(paragraph({helvetica("x " + c.word)}), nullptr, c.width, 36);
    ASSERT_GE(lines.size(), 3U) << c.word;
    EXPECT_EQ(lines[0].words.size(), 1U) << c.word;
    std::string joined;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      ASSERT_EQ(lines[i].words.size(), 1U) << c.word;
      const PlacedWord& piece = lines[i].words[0];
      joined += piece.text;
      EXPECT_NE(piece.text.front(), '\xCC') << c.word;
      if (c.width > 1) {
        EXPECT_LE(piece.x + piece.width, c.width + 0.01F) << piece.text;
      }
    }
    EXPECT_EQ(joined, c.word);
  }
  // Hostile: a word of 400,000 letters on a narrow line is cut in time.
  const auto long_word = break_paragraph_lines(paragraph({helvetica(std::string(400'000, 'm'))}), nullptr, 80, 36);
  EXPECT_GT(long_word.size(), 40'000U);
}

TEST(LineBreaking, PositionsSpacesAndHeights) {
  const auto lines = break_paragraph_lines(paragraph({helvetica("a b")}), nullptr, 100, 36);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].words.size(), 2u);
  EXPECT_FLOAT_EQ(lines[0].words[1].x, width_of("a") + width_of(" "));
  EXPECT_TRUE(lines[0].words[1].space_before);
  EXPECT_FLOAT_EQ(lines[0].height, 11.5f);
  EXPECT_TRUE(lines[0].last);

  // Leading spaces count on the first line and after a line break; spaces
  // before a wrapped word do not.
  const auto lead = break_paragraph_lines(paragraph({helvetica("  x\n    y")}), nullptr, 100, 36);
  ASSERT_EQ(lead.size(), 2u);
  EXPECT_FLOAT_EQ(lead[0].words[0].x, 2 * width_of(" "));
  EXPECT_FLOAT_EQ(lead[1].words[0].x, 4 * width_of(" "));
  EXPECT_FALSE(lead[1].words[0].space_before);
  const auto wrapped = break_paragraph_lines(paragraph({helvetica("aaaa  bbbb")}), nullptr, width_of("aaaa "), 36);
  ASSERT_EQ(wrapped.size(), 2u);
  EXPECT_EQ(wrapped[1].words[0].x, 0);
  EXPECT_FALSE(wrapped[1].words[0].space_before);

  // An overflow of 0.01 or less stays on the line.
  const float two = width_of("ab cd");
  EXPECT_EQ(break_paragraph_lines(paragraph({helvetica("ab cd")}), nullptr, two - 0.009f, 36).size(), 1u);
  EXPECT_EQ(break_paragraph_lines(paragraph({helvetica("ab cd")}), nullptr, two - 0.02f, 36).size(), 2u);

  // A middle empty line takes the height of its break's run.
  ParagraphBlock mixed = paragraph({helvetica("a\n"), helvetica("\n", 20), helvetica("b")});
  const auto three = break_paragraph_lines(mixed, nullptr, 100, 36);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_FLOAT_EQ(three[1].height, 23.0f);
  EXPECT_TRUE(three[0].ended_by_break);
}

TEST(LineBreaking, TabStops) {
  ParagraphBlock right = paragraph({helvetica("\tword")});
  right.tab_stops.push_back(TabStop{-1, 300, 2});
  auto lines = break_paragraph_lines(right, nullptr, 400, 36);
  EXPECT_FLOAT_EQ(lines[0].words[0].x + lines[0].words[0].width, 300);

  ParagraphBlock decimal = paragraph({helvetica("\t12.50")});
  decimal.tab_stops.push_back(TabStop{-1, 300, 3});
  lines = break_paragraph_lines(decimal, nullptr, 400, 36);
  // The separator is found by bytes: "." is 2/5 into the word.
  EXPECT_NEAR(lines[0].words[0].x + 0.4f * lines[0].words[0].width, 300, 0.01f);

  ParagraphBlock leader = paragraph({helvetica("ab\tc")});
  leader.tab_stops.push_back(TabStop{'.', 200, 0});
  lines = break_paragraph_lines(leader, nullptr, 400, 36);
  ASSERT_EQ(lines[0].leaders.size(), 1u);
  EXPECT_FLOAT_EQ(lines[0].leaders[0].start, width_of("ab"));
  EXPECT_FLOAT_EQ(lines[0].leaders[0].end, 200);
  EXPECT_FLOAT_EQ(lines[0].words[1].x, 200);

  // Default grid, and a left tab past the line's end starts a new line.
  lines = break_paragraph_lines(paragraph({helvetica("a\tb")}), nullptr, 400, 36);
  EXPECT_FLOAT_EQ(lines[0].words[1].x, 36);
  lines = break_paragraph_lines(paragraph({helvetica("a\tb")}), nullptr, 20, 36);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].words[0].x, 0);

  // A label with a tab suffix that fits the hanging indent starts the text at the indent.
  ParagraphBlock numbered = paragraph({helvetica("item")});
  numbered.left_indent = 36;
  numbered.first_line_indent = -18;
  numbered.label = helvetica("1.");
  lines = break_paragraph_lines(numbered, nullptr, 400, 36);
  EXPECT_EQ(lines[0].words[0].x, 0);
}

TEST(LineBreaking, FloatsNarrowTheLines) {
  FloatContext floats{700, 12, 0, 400, {{-1, 200, 710, 600}}};
  auto lines = break_paragraph_lines(paragraph({helvetica("a b c")}), &floats, 400, 36);
  EXPECT_FLOAT_EQ(lines[0].offset, 200);
  EXPECT_FLOAT_EQ(lines[0].segment_width, 200);
  // A gap narrower than 24 points is no segment: the line runs across.
  EXPECT_FALSE(free_line_segments({{-1, 390, 710, 600}}, 0, 400, 700, 688));
}

TEST(BoxWrapping, GluedRunsBreaksAndIndent) {
  EXPECT_EQ(wrap_text_box({}, 100, 0).size(), 1u);
  EXPECT_EQ(wrap_text_box({}, 100, 0)[0].height, 13);

  auto lines = wrap_text_box({helvetica("wo"), helvetica("rd next")}, 500, 0);
  ASSERT_EQ(lines[0].pieces.size(), 3u);
  EXPECT_FALSE(lines[0].pieces[1].space_before);
  EXPECT_FLOAT_EQ(lines[0].pieces[1].x, width_of("wo"));
  EXPECT_TRUE(lines[0].pieces[2].space_before);

  lines = wrap_text_box({helvetica("one\n\ntwo")}, 500, 0);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].last && lines[1].last && lines[2].last);
  EXPECT_TRUE(lines[1].pieces.empty());
  EXPECT_FLOAT_EQ(lines[1].height, 11.5f);

  lines = wrap_text_box({helvetica("x")}, 100, 200);
  EXPECT_FLOAT_EQ(lines[0].pieces[0].x, 80);

  lines = wrap_text_box({helvetica("a\nb"), helvetica("c")}, 500, 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].pieces[1].space_before);
  EXPECT_EQ(wrap_text_box({helvetica("a\xC2\xA0"
                                     "b")},
                          500, 0)[0]
                .pieces.size(),
            1u);
}

// A word wider than the box starts a line of its own and is cut where each
// line ends, as spreadsheets and slides show it; a word whose runs meet
// inside it moves to the next line whole, and a line never starts with
// closing punctuation set in a run of its own.
TEST(BoxWrapping, LongWordsAreCutAndGluedWordsStayWhole) {
  const std::string word = "Supercalifragilisticexpialidocious";
  const float box = width_of("Supercal") + 0.1F;
  auto lines = wrap_text_box({helvetica("x " + word)}, box, 0);
  ASSERT_GE(lines.size(), 5U);
  EXPECT_EQ(lines[0].pieces.size(), 1U);
  std::string joined;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].pieces.size(), 1U);
    EXPECT_LE(lines[i].width, box);
    joined += lines[i].pieces[0].text;
  }
  EXPECT_EQ(joined, word);
  EXPECT_EQ(lines[1].pieces[0].text, "Supercal");

  const auto texts = [](const BoxLine& line) {
    std::string out;
    for (const BoxPiece& piece : line.pieces) out += (piece.space_before ? " " : "") + piece.text;
    return out;
  };
  lines = wrap_text_box({helvetica("aaa wo"), helvetica("rd x")}, width_of("aaa wo") + 0.1F, 0);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(texts(lines[0]), "aaa");
  EXPECT_EQ(texts(lines[1]), "word x");
  EXPECT_FLOAT_EQ(lines[1].pieces[1].x, width_of("wo"));
  EXPECT_FLOAT_EQ(lines[0].width, width_of("aaa"));

  const TextRun chinese = helvetica("中文字");
  lines = wrap_text_box({chinese, helvetica("，后")}, measure_text("中文字", chinese) + 0.5F, 0);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(texts(lines[0]), "中文");
  EXPECT_EQ(texts(lines[1]), "字，后");
  EXPECT_FLOAT_EQ(lines[1].pieces[0].x, 0);
}

// Chinese and Japanese break between their characters inside a narrow box,
// never before closing punctuation or small kana nor after an opening
// bracket; a Latin word stays whole, and the pieces of one word take no space.
TEST(BoxWrapping, IdeographsBreakBetweenCharacters) {
  const std::string chinese = "中文文本在狭窄的单元格中换行显示。";
  const float box = measure_text("中文文", helvetica(chinese)) + 0.5F;
  const auto lines = wrap_text_box({helvetica(chinese)}, box, 0);
  ASSERT_GT(lines.size(), 3u);
  std::string joined;
  for (const BoxLine& line : lines) {
    EXPECT_LE(line.width, box + 0.01F);
    for (const BoxPiece& piece : line.pieces) {
      EXPECT_FALSE(piece.space_before);
      joined += piece.text;
    }
  }
  EXPECT_EQ(joined, chinese);
  // The full stop stays with the character before it.
  EXPECT_NE(lines.back().pieces.back().text, "。");

  const std::vector<std::pair<const char*, std::vector<std::string>>> pieces = {
      {"東京タワー", {"東", "京", "タ", "ワー"}},
      {"（注）意", {"（注）", "意"}},
      {"ちょっと", {"ちょっ", "と"}},
      {"word", {"word"}},
      {"Excel表格", {"Excel", "表", "格"}},
  };
  for (const auto& [word, expected] : pieces) {
    std::vector<std::string> got;
    for (const std::string_view piece : ideographic_pieces(word)) got.emplace_back(piece);
    EXPECT_EQ(got, expected) << word;
  }
}

TEST(RunFonts, StandardAndReplacementFamilies) {
  TextRun arial = helvetica("abc");
  arial.family = intern_font_family("Arial");
  arial.bold = arial.italic = true;
  EXPECT_TRUE(resolve_run_font(arial.family, true, true).standard);
  EXPECT_EQ(standard_font_number(arial), 4);
  TextRun serif = helvetica("x");
  serif.family = intern_font_family("Liberation Serif");
  serif.font_class = FontClass::serif;
  EXPECT_TRUE(resolve_run_font(serif.family, false, false).standard);
  EXPECT_EQ(standard_font_number(serif), 5);
  EXPECT_FLOAT_EQ(measure_text("abc", helvetica("")), width_of("abc"));
  EXPECT_EQ(measure_text("", helvetica("")), 0);
}

}  // namespace
}  // namespace kavro::convert
