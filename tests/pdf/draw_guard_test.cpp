// Pages whose layer-visibility expressions PDFium would walk past a
// drawing's time limit are refused before it draws them, through whichever
// reader the file needs; ordinary expressions and the other pages still draw.
#include "pdf/draw_guard.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine_harness.h"
#include "pdf/document.h"
#include "pdf/engine_library.h"
#include "pdf/render.h"
#include "pdf_builder.h"

namespace kavro::pdf {
namespace {

// Arrays from object 8 on, `levels` of them, each naming the next `fan`
// times; the last names group 7.
std::vector<std::string> chain(int levels, int fan, const std::string& op = "/And") {
  std::vector<std::string> arrays;
  for (int i = 0; i < levels; ++i) {
    const std::string named = std::to_string(i + 1 == levels ? 7 : 9 + i) + " 0 R ";
    std::string array = "[" + op + " ";
    for (int k = 0; k < fan; ++k) array += named;
    arrays.push_back(array + "]");
  }
  return arrays;
}

struct Layout {
  std::string pages = "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>";
  std::string membership = "<< /Type /OCMD /OCGs [7 0 R] /VE 8 0 R >>";
};

// Two pages of one line marked /MC0: on page 2 that names membership 6
// (group 7, expression from object 8), on page 1 nothing.
std::string layered_pdf(const std::vector<std::string>& expression, const Layout& layout = {}) {
  const std::string font = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>";
  const std::string marked = "/OC /MC0 BDC " + test::text_at(20, 100, 12, "Layered words") + " EMC";
  std::vector<std::string> objects{
      "<< /Type /Catalog /Pages 2 0 R >>",
      layout.pages,
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << " + font + " >> /Contents 5 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << " + font +
          " /Properties << /MC0 6 0 R >> >> /Contents 5 0 R >>",
      "<< /Length " + std::to_string(marked.size()) + " >>\nstream\n" + marked + "\nendstream",
      layout.membership,
      "<< /Type /OCG /Name (Layer) >>",
  };
  objects.insert(objects.end(), expression.begin(), expression.end());
  return test::build_pdf(objects);
}

class DrawGuardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(load_engine_library(test::pdfium_dir() + "/libpdfium.so", reason)) << reason;
  }
  std::string dir_ = test::make_temp_dir();
};

TEST_F(DrawGuardTest, RefusesOnlyPagesWhoseExpressionsPdfiumWouldWalkTooLong) {
  struct Case {
    const char* name;
    std::string pdf;
    std::optional<std::string> password;
    bool first_refused, second_refused;
  };
  const std::string bomb = layered_pdf(chain(20, 3));
  std::vector<std::string> flat{"[/Or"};
  for (int i = 0; i < 300; ++i) flat[0] += " 7 0 R";
  flat[0] += "]";
  // qpdf writes the encrypted copy: its objects sit in encrypted object
  // streams, which only the model reads.
  const std::string plain_path = dir_ + "/bomb.pdf", locked_path = dir_ + "/locked.pdf";
  test::write_file(plain_path, bomb);
  ASSERT_EQ(std::system(("qpdf --object-streams=generate --encrypt user owner 256 -- '" + plain_path + "' '" +
                         locked_path + "'")
                            .c_str()),
            0);
  Layout escaped;
  escaped.membership = "<< /Type /OCMD /OCGs [7 0 R] /V#45 8 0 R >>";
  Layout countless;  // a node without a count: no page can be told from another
  countless.pages = "<< /Type /Pages /Kids [9 0 R] /Count 2 >>";
  std::vector<std::string> under_node = chain(20, 3);
  under_node[1] = "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R] >>";  // object 9
  under_node[0] = "[/And 10 0 R 10 0 R 10 0 R]";
  const Case cases[] = {
      {"20 levels of three, on page 2", bomb, std::nullopt, false, true},
      // Only five arrays, but every path counts: (3^7 - 1) / 2 nodes.
      {"6 levels of three", layered_pdf(chain(6, 3)), std::nullopt, false, true},
      {"5 levels of three", layered_pdf(chain(5, 3)), std::nullopt, false, false},
      {"one array naming 300 groups", layered_pdf(flat), std::nullopt, false, false},
      {"an array naming itself twice", layered_pdf({"[/Or 8 0 R 8 0 R]"}), std::nullopt, false, true},
      {"40 levels of one", layered_pdf(chain(40, 1, "/Not")), std::nullopt, false, false},
      {"cross-references two bytes off", test::shifted_xref_entries(bomb, 2), std::nullopt, false, true},
      {"an escaped key", layered_pdf(chain(20, 3), escaped), std::nullopt, false, true},
      {"encrypted object streams", std::string(), "user", false, true},
      {"a page tree node without a count", layered_pdf(under_node, countless), std::nullopt, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = locked_path;
    if (!c.pdf.empty()) {
      path = dir_ + "/case.pdf";
      test::write_file(path, c.pdf);
    }
    auto doc = open_with_pdfium(path, c.password);
    ASSERT_TRUE(doc.has_value());
    for (const std::uint16_t page : {std::uint16_t{1}, std::uint16_t{0}, std::uint16_t{1}}) {
      const bool refused = page == 0 ? c.first_refused : c.second_refused;
      const auto drawn = render_page_jpeg(*doc, page, 100);
      const std::string answer = drawn ? "drawn" : ipc::error_wire_text(drawn.error());
      EXPECT_EQ(answer, refused ? "too_large:draw_time" : "drawn") << page;
    }
  }
}

}  // namespace
}  // namespace kavro::pdf
