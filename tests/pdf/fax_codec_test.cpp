// Fax data the encoder writes, read back by poppler's own decoder: runs of
// every length in both colours (the long ones through their make-up codes),
// rows that follow the one above closely or pass it, widths that end inside
// a byte.
#include "pdf/compress/fax_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "engine_harness.h"
#include "pdf_builder.h"

namespace kavro::test {
namespace {

// Rows of one bit a sample, 1 for white, from `black`.
std::string bits_of(int width, int height, const std::function<bool(int, int)>& black) {
  const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
  std::string rows(stride * static_cast<std::size_t>(height), '\xff');
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (black(x, y))
        rows[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) / 8] &=
            static_cast<char>(~(0x80 >> (x % 8)));
    }
  }
  return rows;
}

// The rows poppler decodes from a page showing the fax data, 1 for white.
std::string decoded_by_poppler(const std::string& fax, int width, int height, const std::string& dir) {
  const std::string size = std::to_string(width) + " /Height " + std::to_string(height);
  const std::string picture = "<< /Type /XObject /Subtype /Image /Width " + size +
                              " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                              "/DecodeParms << /K -1 /Columns " +
                              std::to_string(width) + " /Rows " + std::to_string(height) + " >> /Length " +
                              std::to_string(fax.size()) + " >>\nstream\n" + fax + "\nendstream";
  const std::string content = "q 100 0 0 100 0 0 cm /I Do Q";
  const std::string pdf = dir + "/fax.pdf";
  write_file(pdf, build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] "
                             "/Resources << /XObject << /I 5 0 R >> >> /Contents 4 0 R >>",
                             "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
                             picture}));
  command_output("pdfimages '" + pdf + "' '" + dir + "/out'");
  const std::string pbm = read_file(dir + "/out-000.pbm");
  // P4, the size, then the rows with 1 for black.
  std::size_t at = pbm.find('\n', pbm.find('\n') + 1);
  if (at == std::string::npos) return {};
  std::string rows = pbm.substr(at + 1);
  for (char& byte : rows) byte = static_cast<char>(~byte);
  return rows;
}

TEST(FaxCodec, PopplerReadsWhatItWrites) {
  // Row pairs: white for k, black for 2800 - k, then a white row, so that
  // each run is coded on its own (the row above tells nothing of it).
  const auto runs = [](int x, int y) { return y % 2 == 0 && x >= y / 2 && x < 2800; };
  // Edges that wander by up to three samples from row to row, and runs that
  // start and end between those above.
  const auto wander = [](int x, int y) {
    const int shift = (y * y) % 7 - 3;
    return ((x + shift) / 9) % 3 == 0 || ((x / 4) + y / 3) % 11 == 0;
  };
  const auto noise = [](int x, int y) {
    std::uint32_t h = static_cast<std::uint32_t>(x) * 2654435761u ^ static_cast<std::uint32_t>(y) * 40503u;
    h ^= h >> 13;
    return (h * 2246822519u >> 29) < 3;
  };
  struct Case {
    const char* name;
    int width, height;
    std::function<bool(int, int)> black;
  };
  const Case cases[] = {
      {"runs of every length", 2801, 2 * 2801, runs},
      {"edges that wander", 613, 400, wander},
      {"noise", 333, 200, noise},
      {"one sample wide", 1, 50, [](int, int y) { return y % 3 == 0; }},
      {"all black", 70, 9, [](int, int) { return true; }},
      {"all white", 3000, 3, [](int, int) { return false; }},
  };
  const std::string dir = make_temp_dir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string rows = bits_of(c.width, c.height, c.black);
    const std::string fax = pdf::encode_group4(rows, c.width, c.height);
    std::string read = decoded_by_poppler(fax, c.width, c.height, dir);
    ASSERT_EQ(read.size(), rows.size());
    // The bits past a row's last sample are no sample.
    const std::size_t stride = (static_cast<std::size_t>(c.width) + 7) / 8;
    const auto last = static_cast<char>(0xff << ((8 - c.width % 8) % 8));
    std::string want = rows;
    for (std::size_t row = 0; row < static_cast<std::size_t>(c.height); ++row) {
      want[row * stride + stride - 1] &= last;
      read[row * stride + stride - 1] &= last;
    }
    EXPECT_TRUE(read == want);
  }
}

}  // namespace
}  // namespace kavro::test
