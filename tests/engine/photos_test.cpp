// Photos of paper sheets through the real engine: a page "photographed" by
// the test (perspective, uneven light, a dark table, stored sideways with an
// EXIF orientation) comes back upright, straightened to A4 proportions, in
// the previews and in the PDF that Photos writes; the limits and failures of
// the request leave no file behind.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "engine_harness.h"
#include "jpeg_probe.h"
#include "jpeg_writer.h"
#include "pdf_builder.h"
#include "png_chunks.h"
#include "tool_output.h"

namespace kavro::test {
namespace {

struct Rgb {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  std::uint8_t* at(int x, int y) {
    return &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
  }
};

Rgb filled(int width, int height, std::uint8_t value) {
  return {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 3), value)};
}

// A white A4 sheet with black lines in its top-left quarter, laid on a dark
// table as a hand-held camera sees it: a skewed quadrilateral, light falling
// off to the left, the whole picture stored a quarter turn anticlockwise.
Rgb photographed_sheet() {
  constexpr int kSheetW = 700, kSheetH = 990;
  Rgb upright = filled(900, 1200, 45);
  const double tl[2] = {170, 140}, tr[2] = {730, 185}, br[2] = {765, 1085}, bl[2] = {135, 1035};
  for (int sy = 0; sy < kSheetH * 2; ++sy) {
    for (int sx = 0; sx < kSheetW * 2; ++sx) {
      const double u = sx / (2.0 * kSheetW), v = sy / (2.0 * kSheetH);
      const double x = (1 - u) * (1 - v) * tl[0] + u * (1 - v) * tr[0] + u * v * br[0] + (1 - u) * v * bl[0];
      const double y = (1 - u) * (1 - v) * tl[1] + u * (1 - v) * tr[1] + u * v * br[1] + (1 - u) * v * bl[1];
      // Lines of "text": strokes 7 sheet pixels high every 16.
      const bool ink = u > 0.1 && u < 0.4 && v > 0.08 && v < 0.25 && sy / 2 % 16 < 7;
      const double light = 0.72 + 0.28 * x / 900.0;
      const auto value = static_cast<std::uint8_t>((ink ? 20 : 240) * light);
      std::fill_n(upright.at(static_cast<int>(x), static_cast<int>(y)), 3, value);
    }
  }
  Rgb stored = filled(upright.height, upright.width, 0);
  for (int y = 0; y < upright.height; ++y) {
    for (int x = 0; x < upright.width; ++x) std::copy_n(upright.at(x, y), 3, stored.at(y, upright.width - 1 - x));
  }
  return stored;
}

// A baseline JPEG, with an EXIF block carrying `orientation` when it is set.
std::string write_jpeg(const Rgb& image, int orientation) {
  const auto row_bytes = static_cast<std::size_t>(image.width) * 3;
  return write_jpeg_with(
      image.width, image.height, 3,
      [&](int y) { return image.pixels.data() + static_cast<std::size_t>(y) * row_bytes; },
      [](jpeg_compress_struct& cinfo) { jpeg_set_quality(&cinfo, 90, TRUE); },
      [&](jpeg_compress_struct& cinfo) {
        if (orientation == 0) return;
        // Big-endian TIFF, one IFD with the one orientation entry.
        const unsigned char exif[] = {
            'E', 'x', 'i', 'f',  0,    0, 'M', 'M', 0, 42, 0, 0, 0,
            8,   0,   1,   0x01, 0x12, 0, 3,   0,   0, 0,  1, 0, static_cast<unsigned char>(orientation),
            0,   0,   0,   0,    0,    0};
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif, sizeof exif);
      });
}

// Transparent black, as encoders often store transparency, with an opaque
// black square of `square` pixels in the middle.
std::string write_png_rgba(int width, int height, int square = 0) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width * height * 4), 0);
  for (int y = (height - square) / 2; y < (height + square) / 2; ++y) {
    for (int x = (width - square) / 2; x < (width + square) / 2; ++x) {
      rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4 + 3] = 255;
    }
  }
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
  out.resize(size);
  return out;
}

std::string item(const std::string& path, bool straighten, int rotate) {
  return "{\"path\":" + json_quote(path) + ",\"straighten\":" + (straighten ? "true" : "false") +
         ",\"rotate\":" + std::to_string(rotate) + "}";
}

std::string preview_request(const std::string& item_json, const std::string& mode) {
  return "{\"PhotoPreview\":{\"item\":" + item_json + ",\"mode\":" + json_quote(mode) + "}}";
}

std::string photos_request(const std::vector<std::string>& items, const std::string& mode, bool ocr,
                           const std::string& dest) {
  std::string list;
  for (const auto& one : items) list += (list.empty() ? "" : ",") + one;
  return "{\"Photos\":{\"items\":[" + list + "],\"mode\":" + json_quote(mode) + ",\"ocr\":" + (ocr ? "true" : "false") +
         ",\"dest\":" + json_quote(dest) + "}}";
}

struct Preview {
  int found = -1;
  std::optional<DecodedJpeg> before, after;
};

Preview preview(EngineProcess& engine, const std::string& body) {
  EXPECT_TRUE(engine.send(body));
  const auto reply = engine.read_reply();
  Preview out;
  if (!reply || reply->kind != 1 || reply->payload.size() < 5) {
    ADD_FAILURE() << (reply ? reply->payload : "no reply");
    return out;
  }
  const std::string& bytes = reply->payload;
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < 4; ++i) length |= std::uint32_t{static_cast<unsigned char>(bytes[1 + i])} << (8 * i);
  out.found = bytes[0];
  out.before = decode_jpeg(bytes.substr(5, length));
  out.after = decode_jpeg(bytes.substr(5 + length));
  return out;
}

// The darkest and the mean brightness of the pixels within `r` (a fraction of
// each side) of the point at fractions (fx, fy).
std::pair<int, int> brightness(const DecodedJpeg& image, double fx, double fy, double r = 0.03) {
  int darkest = 255, sum = 0, count = 0;
  for (int y = static_cast<int>((fy - r) * image.height); y <= static_cast<int>((fy + r) * image.height); ++y) {
    for (int x = static_cast<int>((fx - r) * image.width); x <= static_cast<int>((fx + r) * image.width); ++x) {
      const auto p = image.at(std::clamp(x, 0, image.width - 1), std::clamp(y, 0, image.height - 1));
      const int v = (p[0] + p[1] + p[2]) / 3;
      darkest = std::min(darkest, v);
      sum += v;
      ++count;
    }
  }
  return {darkest, sum / count};
}

// The straightened sheet: A4 portrait, the lines top left, paper (not table)
// in all four corners and opposite the lines.
void expect_upright_sheet(const DecodedJpeg& sheet) {
  EXPECT_NEAR(static_cast<double>(sheet.height) / sheet.width, 1.4142857, 0.03);
  EXPECT_LT(brightness(sheet, 0.25, 0.165, 0.05).first, 100) << "lines";
  for (const auto& [fx, fy] : {std::pair{0.03, 0.03}, {0.97, 0.03}, {0.97, 0.97}, {0.03, 0.97}, {0.75, 0.8}}) {
    EXPECT_GT(brightness(sheet, fx, fy).second, 170) << fx << "," << fy;
  }
}

class PhotosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    photo_ = dir_ + "/sheet.jpg";
    write_file(photo_, write_jpeg(photographed_sheet(), 6));
  }
  std::string dir_, photo_;
  EngineProcess engine_;
};

TEST_F(PhotosTest, PreviewStraightensASidewaysTaggedPhotoUpright) {
  const Preview p = preview(engine_, preview_request(item(photo_, true, 0), "color"));
  ASSERT_TRUE(p.before && p.after);
  EXPECT_EQ(p.found, 1);
  // The photo as taken, turned upright by its EXIF tag and fitted in 360.
  EXPECT_EQ(p.before->width, 270);
  EXPECT_EQ(p.before->height, 360);
  expect_upright_sheet(*p.after);

  // Without straightening the table stays and nothing is found; a turn the
  // user asks for comes on top of the EXIF one (450 acts as 90).
  const Preview whole = preview(engine_, preview_request(item(photo_, false, 450), "gray"));
  ASSERT_TRUE(whole.after);
  EXPECT_EQ(whole.found, 0);
  EXPECT_EQ(whole.before->width, 360);
  EXPECT_EQ(whole.before->height, 270);
}

TEST_F(PhotosTest, BuildWritesOneA4PagePerPhotoUpright) {
  const std::string dest = engine_.private_dir() + "/out.pdf";
  const std::string answer = engine_.request(
      photos_request({item(photo_, true, 0), item(photo_, true, 0), item(photo_, false, 90)}, "gray", false, dest));
  ASSERT_EQ(answer, "\"Done\"");
  EXPECT_TRUE(qpdf_check_clean(dest));
  const std::string info = tool_output("pdfinfo -f 1 -l 3 '" + dest + "'");
  EXPECT_TRUE(std::regex_search(info, std::regex(R"(Pages:\s+3\n)"))) << info;
  EXPECT_NE(info.find("Page    1 size:  595.28 x 841.89"), std::string::npos) << info;
  // The third photo, kept whole and turned once more, lies on its side.
  EXPECT_NE(info.find("Page    3 size:  841.89 x 595.28"), std::string::npos) << info;
  const std::string images = tool_output("pdfimages -list '" + dest + "'");
  EXPECT_NE(images.find("gray"), std::string::npos) << images;
  EXPECT_EQ(images.find("rgb"), std::string::npos) << images;

  ASSERT_EQ(std::system(("pdfimages -j -f 1 -l 1 '" + dest + "' '" + dir_ + "/img'").c_str()), 0);
  const auto page = decode_jpeg(read_file(dir_ + "/img-000.jpg"));
  ASSERT_TRUE(page);
  expect_upright_sheet(*page);
}

TEST_F(PhotosTest, PagesAreFittedAndCentredByShape) {
  const std::string wide = dir_ + "/wide.png", square = dir_ + "/square.jpg";
  write_file(wide, write_png_rgba(300, 200));
  write_file(square, write_jpeg(filled(120, 120, 200), 0));
  const std::string dest = engine_.private_dir() + "/shapes.pdf";
  ASSERT_EQ(engine_.request(photos_request({item(wide, false, 0), item(square, false, 0), item(wide, false, 450)},
                                           "color", false, dest)),
            "\"Done\"");
  const std::string content = tool_output("qpdf --qdf --object-streams=disable '" + dest + "' - | grep -a 'cm /Im0'");
  EXPECT_NE(content.find("q 841.89 0 0 561.26 0.00 17.01 cm /Im0 Do Q"), std::string::npos) << content;
  EXPECT_NE(content.find("q 595.28 0 0 595.28 0.00 123.30 cm /Im0 Do Q"), std::string::npos) << content;
  const std::string info = tool_output("pdfinfo -f 1 -l 3 '" + dest + "'");
  EXPECT_NE(info.find("Page    1 size:  841.89 x 595.28"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    3 size:  595.28 x 841.89"), std::string::npos) << info;
  EXPECT_NE(tool_output("pdfimages -list '" + dest + "'").find("rgb"), std::string::npos);
}

// What is transparent is paper, and CMYK photos (plain or as Adobe writes
// them) read as the colours they print.
TEST_F(PhotosTest, TransparentAndCmykPicturesShowTheirColours) {
  const std::string png = dir_ + "/clear.png", plain = dir_ + "/plain.jpg", adobe = dir_ + "/adobe.jpg";
  write_file(png, write_png_rgba(300, 200, 100));
  write_file(plain, cmyk_halves_jpeg(300, 200, false, {0, 0, 0, 255}));
  write_file(adobe, cmyk_halves_jpeg(300, 200, true, {0, 0, 0, 255}));
  const std::string dest = engine_.private_dir() + "/colours.pdf";
  ASSERT_EQ(engine_.request(photos_request({item(png, false, 0), item(plain, false, 0), item(adobe, false, 0)}, "color",
                                           false, dest)),
            "\"Done\"");
  ASSERT_EQ(std::system(("pdfimages -j '" + dest + "' '" + dir_ + "/img'").c_str()), 0);
  struct Spot {
    const char* image;
    double fx, fy;
    bool ink;
  };
  const Spot spots[] = {{"img-000.jpg", 0.1, 0.1, false},  {"img-000.jpg", 0.5, 0.5, true},
                        {"img-001.jpg", 0.25, 0.5, false}, {"img-001.jpg", 0.75, 0.5, true},
                        {"img-002.jpg", 0.25, 0.5, false}, {"img-002.jpg", 0.75, 0.5, true}};
  for (const Spot& spot : spots) {
    const auto image = decode_jpeg(read_file(dir_ + "/" + spot.image));
    ASSERT_TRUE(image) << spot.image;
    const int mean = brightness(*image, spot.fx, spot.fy).second;
    if (spot.ink) {
      EXPECT_LT(mean, 80) << spot.image << " at " << spot.fx;
    } else {
      EXPECT_GT(mean, 200) << spot.image << " at " << spot.fx;
    }
  }
}

TEST_F(PhotosTest, FailuresWriteNothing) {
  const std::string text = dir_ + "/notes.jpg", missing = dir_ + "/missing.jpg";
  const std::string dest = engine_.private_dir() + "/out.pdf";
  write_file(text, "not a picture");
  // 60 bytes whose text chunk claims 2 GiB: refused at the file's end.
  const std::string claims = dir_ + "/claims.png";
  write_file(claims,
             png_start(1, 1, 8, 2) + png_chunk("tEXt", "Comment", 0x7FFFFFFF) + png_finish(std::string("\0\1\2\3", 4)));
  std::vector<std::string> many(101, item(photo_, false, 0));
  struct Case {
    std::vector<std::string> items;
    bool ocr;
    std::string error;
  };
  const std::vector<Case> cases{
      {{}, false, "too_large"},
      {many, false, "too_large"},
      {{item(photo_, true, 0), item(text, true, 0)}, false, "bad_image"},
      {{item(claims, false, 0)}, false, "bad_image"},
      {{item(photo_, true, 0), item(missing, true, 0)}, false, "io"},
      {{item(dir_, true, 0)}, false, "io:not_file"},
  };
  for (const Case& c : cases) {
    const std::string answer = engine_.request(photos_request(c.items, "gray", c.ocr, dest));
    EXPECT_NE(answer.find("\"Err\":\"" + c.error), std::string::npos) << answer;
    EXPECT_FALSE(std::filesystem::exists(dest));
  }
  EXPECT_EQ(dir_entries(engine_.private_dir()), std::set<std::string>{});
  // The destination may not be one of the photos.
  EXPECT_NE(engine_.request(photos_request({item(photo_, true, 0)}, "gray", false, photo_)).find("same_file"),
            std::string::npos);
  EXPECT_NE(engine_.request(preview_request(item(text, true, 0), "gray")).find("bad_image"), std::string::npos);
  EXPECT_NE(engine_.request(preview_request(item(claims, true, 0), "gray")).find("bad_image"), std::string::npos);
}

// A page of text rendered by pdftoppm, taken as the photo.
std::string text_photo(const std::string& dir) {
  const std::string content = text_at(60, 700, 28, "Invoice number 4721") + text_at(60, 640, 28, "Searchable photos");
  write_file(dir + "/text.pdf", simple_pdf({PageSpec{595, 842, 0, content, ""}}));
  tool_output("pdftoppm -r 100 -png -singlefile '" + dir + "/text.pdf' '" + dir + "/text'");
  return dir + "/text.png";
}

TEST_F(PhotosTest, RecognitionAddsSearchableText) {
  const std::string photo = text_photo(dir_), dest = engine_.private_dir() + "/text.pdf";
  // Recognition takes seconds a page, minutes on a busy 2-core machine.
  ASSERT_EQ(engine_.request(photos_request({item(photo, true, 0), item(photo, false, 0)}, "gray", true, dest), 600'000),
            "\"Done\"");
  EXPECT_TRUE(qpdf_check_clean(dest));
  const std::string text = tool_output("pdftotext '" + dest + "' -");
  EXPECT_NE(text.find("4721"), std::string::npos) << text;
  EXPECT_NE(text.find("Searchable"), std::string::npos) << text;
  EXPECT_EQ(dir_entries(engine_.private_dir()), std::set<std::string>{"text.pdf"});
}

TEST_F(PhotosTest, RecognitionWithoutItsModelsFailsAndWritesNothing) {
  // An engine whose resource folder has PDFium but no "ocr" folder.
  const std::string base = make_temp_dir(), private_dir = make_temp_dir();
  std::filesystem::create_directory_symlink(pdfium_dir(), base + "/pdfium");
  EngineProcess engine(std::vector<std::string>{base + "/pdfium", private_dir});
  const std::string answer =
      engine.request(photos_request({item(photo_, true, 0)}, "gray", true, private_dir + "/out.pdf"));
  EXPECT_EQ(answer.rfind("{\"Err\":\"internal:OCR (", 0), 0u) << answer;
  EXPECT_EQ(dir_entries(private_dir), std::set<std::string>{});
  // Without recognition the same engine writes the document.
  EXPECT_EQ(engine.request(photos_request({item(photo_, true, 0)}, "gray", false, private_dir + "/out.pdf")),
            "\"Done\"");
}

}  // namespace
}  // namespace kavro::test
