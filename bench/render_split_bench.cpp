// Where the time of a page JPEG goes, in-process: the whole render_page_jpeg
// call, the same page rendered to RGB without encoding, and the encoding of
// that RGB with the same settings (integer DCT as shipped, and the fast DCT
// for comparison). Each page is rendered once untimed first.
//
//   render_split_bench PDFIUM_DIR WIDTH FILE.pdf
//
// Prints one line per page "page <n> <jpeg ms> <bitmap ms> <encode ms> <fast encode ms>"
// and a line of medians.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "jpeg_writer.h"
#include "pdf/document.h"
#include "pdf/engine_library.h"
#include "pdf/render.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Baseline JFIF, quality 88, 4:4:4, into a memory buffer; returns its size.
std::size_t encode(const kavro::pdf::PageBitmap& image, J_DCT_METHOD method) {
  const std::size_t row_bytes = std::size_t{image.width} * 3;
  return kavro::test::write_jpeg_with(
             static_cast<int>(image.width), static_cast<int>(image.height), 3,
             [&](int y) { return image.pixels.data() + static_cast<std::size_t>(y) * row_bytes; },
             [&](jpeg_compress_struct& cinfo) {
               jpeg_set_quality(&cinfo, 88, TRUE);
               for (int i = 0; i < cinfo.num_components; ++i)
                 cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
               cinfo.dct_method = method;
             },
             kavro::test::no_jpeg_step)
      .size();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: render_split_bench PDFIUM_DIR WIDTH FILE.pdf\n");
    return 1;
  }
  std::string reason;
  if (!kavro::pdf::load_engine_library(std::string(argv[1]) + "/libpdfium.so", reason)) {
    std::fprintf(stderr, "%s\n", reason.c_str());
    return 1;
  }
  const int width = std::atoi(argv[2]);
  auto doc = kavro::pdf::open_with_pdfium(argv[3], std::nullopt);
  if (!doc) {
    std::fprintf(stderr, "cannot open %s\n", argv[3]);
    return 1;
  }
  std::vector<double> jpeg_ms, bitmap_ms, encode_ms, fast_ms;
  const std::uint16_t pages = kavro::pdf::page_count(*doc);
  for (std::uint16_t page = 0; page < pages; ++page) {
    // The first rendering of a page also loads its resources: leave it out.
    if (!kavro::pdf::render_page_bitmap(*doc, page, width, 1e6f)) {
      std::fprintf(stderr, "page %d failed\n", page + 1);
      return 1;
    }
    auto start = Clock::now();
    auto jpeg = kavro::pdf::render_page_jpeg(*doc, page, width);
    jpeg_ms.push_back(ms_since(start));
    // A resolution high enough that the width cap decides: the same pixels.
    start = Clock::now();
    auto bitmap = kavro::pdf::render_page_bitmap(*doc, page, width, 1e6f);
    bitmap_ms.push_back(ms_since(start));
    if (!jpeg || !bitmap) {
      std::fprintf(stderr, "page %d failed\n", page + 1);
      return 1;
    }
    start = Clock::now();
    encode(*bitmap, JDCT_ISLOW);
    encode_ms.push_back(ms_since(start));
    start = Clock::now();
    encode(*bitmap, JDCT_IFAST);
    fast_ms.push_back(ms_since(start));
    std::printf("page %d %.3f %.3f %.3f %.3f\n", page + 1, jpeg_ms.back(), bitmap_ms.back(), encode_ms.back(),
                fast_ms.back());
  }
  std::printf("median %.3f %.3f %.3f %.3f\n", median(jpeg_ms), median(bitmap_ms), median(encode_ms), median(fast_ms));
  return 0;
}
