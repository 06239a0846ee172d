/*
 * Moves images between JPEG or zlib data and plain 8-bit samples, and resizes them in between. The
 * libjpeg work sits in inner functions that set a jump point and report failure as false, while
 * the public functions around them own the buffers and turn failure into an empty result. Decoding
 * comes in two forms: one yields gray or RGB, the other keeps CMYK samples and also collects the
 * quality, marker and sampling that encode_jpeg accepts for writing a similar file. Resampling
 * runs in two passes, across and then down, with weights worked out once for each axis.
 */
#include "pdf/compress/image_codec.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

#include "base/inflate.h"
#include "pdf/jpeg_reader.h"

namespace kavro::pdf {
namespace {

// The decoder's part without objects that have destructors, so that a jump
// out of the library skips nothing. `out` is sized before any row is read;
// a CMYK row goes through `cmyk_row`, sized here too.
bool decode_rows(JpegReader& reader, std::string_view data, std::uint64_t max_bytes, CmykJpegs cmyk, Image& out,
                 std::vector<std::uint8_t>& cmyk_row) {
  jpeg_decompress_struct& cinfo = reader.cinfo;
  // The jump point must be set before the first call that can fail: libjpeg's errors land here and
  // end in false.
  if (setjmp(reader.errors.jump) != 0) return false;
  reader.open(data, max_bytes);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
  const bool gray = cinfo.num_components == 1;
  const bool four = has_cmyk_channels(cinfo);
  // Refused on the header alone, before any memory for pixels is asked for.
  if (four && cmyk == CmykJpegs::refuse) return false;
  // libjpeg makes no RGB from CMYK: the rows come as CMYK and are turned here.
  cinfo.out_color_space = gray ? JCS_GRAYSCALE : four ? JCS_CMYK : JCS_RGB;
  const std::size_t channels = gray ? 1 : 3;
  // Widened to 64 bits before multiplying, so that large sides cannot wrap around and slip under
  // the limit.
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(cinfo.image_width) * cinfo.image_height * (four ? 4 : channels);
  if (cinfo.image_width == 0 || cinfo.image_height == 0 || bytes > max_bytes) return false;
  out.width = cinfo.image_width;
  out.height = cinfo.image_height;
  out.channels = channels;
  // These may throw: caught by the caller, the decoder destroyed there.
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * channels);
  if (four) cmyk_row.resize(static_cast<std::size_t>(out.width) * 4);
  jpeg_start_decompress(&cinfo);
  // The rows were sized from the expected channel count; another count would make the library
  // write past them.
  if (cinfo.output_components != (four ? 4 : static_cast<int>(channels))) return false;
  const std::size_t stride = static_cast<std::size_t>(out.width) * channels;
  while (cinfo.output_scanline < cinfo.output_height) {
    // Taken before the read, which moves output_scanline on.
    std::uint8_t* target = out.pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * stride;
    JSAMPROW row = four ? cmyk_row.data() : target;
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (four) cmyk_to_rgb(cmyk_row.data(), target, out.width, cinfo.saw_Adobe_marker != 0);
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

// The luminance table of the JPEG standard (its annex K), row by row as
// libjpeg keeps it: quality 50 in the scaling every encoder follows.
constexpr std::array<int, 64> kStandardLuminance = {
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99};

// The quality that scales the standard table to the file's own, as near as
// a mean can tell.
int estimated_quality(const jpeg_decompress_struct& cinfo) {
  // Table 0 is taken as the luminance table. Only sums are compared, so the order of the entries
  // does not matter.
  const JQUANT_TBL* table = cinfo.quant_tbl_ptrs[0];
  if (table == nullptr) return 75;
  double own = 0, standard = 0;
  for (std::size_t i = 0; i < kStandardLuminance.size(); ++i) {
    own += table->quantval[i];
    standard += kStandardLuminance[i];
  }
  const double scale = own * 100 / standard;
  // This inverts the usual scaling, 200 - 2q percent from quality 50 up and 5000 / q below: a
  // table half the standard one gives 75, one twice as large gives 25. A table of all ones sums to
  // 64 against 3688 and gives 99.
  const double quality = scale <= 100 ? (200 - scale) / 2 : 5000 / scale;
  return static_cast<int>(std::clamp(std::lround(quality), 1L, 100L));
}

// Like decode_rows, but CMYK is kept as four samples, so rows go straight into the image with no
// row buffer between. On false `out` may be partly filled; decode_jpeg_as_stored then drops it.
bool decode_stored(JpegReader& reader, std::string_view data, std::uint64_t max_bytes, StoredJpeg& out) {
  jpeg_decompress_struct& cinfo = reader.cinfo;
  if (setjmp(reader.errors.jump) != 0) return false;
  reader.open(data, max_bytes);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return false;
  const bool four = has_cmyk_channels(cinfo);
  const std::size_t channels = cinfo.num_components == 1 ? 1 : four ? 4 : 3;
  // Set between reading the header, which fills in libjpeg's own choice, and starting the decoder,
  // which acts on it.
  cinfo.out_color_space = channels == 1 ? JCS_GRAYSCALE : four ? JCS_CMYK : JCS_RGB;
  const std::uint64_t bytes = static_cast<std::uint64_t>(cinfo.image_width) * cinfo.image_height * channels;
  if (cinfo.image_width == 0 || cinfo.image_height == 0 || bytes > max_bytes) return false;
  out.quality = estimated_quality(cinfo);
  out.image.width = cinfo.image_width;
  out.image.height = cinfo.image_height;
  out.image.channels = channels;
  out.image.pixels.resize(static_cast<std::size_t>(bytes));
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != static_cast<int>(channels)) return false;
  out.adobe = cinfo.saw_Adobe_marker != 0;
  // Copied before jpeg_finish_decompress, which releases the component table with the rest of the
  // image's memory.
  for (int c = 0; c < cinfo.num_components; ++c) {
    out.sampling.push_back({cinfo.comp_info[c].h_samp_factor, cinfo.comp_info[c].v_samp_factor});
  }
  const std::size_t stride = static_cast<std::size_t>(out.image.width) * channels;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.image.pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

// Expects the error handler to be installed already and the image to be checked by encode_jpeg.
// `buffer` and `size` belong to the caller, and libjpeg writes to them through their addresses, so
// they must outlive the compressor's work.
bool encode_rows(jpeg_compress_struct& cinfo, JpegErrors& errors, const Image& image, int quality, bool adobe,
                 const std::vector<JpegSampling>& sampling, unsigned char*& buffer, unsigned long& size) {
  if (setjmp(errors.jump) != 0) return false;
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = static_cast<int>(image.channels);
  // Must be known before jpeg_set_defaults, which derives the file's colour space and components
  // from it.
  cinfo.in_color_space = image.channels == 1 ? JCS_GRAYSCALE : image.channels == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  if (image.channels == 4) {
    jpeg_set_colorspace(&cinfo, JCS_CMYK);
    // Comes after jpeg_set_colorspace, which turns the marker on for CMYK and would undo the
    // caller's choice.
    cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
  }
  // TRUE keeps the table entries within 255, as baseline JPEG requires.
  jpeg_set_quality(&cinfo, quality, TRUE);
  // Applied last, over the factors the defaults have set. An empty list, or one whose length is
  // not the component count, leaves those in place.
  if (sampling.size() == static_cast<std::size_t>(cinfo.num_components)) {
    for (int c = 0; c < cinfo.num_components; ++c) {
      cinfo.comp_info[c].h_samp_factor = sampling[static_cast<std::size_t>(c)].across;
      cinfo.comp_info[c].v_samp_factor = sampling[static_cast<std::size_t>(c)].down;
    }
  }
  // TRUE writes all the tables, so the file can be decoded on its own.
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t stride = static_cast<std::size_t>(image.width) * image.channels;
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg takes rows through a non-const pointer but only reads them when compressing, so the
    // const image stays unchanged.
    auto row = const_cast<JSAMPROW>(image.pixels.data() + static_cast<std::size_t>(cinfo.next_scanline) * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

// For each output position along one axis: the first source index and the
// normalised weights of the source samples that reach it.
struct Taps {
  // The vectors `first`, `count` and `offset` have one entry for each output position; sample
  // first[i] + k has the weight at offset[i] + k.
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<float> weights;  // `count` each, back to back
  std::vector<std::size_t> offset;
};

// Reducing 4 samples to 2 gives scale 0.5 and support 2. Output 0 is centred at 0.5 and reaches
// samples 0 to 2 with weights 0.75, 0.75 and 0.25, normalised to 3/7, 3/7 and 1/7. At equal sizes
// a sample gets all the weight of its own position, so values stay as they are. `source` must be
// at least 1.
Taps triangle_taps(std::uint32_t source, std::uint32_t target) {
  Taps taps;
  const double scale = static_cast<double>(target) / source;
  // When enlarging, the triangle keeps a reach of one source sample, which amounts to blending the
  // two neighbours.
  const double support = scale < 1 ? 1 / scale : 1;
  for (std::uint32_t i = 0; i < target; ++i) {
    // Positions are matched by sample centres, hence the two halves; without them the picture
    // would shift towards one side.
    const double centre = (i + 0.5) / scale - 0.5;
    const auto lo = static_cast<std::int64_t>(std::max(0.0, std::ceil(centre - support)));
    const auto hi = static_cast<std::int64_t>(std::min<double>(source - 1, std::floor(centre + support)));
    taps.offset.push_back(taps.weights.size());
    double sum = 0;
    std::vector<double> w;
    for (std::int64_t j = lo; j <= hi; ++j) {
      const double weight = std::max(0.0, 1 - std::abs(static_cast<double>(j) - centre) / support);
      w.push_back(weight);
      sum += weight;
    }
    if (w.empty() || sum <= 0) {
      // Only on the very edge: take the nearest sample.
      const auto nearest = static_cast<std::uint32_t>(std::clamp<double>(std::round(centre), 0, source - 1));
      taps.first.push_back(nearest);
      taps.count.push_back(1);
      taps.weights.push_back(1);
      continue;
    }
    taps.first.push_back(static_cast<std::uint32_t>(lo));
    taps.count.push_back(static_cast<std::uint32_t>(w.size()));
    // Dividing by the sum keeps flat areas at their value, also at the borders, where part of the
    // triangle falls outside.
    for (double v : w) taps.weights.push_back(static_cast<float>(v / sum));
  }
  return taps;
}

// Rounds to the nearest value and holds it within 0 to 255, since float sums may stray slightly
// past either end.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// Running out of memory counts as a failed decode, like damaged data; a half-filled image is never
// returned.
std::optional<Image> decode_jpeg(std::string_view data, std::uint64_t max_bytes, CmykJpegs cmyk) {
  Image out;
  std::vector<std::uint8_t> cmyk_row;
  try {
    JpegReader reader;
    if (!decode_rows(reader, data, max_bytes, cmyk, out, cmyk_row)) return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return out;
}

std::optional<Image> inflate_image(std::string_view data, std::uint32_t width, std::uint32_t height,
                                   std::size_t channels) {
  const std::uint64_t want = static_cast<std::uint64_t>(width) * height * channels;
  if (want > std::numeric_limits<std::size_t>::max()) return std::nullopt;
  // The limit is the exact size of the image: 100 x 50 RGB pixels want 15000 bytes, and a stream
  // that gives 14999 yields nothing.
  auto pixels = base::inflate_bounded_bytes(data, {.max_bytes = static_cast<std::size_t>(want), .prefix = true});
  if (!pixels || pixels->size() < want) return std::nullopt;
  return Image{width, height, channels, std::move(*pixels)};
}

// Both source sides must be at least 1, and `pixels` must hold the whole image, as no size is
// checked. Values are rounded to bytes after each pass.
Image resample_triangle(const Image& image, std::uint32_t width, std::uint32_t height) {
  const std::size_t ch = image.channels;
  const Taps across = triangle_taps(image.width, width);
  const Taps down = triangle_taps(image.height, height);
  // Rows first: the narrower intermediate keeps the source's height.
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * image.height * ch);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* src = image.pixels.data() + static_cast<std::size_t>(y) * image.width * ch;
    std::uint8_t* dst = rows.data() + static_cast<std::size_t>(y) * width * ch;
    for (std::uint32_t x = 0; x < width; ++x) {
      for (std::size_t c = 0; c < ch; ++c) {
        float sum = 0;
        for (std::uint32_t k = 0; k < across.count[x]; ++k) {
          // Samples are interleaved, so the same channel of the next pixel lies `ch` places on.
          sum += across.weights[across.offset[x] + k] * src[(static_cast<std::size_t>(across.first[x]) + k) * ch + c];
        }
        dst[static_cast<std::size_t>(x) * ch + c] = to_byte(sum);
      }
    }
  }
  Image out{width, height, ch, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * ch)};
  const std::size_t stride = static_cast<std::size_t>(width) * ch;
  // One output row gathers in floats, a weighted source row at a time. This reads memory in order
  // and rounds only once the sum is complete.
  std::vector<float> line(stride);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(line.begin(), line.end(), 0.0f);
    for (std::uint32_t k = 0; k < down.count[y]; ++k) {
      const float weight = down.weights[down.offset[y] + k];
      const std::uint8_t* src = rows.data() + (static_cast<std::size_t>(down.first[y]) + k) * stride;
      for (std::size_t i = 0; i < stride; ++i) line[i] += weight * src[i];
    }
    std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * stride;
    for (std::size_t i = 0; i < stride; ++i) dst[i] = to_byte(line[i]);
  }
  return out;
}

std::optional<StoredJpeg> decode_jpeg_as_stored(std::string_view data, std::uint64_t max_bytes) {
  StoredJpeg out;
  try {
    JpegReader reader;
    if (!decode_stored(reader, data, max_bytes, out)) return std::nullopt;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> encode_jpeg(const Image& image, int quality, bool adobe,
                                       const std::vector<JpegSampling>& sampling) {
  // Two channels, or five, must stop here: encode_rows would label them RGB while announcing
  // another count.
  if (image.width == 0 || image.height == 0 || (image.channels != 1 && image.channels != 3 && image.channels != 4)) {
    return std::nullopt;
  }
  if (image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION) return std::nullopt;
  // Zeroed so that jpeg_destroy_compress finds nothing to release if creation itself fails.
  jpeg_compress_struct cinfo{};
  JpegErrors errors{};
  // Installed before the compressor is created, since creating it can already raise an error.
  use_jpeg_errors(cinfo, errors);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = encode_rows(cinfo, errors, image, quality, adobe, sampling, buffer, size);
  jpeg_destroy_compress(&cinfo);
  std::optional<std::string> out;
  // `size` is final only once jpeg_finish_compress has run, so the bytes are copied only on
  // success, and before the buffer is freed.
  if (ok && buffer != nullptr) out.emplace(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

}  // namespace kavro::pdf
