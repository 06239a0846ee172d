// The engine's PNG and JPEG readers on files made here chunk by chunk and
// scan by scan: every colour type comes out as the same RGBA, and what a
// hostile file claims (a text chunk of 2 GiB, a scan repeated for ever) is
// refused without being paid for.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "jpeg_writer.h"
#include "pdf/annot/picture.h"
#include "pdf/compress/image_codec.h"
#include "pdf/png_reader.h"
#include "png_chunks.h"

namespace kavro::test {
namespace {

using Rgba = std::array<int, 4>;

Rgba pixel(const pdf::RgbaImage& image, std::size_t index) {
  const std::uint8_t* p = image.rgba.get() + 4 * index;
  return {p[0], p[1], p[2], p[3]};
}

TEST(PngReader, EveryColourTypeComesOutAsRgba) {
  struct Case {
    const char* name;
    std::string file;
    std::uint32_t width;
    std::vector<Rgba> pixels;
  };
  const std::string palette = png_chunk("PLTE", std::string("\x10\x20\x30\xF0\xE0\xD0", 6));
  const std::vector<Case> cases{
      {"grey, 1 bit",
       png_start(2, 1, 1, 0) + png_finish(std::string("\0\x80", 2)),
       2,
       {{255, 255, 255, 255}, {0, 0, 0, 255}}},
      {"grey, 16 bits, scaled",
       png_start(1, 1, 16, 0) + png_finish(std::string("\0\x80\x00", 3)),
       1,
       {{128, 128, 128, 255}}},
      {"palette with a transparent entry",
       png_start(2, 1, 8, 3) + palette + png_chunk("tRNS", std::string(1, '\0')) + png_finish(std::string("\0\0\1", 3)),
       2,
       {{0x10, 0x20, 0x30, 0}, {0xF0, 0xE0, 0xD0, 255}}},
      {"grey and alpha", png_start(1, 1, 8, 4) + png_finish(std::string("\0\x0A\x14", 3)), 1, {{10, 10, 10, 20}}},
      {"RGB, interlaced", png_start(1, 1, 8, 2, true) + png_finish(std::string("\0\1\2\3", 4)), 1, {{1, 2, 3, 255}}},
      {"RGBA, 16 bits",
       png_start(1, 1, 16, 6) + png_finish(std::string("\0\xFF\xFF\0\0\x80\x00\xFF\xFF", 9)),
       1,
       {{255, 0, 128, 255}}},
  };
  for (const Case& c : cases) {
    const auto image = pdf::decode_png_rgba(c.file, 100);
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(image->width, c.width) << c.name;
    for (std::size_t i = 0; i < c.pixels.size(); ++i) EXPECT_EQ(pixel(*image, i), c.pixels[i]) << c.name << " " << i;
  }
}

TEST(PngReader, ChunksOtherThanThePixelsCostNothing) {
  const std::string start = png_start(1, 1, 8, 2);
  const std::string finish = png_finish(std::string("\0\x09\x08\x07", 4));
  const std::string some_text = png_chunk("tEXt", "Comment\0x");
  std::string many_texts;
  for (int i = 0; i < 2000; ++i) many_texts += some_text;
  struct Case {
    const char* name;
    std::string file;
    bool decodes;
  };
  const std::vector<Case> cases{
      // Claims longer than the file: the read stops at its end.
      {"text claiming 2 GiB", start + png_chunk("tEXt", "Comment\0x", 0x7FFFFFFF) + finish, false},
      {"compressed text claiming 2 GiB", start + png_chunk("zTXt", "Comment\0\0x", 0x7FFFFFFF) + finish, false},
      {"private chunk claiming 2 GiB", start + png_chunk("prVt", "x", 0x7FFFFFFF) + finish, false},
      {"text after the pixels claiming 2 GiB",
       start + png_chunk("IDAT", "") + finish.substr(0, finish.size() - 12) + png_chunk("tEXt", "x", 0x7FFFFFFF), true},
      // Real ones are passed over.
      {"half a megabyte of international text", start + png_chunk("iTXt", std::string(500'000, 'a')) + finish, true},
      {"two thousand texts", start + many_texts + finish, true},
      {"an unknown ancillary chunk", start + png_chunk("prVt", "private") + finish, true},
      // Critical chunks keep their rules.
      {"a palette of 300 entries", png_start(1, 1, 8, 3) + png_chunk("PLTE", std::string(900, '\1')) + finish, false},
      {"an unknown critical chunk", start + png_chunk("CRIT", "x") + finish, false},
  };
  for (const Case& c : cases) {
    const auto image = pdf::decode_png_rgba(c.file, 100);
    EXPECT_EQ(image.has_value(), c.decodes) << c.name;
    if (image) {
      EXPECT_EQ(pixel(*image, 0), (Rgba{9, 8, 7, 255})) << c.name;
    }
  }
}

TEST(PngReader, SizeIsCheckedBeforeAnyPixel) {
  const std::string square = png_start(2000, 2000, 8, 2) + png_finish(std::string("\0\0\0\0", 4));
  EXPECT_FALSE(pdf::decode_png_rgba(square, 3'999'999));
  // Within the limit, but cut short after the first row.
  EXPECT_FALSE(pdf::decode_png_rgba(square, 4'000'000));
  EXPECT_FALSE(pdf::decode_png_rgba(png_start(0, 1, 8, 2) + png_finish(std::string("\0", 1)), 100));
  EXPECT_FALSE(pdf::decode_png_rgba(png_start(1'000'001, 1, 1, 0) + png_finish(std::string("\0", 1)), 1ull << 40));
}

TEST(JpegReader, ScansAreCountedAndLimited) {
  struct Case {
    const char* name;
    std::string file;
    bool decodes;
  };
  const std::vector<Case> cases{
      {"baseline", jpeg_with_scans(64, 64, {}), true},
      {"ten scans", jpeg_with_scans(64, 64, progressive_script(21)), true},
      {"one hundred scans", jpeg_with_scans(64, 64, progressive_script(2)), true},
      {"one hundred and ninety scans", jpeg_with_scans(64, 64, progressive_script(1)), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pdf::decode_picture(c.file).has_value(), c.decodes) << c.name;
    EXPECT_EQ(pdf::decode_jpeg(c.file, 1 << 20).has_value(), c.decodes) << c.name;
  }
}

}  // namespace
}  // namespace kavro::test
