// Page decorations through the real engine: page numbers read back as text
// on every page at the displayed bottom centre (pdftotext -bbox), inherited
// resources and a taken resource name kept working, the selection rules, and
// the checks of the request.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_harness.h"
#include "pdf_builder.h"
#include "tool_output.h"

namespace kavro::test {
namespace {

struct DecorSpec {
  std::string kind = "text";
  std::string text = "{n}/{total}";
  std::string pos = "bc";
  std::string size = "0";
  std::string color;
  std::string opacity = "0";
  std::string start = "1";
  bool skip_first = false;
  std::string indices = "[]";
};

std::string decorate_request(const DecorSpec& d, const std::string& out) {
  return "{\"Decorate\":{\"decor\":{\"kind\":" + json_quote(d.kind) + ",\"text\":" + json_quote(d.text) +
         ",\"pos\":" + json_quote(d.pos) + ",\"size\":" + d.size + ",\"color\":" + json_quote(d.color) +
         ",\"opacity\":" + d.opacity + ",\"start\":" + d.start +
         ",\"skip_first\":" + (d.skip_first ? "true" : "false") + "},\"indices\":" + d.indices +
         ",\"out\":" + json_quote(out) + "}}";
}

// Ten A4 pages: the first draws with its own font named FKv, the second is
// turned a quarter, the others take their resources and box from the tree.
std::string ten_pages() {
  auto stream = [](const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 13 0 R] /Count 10"
      " /MediaBox [0 0 595.28 841.89] /Resources << /Font << /F1 3 0 R >> >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Page /Parent 2 0 R /Resources << /Font << /FKv 3 0 R >> >> /Contents 14 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Rotate 90 /Contents 15 0 R >>",
  };
  for (int i = 0; i < 8; ++i) objects.push_back("<< /Type /Page /Parent 2 0 R /Contents 15 0 R >>");
  objects.push_back(stream("BT /FKv 20 Tf 72 700 Td (Original) Tj ET"));
  objects.push_back(stream("BT /F1 20 Tf 72 600 Td (Body) Tj ET"));
  return build_pdf(objects);
}

class EngineDecorate : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = make_temp_dir();
    ten_ = dir + "/ten.pdf";
    write_file(ten_, ten_pages());
    three_ = dir + "/three.pdf";
    write_file(three_, simple_pdf({PageSpec{}, PageSpec{}, PageSpec{}}));
  }

  // Opens `source`, decorates it into a new file and returns the reply.
  std::string decorate(const std::string& source, const DecorSpec& d, const std::string& out) {
    EXPECT_EQ(engine_.request(open_request(source)).rfind("{\"Opened\":", 0), 0u);
    return engine_.request(decorate_request(d, out));
  }

  EngineProcess engine_;
  std::string ten_, three_;
};

TEST_F(EngineDecorate, PageNumbersOnEveryPageAtTheDisplayedBottomCentre) {
  const std::string out = engine_.private_dir() + "/numbered.pdf";
  ASSERT_EQ(decorate(ten_, DecorSpec{}, out), "\"Done\"");
  EXPECT_EQ(engine_.request("\"Info\""), "{\"Err\":\"no_such_doc\"}");  // closed for the reopen
  EXPECT_TRUE(qpdf_check_clean(out));
  const auto pages = words_by_page(out);
  ASSERT_EQ(pages.size(), 10u);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i));
    const Word* number = pages[i].find(std::to_string(i + 1) + "/10");
    ASSERT_NE(number, nullptr);
    // pdftotext gives the unturned size, and places words as displayed.
    const bool turned = i == 1;
    const double width = turned ? pages[i].height : pages[i].width;
    const double height = turned ? pages[i].width : pages[i].height;
    EXPECT_NEAR(number->cx(), width / 2, 1.0);
    EXPECT_GT(number->cy(), height - 45);
    EXPECT_NE(pages[i].find(i == 0 ? "Original" : "Body"), nullptr);
  }
}

TEST_F(EngineDecorate, SelectionNumbersAndWatermark) {
  struct Case {
    DecorSpec decor;
    std::vector<std::string> expected;  // the stamp per page of three, "" for none
  };
  const Case cases[] = {
      {{.text = "N{n}", .indices = "[2,0,2]"}, {"N1", "", "N3"}},
      {{.text = "{n}-{n}", .start = "7", .skip_first = true}, {"", "8-8", "9-9"}},
      {{.text = "{n}/{total}", .start = "0"}, {"0/2", "1/2", "2/2"}},
      {{.text = "A(b)\\", .pos = "tl"}, {"A(b)\\", "A(b)\\", "A(b)\\"}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decor.text);
    const std::string out = engine_.private_dir() + "/sel" + std::to_string(round++) + ".pdf";
    ASSERT_EQ(decorate(three_, c.decor, out), "\"Done\"");
    const auto pages = words_by_page(out);
    ASSERT_EQ(pages.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      std::string text;  // stamped once: nothing else on the page
      for (const Word& word : pages[i].words) text += word.text;
      EXPECT_EQ(text, c.expected[i]) << "page " << i;
    }
  }

  // A watermark runs along the diagonal through the page's centre (pdftotext
  // cuts such a line into pieces, so only its letters are compared).
  const std::string out = engine_.private_dir() + "/watermark.pdf";
  ASSERT_EQ(decorate(three_, {.kind = "watermark", .text = "DRAFT", .pos = "xx", .color = "#ff8000"}, out), "\"Done\"");
  for (const PageWords& page : words_by_page(out)) {
    std::string letters;
    for (const Word& word : page.words) {
      letters += word.text;
      EXPECT_NEAR(word.cx(), page.width / 2, page.width / 4) << word.text;
      EXPECT_NEAR(word.cy(), page.height / 2, page.height / 4) << word.text;
    }
    std::sort(letters.begin(), letters.end());
    EXPECT_EQ(letters, "ADFRT");
  }
}

TEST_F(EngineDecorate, RequestChecks) {
  const std::string unsupported = "{\"Err\":\"unsupported\"}", bad_range = "{\"Err\":\"bad_range\"}", done = "\"Done\"";
  const std::string letters(200, 'a');
  struct Case {
    DecorSpec decor;
    std::string reply;
  };
  const Case cases[] = {
      {{.kind = "Text"}, unsupported},
      {{.text = "   "}, bad_range},
      {{.text = "\t\x01"}, bad_range},
      {{.text = letters + "a"}, bad_range},
      {{.text = letters + "\t"}, done},
      {{.pos = "xx"}, bad_range},
      {{.pos = "cb"}, bad_range},
      {{.kind = "watermark", .pos = "xx"}, done},
      {{.size = "3.9"}, bad_range},
      {{.size = "200.5"}, bad_range},
      {{.size = "4"}, done},
      {{.size = "200"}, done},
      {{.opacity = "1.01"}, bad_range},
      {{.opacity = "1"}, done},
      {{.start = "1000001"}, bad_range},
      {{.start = "1000000"}, done},
      {{.indices = "[3]"}, bad_range},
      {{.indices = "[2]"}, done},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decor.kind + " " + c.decor.text.substr(0, 8) + " pos " + c.decor.pos + " size " + c.decor.size +
                 " opacity " + c.decor.opacity + " start " + c.decor.start + " " + c.decor.indices);
    const std::string out = engine_.private_dir() + "/checked.pdf";
    const std::string listing = "ls -A '" + engine_.private_dir() + "'";
    std::remove(out.c_str());
    const std::string before = tool_output(listing);
    EXPECT_EQ(decorate(three_, c.decor, out), c.reply);
    if (c.reply == done) {
      EXPECT_TRUE(qpdf_check_clean(out));
      EXPECT_EQ(missing_resources(out), "");
    } else {
      EXPECT_EQ(tool_output(listing), before);  // neither the result nor a temporary
    }
  }
}

}  // namespace
}  // namespace kavro::test
