#include "pdf/jpeg_reader.h"

#include <jerror.h>

#include <algorithm>
#include <climits>

namespace kavro::pdf {
namespace {

// Called for every row of every scan while the scans are read in.
void limit_scans(j_common_ptr common) {
  const auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  if (cinfo->input_scan_number <= kMaxJpegScans) return;
  common->err->msg_code = JERR_BAD_SCAN_SCRIPT;
  (*common->err->error_exit)(common);
}

}  // namespace

JpegReader::JpegReader() {
  use_jpeg_errors(cinfo, errors);
  progress_.progress_monitor = limit_scans;
}

// A decoder never created has no memory manager, which this checks.
JpegReader::~JpegReader() { jpeg_destroy_decompress(&cinfo); }

bool has_cmyk_channels(const jpeg_decompress_struct& cinfo) {
  return cinfo.num_components == 4 && (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK);
}

void cmyk_to_rgb(const unsigned char* cmyk, unsigned char* rgb, std::size_t pixels, bool inverted) {
  for (std::size_t i = 0; i < pixels; ++i) {
    unsigned k = cmyk[4 * i + 3];
    if (!inverted) k = 255 - k;
    for (std::size_t c = 0; c < 3; ++c) {
      unsigned v = cmyk[4 * i + c];
      if (!inverted) v = 255 - v;
      rgb[3 * i + c] = static_cast<unsigned char>((v * k + 127) / 255);
    }
  }
}

void JpegReader::open(std::string_view bytes, std::uint64_t max_memory) {
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(max_memory, LONG_MAX));
  cinfo.progress = &progress_;
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
}

}  // namespace kavro::pdf
