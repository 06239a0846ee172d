// The arithmetic of recognition without the models: dictionary classes, input
// sizes, regions of a probability map, CTC decoding, the invisible text
// operators, content margins and the scan writer's boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pdf/scan/ocr_layer.h"
#include "pdf/scan/scan_edits.h"
#include "scan/enhance.h"
#include "scan/ocr/detect.h"
#include "scan/ocr/recognise.h"

namespace kavro::scan {
namespace {

TEST(OcrDictionary, LinesBecomeClassesBetweenBlankAndSpace) {
  const std::vector<std::string> expected{"", "a", "", "b c", " "};
  EXPECT_EQ(dictionary_classes("a\n\nb c\n"), expected);
  EXPECT_EQ(dictionary_classes("a\r\n\r\nb c\r\n"), expected);
  EXPECT_EQ(dictionary_classes("a\n\nb c"), expected);
  EXPECT_EQ(dictionary_classes("").size(), 2u);
}

TEST(OcrSizes, DetectionAndRecognitionInputs) {
  struct Case {
    std::uint32_t w, h, in_w, in_h;
  };
  // Small images enlarged; large ones brought within the side and then the
  // area limit (an A4 page at 300 dpi, a square and the tallest page).
  for (const Case c : {Case{1000, 800, 1472, 1152}, Case{1000, 500, 1600, 800}, Case{2480, 3507, 1088, 1536},
                       Case{2000, 1500, 1504, 1120}, Case{3600, 3600, 1312, 1312}, Case{3600, 11109, 736, 2304}}) {
    const float k = detection_scale(c.w, c.h);
    EXPECT_LE(static_cast<double>(c.in_w) * c.in_h, 1.02 * kMaxDetectionPixels) << c.w;
    EXPECT_EQ(detection_side(c.w, k), c.in_w) << c.w;
    EXPECT_EQ(detection_side(c.h, k), c.in_h) << c.h;
  }
  EXPECT_EQ(recognition_width(48, 400, 40), 480u);
  EXPECT_EQ(recognition_width(32, 400, 40), 320u);
  EXPECT_EQ(recognition_width(48, 4, 40), 8u);
  EXPECT_EQ(recognition_width(48, 8000, 4), 3200u);
}

TEST(OcrSizes, SmallImagesWithTallTextAreDetectedLessEnlarged) {
  // A first look at the image's own size only where it costs at most an
  // eighth of the enlarged pass: the book scan, not a 1000 x 800 image.
  EXPECT_TRUE(looks_at_native_size_first(384, 191, detection_scale(384, 191)));
  EXPECT_FALSE(looks_at_native_size_first(1000, 800, detection_scale(1000, 800)));
  EXPECT_FALSE(looks_at_native_size_first(2480, 3507, detection_scale(2480, 3507)));
  EXPECT_FALSE(looks_at_native_size_first(100, 50, 1.0F));

  const auto box = [](float w, float h) { return TextBox{100, 100, w, h, 1, 0}; };
  struct Case {
    std::vector<TextBox> boxes;
    float k, scale;
  };
  for (const Case& c : std::vector<Case>{
           {{}, 4, 4},                                                           // nothing seen: fully enlarged
           {{box(300, 20), box(300, 20), box(300, 24), box(200, 60)}, 4, 2.4F},  // the title does not count
           {{box(300, 12), box(300, 24), box(300, 24), box(300, 24)}, 4, 2},     // lower quartile
           {{box(300, 8)}, 3, 3},                                                // small text: no less than before
           {{box(300, 96), box(500, 60)}, 4, 1},                                 // large text at its own size
           {{box(12, 300)}, 4, 4},                                               // upright: its width is its height
       }) {
    EXPECT_FLOAT_EQ(detection_rescale(c.boxes, c.k), c.scale) << c.boxes.size();
  }
}

// A map of `rows` x `cols` with the listed cells set to `value`.
std::vector<float> map_with(std::size_t rows, std::size_t cols,
                            const std::vector<std::pair<std::size_t, std::size_t>>& cells, float value) {
  std::vector<float> map(rows * cols, 0.0F);
  for (auto [r, c] : cells) map[r * cols + c] = value;
  return map;
}

std::vector<std::pair<std::size_t, std::size_t>> block(std::size_t r0, std::size_t c0, std::size_t rows,
                                                       std::size_t cols) {
  std::vector<std::pair<std::size_t, std::size_t>> cells;
  for (std::size_t r = r0; r < r0 + rows; ++r) {
    for (std::size_t c = c0; c < c0 + cols; ++c) cells.emplace_back(r, c);
  }
  return cells;
}

TEST(OcrRegions, FiltersAndReadingOrder) {
  // 9 cells, all 1.0: too few. 10 cells 2 high: too thin.
  auto nine = map_with(20, 20, block(2, 2, 3, 3), 1.0F);
  EXPECT_TRUE(boxes_from_map(nine.data(), 20, 20, 80, 80).empty());
  auto thin = map_with(20, 20, block(2, 2, 2, 5), 1.0F);
  EXPECT_TRUE(boxes_from_map(thin.data(), 20, 20, 80, 80).empty());
  // Mean 0.5 passes, 0.49 does not.
  auto half = map_with(20, 20, block(2, 2, 3, 4), 0.5F);
  EXPECT_EQ(boxes_from_map(half.data(), 20, 20, 80, 80).size(), 1u);
  auto less = map_with(20, 20, block(2, 2, 3, 4), 0.49F);
  EXPECT_TRUE(boxes_from_map(less.data(), 20, 20, 80, 80).empty());

  // Lower centre after higher ones whatever x; equal y by x.
  auto cells = block(10, 1, 3, 4);
  for (auto cell : block(2, 12, 3, 4)) cells.push_back(cell);
  for (auto cell : block(2, 2, 3, 4)) cells.push_back(cell);
  auto three = map_with(20, 20, cells, 1.0F);
  const auto boxes = boxes_from_map(three.data(), 20, 20, 80, 80);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_LT(boxes[0].cx, boxes[1].cx);
  EXPECT_FLOAT_EQ(boxes[0].cy, boxes[1].cy);
  EXPECT_GT(boxes[2].cy, boxes[0].cy);
  // A 3 x 4-cell block of 4 px cells: 12 + 4 by 8 + 4 px, enlarged by
  // d = 16 * 12 * 1.6 / 56.
  const float d = 16.0F * 12.0F * 1.6F / 56.0F;
  EXPECT_NEAR(boxes[0].w, 16 + 2 * d, 1e-4);
  EXPECT_NEAR(boxes[0].h, 12 + 2 * d, 1e-4);
  EXPECT_FLOAT_EQ(boxes[0].cos, 1.0F);
}

Tensor steps(const std::vector<std::vector<float>>& rows) {
  Tensor t{{}, {1, static_cast<std::int64_t>(rows.size()), static_cast<std::int64_t>(rows[0].size())}};
  for (const auto& row : rows) t.values.insert(t.values.end(), row.begin(), row.end());
  return t;
}

TEST(OcrDecoding, GreedyCtcWithProbabilitiesAndScores) {
  const std::vector<std::string> classes{"", "a", "b", " "};
  // Best classes 0, a, a, 0, a, b, b.
  const auto p = [](std::size_t k, float v) {
    std::vector<float> row(4, (1 - v) / 3);
    row[k] = v;
    return row;
  };
  const Decoded probabilities =
      decode_ctc(steps({p(0, 0.9F), p(1, 0.8F), p(1, 0.8F), p(0, 0.9F), p(1, 0.6F), p(2, 0.7F), p(2, 0.9F)}), classes);
  EXPECT_EQ(probabilities.text, "aab");
  EXPECT_NEAR(probabilities.confidence, (0.8F + 0.6F + 0.7F) / 3, 1e-6);
  // Values beyond [0, 1] are scores: confidence 1; a class past the list adds nothing.
  const Decoded scores = decode_ctc(steps({{0, 5, 1, 0, 0}, {0, 0, 1, 0, 9}, {0, 0, 7, 0, 0}}), classes);
  EXPECT_EQ(scores.text, "ab");
  EXPECT_FLOAT_EQ(scores.confidence, 1.0F);
  // Only spaces: trimmed to nothing.
  EXPECT_EQ(decode_ctc(steps({p(3, 0.9F), p(0, 0.9F)}), classes).text, "");
}

TEST(OcrTextLayer, OperatorsPlaceAndStretchEachLine) {
  // Displayed height 612 (a quarter-turned Letter page): the baseline 0.8 h below the top.
  EXPECT_EQ(pdf::ocr_text_operators({{"Hi", 10, 20, 20, 10}}, "FOcr", 612),
            "BT 3 Tr\n/FOcr 8.00 Tf 264.8 Tz 1 0 0 1 10.00 584.00 Tm (Hi) Tj\nET\n");
  const std::string big = pdf::ocr_text_operators({{"(x)", 0, 0, 1, 300}}, "F", 792);
  EXPECT_NE(big.find("/F 240.00 Tf 10.0 Tz"), std::string::npos) << big;
  EXPECT_NE(big.find("(\\(x\\))"), std::string::npos) << big;
  EXPECT_NE(pdf::ocr_text_operators({{"x", 0, 0, 10, 1}}, "F", 792).find("/F 2.00 Tf"), std::string::npos);
  // Lines without text or size are left out.
  EXPECT_EQ(pdf::ocr_text_operators({{"", 0, 0, 10, 10}, {"x", 0, 0, 0.5F, 10}}, "F", 792), "BT 3 Tr\nET\n");
}

pdf::Image white(std::uint32_t w, std::uint32_t h) {
  return {w, h, 3, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3, 255)};
}
void dark(pdf::Image& image, std::uint32_t x, std::uint32_t y) {
  for (std::size_t k = 0; k < 3; ++k) image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3 + k] = 0;
}

TEST(ContentMargins, RowsAndColumnsOfTwoDarkPixels) {
  pdf::Image page = white(200, 100);
  EXPECT_FALSE(margins_of_image(page, 1, 0));
  dark(page, 50, 30);
  EXPECT_FALSE(margins_of_image(page, 1, 0));  // one pixel
  dark(page, 60, 40);
  EXPECT_FALSE(margins_of_image(page, 1, 0));  // never two in one row
  dark(page, 50, 40);
  dark(page, 199, 30);
  dark(page, 199, 31);
  const auto m = margins_of_image(page, 1, 3);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->page, 3);
  EXPECT_FLOAT_EQ(m->left, 42);
  EXPECT_FLOAT_EQ(m->top, 22);
  EXPECT_FLOAT_EQ(m->right, 0);  // content at the edge
  EXPECT_FLOAT_EQ(m->bottom, 100 - 1 - 40 - 8);
}

TEST(ScanBoxes, AutocropAndSplitFollowTheRotation) {
  const std::array<float, 4> letter{612, 792, 0, 0};  // stored upside down
  const pdf::CropMargins m{0, 10, 20, 30, 40};
  using Box = std::array<float, 4>;
  EXPECT_EQ(*pdf::autocrop_box(letter, 0, m), (Box{10, 20, 582, 752}));
  EXPECT_EQ(*pdf::autocrop_box(letter, 90, m), (Box{40, 10, 592, 762}));
  EXPECT_EQ(*pdf::autocrop_box(letter, 180, m), (Box{30, 40, 602, 772}));
  EXPECT_EQ(*pdf::autocrop_box(letter, 270, m), (Box{20, 30, 572, 782}));
  // 35 points of width left: unchanged.
  EXPECT_FALSE(pdf::autocrop_box(letter, 0, pdf::CropMargins{0, 300, 0, 277, 0}));
  EXPECT_TRUE(pdf::autocrop_box(letter, 0, pdf::CropMargins{0, 300, 0, 276, 0}));

  EXPECT_EQ(pdf::split_halves(letter, 0), (std::pair<Box, Box>{{0, 0, 306, 792}, {306, 0, 612, 792}}));
  EXPECT_EQ(pdf::split_halves(letter, 90), (std::pair<Box, Box>{{0, 0, 612, 396}, {0, 396, 612, 792}}));
  EXPECT_EQ(pdf::split_halves(letter, 180), (std::pair<Box, Box>{{306, 0, 612, 792}, {0, 0, 306, 792}}));
  EXPECT_EQ(pdf::split_halves(letter, 270), (std::pair<Box, Box>{{0, 396, 612, 792}, {0, 0, 612, 396}}));
}

TEST(ScanEnhance, WhitePaperStaysWhiteAndGreyPaperTurnsWhite) {
  pdf::Image page = white(64, 48);
  for (std::uint8_t& v : page.pixels) v = 200;
  for (std::uint32_t x = 10; x < 50; ++x) dark(page, x, 20);
  const pdf::Image out = enhance_scan(page);
  ASSERT_EQ(out.width, 64u);
  ASSERT_EQ(out.channels, 1u);
  EXPECT_EQ(out.pixels[5 * 64 + 5], 255);
  EXPECT_LT(out.pixels[20 * 64 + 30], 64);
  EXPECT_EQ(enhance_scan(white(7, 7)).pixels, std::vector<std::uint8_t>(49, 255));
}

}  // namespace
}  // namespace kavro::scan
