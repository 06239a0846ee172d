// Page rendering in-process: target sizes, the resolution cap, the JPEG's
// layout and settings, and that the pixels show the page.
#include "pdf/render.h"

#include <gtest/gtest.h>

#include "engine_harness.h"
#include "jpeg_probe.h"
#include "pdf/document.h"
#include "pdf/engine_library.h"
#include "pdf_builder.h"

namespace kavro::pdf {
namespace {

using test::PageSpec;

class RenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(load_engine_library(test::pdfium_dir() + "/libpdfium.so", reason)) << reason;
  }

  static PdfiumDocument open(const std::string& pdf) {
    static const std::string dir = test::make_temp_dir();
    static int serial = 0;
    const std::string path = dir + "/render" + std::to_string(serial++) + ".pdf";
    test::write_file(path, pdf);
    auto doc = open_with_pdfium(path, std::nullopt);
    if (!doc) throw std::runtime_error("open failed: " + ipc::error_wire_text(doc.error()));
    return std::move(*doc);
  }

  static PdfiumDocument page(float width, float height, const std::string& content = "") {
    return open(test::simple_pdf({PageSpec{width, height, 0, content, ""}}));
  }

  // A blank page with the media box written exactly as given.
  static PdfiumDocument page_with_box(const std::string& media_box) {
    return open(test::build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [" + media_box + "] >>"}));
  }
};

// A black square drawn at a known place on a US Letter page.
const char* const kBlackSquare = "0 0 0 rg 100 592 200 200 re f\n";

TEST_F(RenderTest, TargetSizes) {
  struct Case {
    float page_w, page_h;
    std::int32_t width;
    int want_w, want_h;
  };
  const Case cases[] = {
      {612, 792, 1000, 1000, 1294}, {612, 792, 4096, 4096, 5301},    {1000, 125, 0, 16, 2},  // raised to 16
      {1000, 125, -5, 16, 2},       {1000, 125, 100000, 8192, 1024},                         // lowered to 8192
      {100, 13.4f, 16, 16, 2},       // height 2.144 taken down, the width kept as asked
      {792, 612, 2000, 2000, 1545},  // height 1545.45 taken down, the width kept as asked
      {14400, 1, 1000, 1000, 1},     // a sliver keeps one pixel
      {14400, 200, 16, 16, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.page_w) + "x" + std::to_string(c.page_h) + " at " + std::to_string(c.width));
    auto doc = page(c.page_w, c.page_h);
    auto jpeg = render_page_jpeg(doc, 0, c.width);
    ASSERT_TRUE(jpeg.has_value()) << ipc::error_wire_text(jpeg.error());
    const auto layout = test::jpeg_layout(*jpeg);
    EXPECT_EQ(layout.width, c.want_w);
    EXPECT_EQ(layout.height, c.want_h);
  }
}

TEST_F(RenderTest, Refusals) {
  struct Case {
    const char* name;
    float page_w, page_h;
    std::uint16_t index;
    std::int32_t width;
    ErrorCode code;
  };
  const Case cases[] = {
      {"letter at 8192 is 8192 x 10601", 612, 792, 0, 8192, ErrorCode::too_large},
      {"largest square page at 8192", 14400, 14400, 0, 8192, ErrorCode::too_large},
      {"index equal to the page count", 612, 792, 1, 1000, ErrorCode::corrupted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = page(c.page_w, c.page_h);
    auto jpeg = render_page_jpeg(doc, c.index, c.width);
    ASSERT_FALSE(jpeg.has_value());
    EXPECT_EQ(jpeg.error().code, c.code);
    if (c.code == ErrorCode::too_large) {
      EXPECT_EQ(jpeg.error().detail, "résolution de rendu");
    }
  }
  struct BoxCase {
    const char* media_box;
    bool renders;
  };
  const BoxCase sides[] = {
      {"0 0 14400 100", true},
      {"0 0 14400.01 100", false},
      {"0 0 100 14400.01", false},
  };
  for (const auto& c : sides) {
    SCOPED_TRACE(c.media_box);
    auto doc = page_with_box(c.media_box);
    auto jpeg = render_page_jpeg(doc, 0, 100);
    EXPECT_EQ(jpeg.has_value(), c.renders);
    if (!jpeg) {
      EXPECT_EQ(jpeg.error().code, ErrorCode::corrupted);
    }
  }
}

TEST_F(RenderTest, JpegIsBaselineJfifQuality88WithoutSubsampling) {
  auto doc = page(612, 792, kBlackSquare);
  auto jpeg = render_page_jpeg(doc, 0, 1000);
  ASSERT_TRUE(jpeg.has_value());
  const auto layout = test::jpeg_layout(*jpeg);
  EXPECT_TRUE(layout.soi);
  EXPECT_TRUE(layout.eoi);
  EXPECT_TRUE(layout.jfif);
  EXPECT_EQ(layout.density_unit, 0);
  EXPECT_EQ(layout.x_density, 1);
  EXPECT_EQ(layout.y_density, 1);
  EXPECT_EQ(layout.frames, 1);
  EXPECT_EQ(layout.sof, 0xC0);
  EXPECT_EQ(layout.precision, 8);
  EXPECT_EQ(layout.sampling, (std::vector<int>{0x11, 0x11, 0x11}));

  // The standard tables in natural order, scaled to 24 percent.
  const int luminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                             14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                             18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                             49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
  const int chrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
                               99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                               99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
  const auto decoded = test::decode_jpeg(*jpeg);
  ASSERT_TRUE(decoded.has_value());
  for (std::size_t k = 0; k < 64; ++k) {
    EXPECT_EQ(decoded->quant[0][k], std::max(1, (luminance[k] * 24 + 50) / 100)) << k;
    EXPECT_EQ(decoded->quant[1][k], std::max(1, (chrominance[k] * 24 + 50) / 100)) << k;
  }
}

TEST_F(RenderTest, PixelsShowThePageOnWhite) {
  auto doc = page(612, 792, kBlackSquare);
  auto jpeg = render_page_jpeg(doc, 0, 612);  // one pixel per point
  ASSERT_TRUE(jpeg.has_value());
  const auto image = test::decode_jpeg(*jpeg);
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->width, 612);
  ASSERT_EQ(image->height, 792);
  // The square spans x 100..300 and, from the top, y 0..200.
  for (int channel : image->at(200, 100)) EXPECT_LT(channel, 30);
  for (int channel : image->at(500, 100)) EXPECT_GT(channel, 225);
  for (int channel : image->at(200, 400)) EXPECT_GT(channel, 225);
}

TEST_F(RenderTest, JpegMatchesTheRenderedPixelsAllTheWayDown) {
  // Grey bands of changing darkness from the top to the bottom, so that any
  // part of the image coded out of place shows.
  std::string content;
  for (int band = 0; band < 40; ++band) {
    const double grey = (band * 37 % 40) / 40.0;
    char line[96];
    std::snprintf(line, sizeof line, "%.3f g 0 %d 612 19.8 re f\n", grey, band * 198 / 10);
    content += line;
  }
  content += kBlackSquare;
  auto doc = page(612, 792, content);
  for (std::int32_t width : {100, 1000, 2000}) {
    SCOPED_TRACE(width);
    auto jpeg = render_page_jpeg(doc, 0, width);
    auto bitmap = render_page_bitmap(doc, 0, width, 1e6f);
    ASSERT_TRUE(jpeg.has_value() && bitmap.has_value());
    const auto image = test::decode_jpeg(*jpeg);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->warnings, 0);
    ASSERT_EQ(static_cast<std::uint32_t>(image->width), bitmap->width);
    ASSERT_EQ(static_cast<std::uint32_t>(image->height), bitmap->height);
    // Per row of 8 pixels: lossy coding moves the mean by far less than a band step.
    for (std::uint32_t y = 0; y < bitmap->height; y += 8) {
      long jpeg_sum = 0, bitmap_sum = 0;
      for (std::uint32_t x = 0; x < bitmap->width; ++x) {
        jpeg_sum += image->at(static_cast<int>(x), static_cast<int>(y))[1];
        bitmap_sum += bitmap->pixels[(std::size_t{y} * bitmap->width + x) * 3 + 1];
      }
      ASSERT_NEAR(static_cast<double>(jpeg_sum) / bitmap->width, static_cast<double>(bitmap_sum) / bitmap->width, 2.0)
          << "row " << y;
    }
  }
}

TEST_F(RenderTest, PageRotationIsApplied) {
  auto doc = open(test::simple_pdf({PageSpec{612, 792, 90, kBlackSquare, ""}}));
  auto jpeg = render_page_jpeg(doc, 0, 792);
  ASSERT_TRUE(jpeg.has_value());
  const auto image = test::decode_jpeg(*jpeg);
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->width, 792);
  ASSERT_EQ(image->height, 612);
  // Turned a quarter clockwise, the top-left square lands at the top right.
  for (int channel : image->at(692, 200)) EXPECT_LT(channel, 30);
  for (int channel : image->at(100, 200)) EXPECT_GT(channel, 225);
}

TEST_F(RenderTest, FormFieldsAreDrawn) {
  // A text field whose appearance is a filled black box; the page itself is blank.
  const std::string appearance = "0 0 0 rg 0 0 200 100 re f";
  auto doc = open(test::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (box) /Rect [100 592 300 692] /P 3 0 R "
      "/F 4 /AP << /N 5 0 R >> >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Length " + std::to_string(appearance.size()) +
          " >>\nstream\n" + appearance + "\nendstream",
  }));
  ASSERT_NE(doc.form(), nullptr);
  auto jpeg = render_page_jpeg(doc, 0, 612);
  ASSERT_TRUE(jpeg.has_value());
  const auto image = test::decode_jpeg(*jpeg);
  ASSERT_TRUE(image.has_value());
  for (int channel : image->at(200, 150)) EXPECT_LT(channel, 30);
  for (int channel : image->at(200, 400)) EXPECT_GT(channel, 225);
}

TEST_F(RenderTest, BitmapAtResolution) {
  auto doc = page(612, 792, kBlackSquare);
  struct Case {
    std::int32_t max_width;
    float dpi;
    std::uint32_t want_w, want_h;
  };
  const Case cases[] = {
      {3600, 72, 612, 792},
      {1200, 300, 1200, 1553},  // 2550 wanted, capped
      {4, 72, 16, 21},          // a cap below 16 still gives 16
      {3600, 0, 16, 21},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.max_width) + " at " + std::to_string(c.dpi));
    auto bitmap = render_page_bitmap(doc, 0, c.max_width, c.dpi);
    ASSERT_TRUE(bitmap.has_value()) << ipc::error_wire_text(bitmap.error());
    EXPECT_EQ(bitmap->width, c.want_w);
    EXPECT_EQ(bitmap->height, c.want_h);
    EXPECT_EQ(bitmap->pixels.size(), std::size_t{c.want_w} * c.want_h * 3);
    EXPECT_FLOAT_EQ(bitmap->scale, static_cast<float>(c.want_w) / 612.0f);
  }
  auto bitmap = render_page_bitmap(doc, 0, 3600, 72);
  ASSERT_TRUE(bitmap.has_value());
  const auto pixel = [&](std::size_t x, std::size_t y) {
    const std::uint8_t* p = bitmap->pixels.data() + (y * bitmap->width + x) * 3;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(pixel(200, 100), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(pixel(500, 100), (std::array<int, 3>{255, 255, 255}));

  EXPECT_EQ(render_page_bitmap(doc, 1, 3600, 72).error().code, ErrorCode::corrupted);
  auto huge = render_page_bitmap(doc, 0, 100000, 2000);
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().code, ErrorCode::too_large);
}

TEST_F(RenderTest, DocumentStaysUsableAfterErrors) {
  auto doc = page(612, 792, kBlackSquare);
  EXPECT_FALSE(render_page_jpeg(doc, 0, 8192).has_value());
  EXPECT_FALSE(render_page_jpeg(doc, 7, 100).has_value());
  auto jpeg = render_page_jpeg(doc, 0, 100);
  ASSERT_TRUE(jpeg.has_value());
  EXPECT_EQ(test::jpeg_layout(*jpeg).width, 100);
}

}  // namespace
}  // namespace kavro::pdf
