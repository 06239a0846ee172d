/*
 * Collects pictures and pages in memory and writes them out as one PDF at the end. A picture is
 * decoded, registered with add_image_xobject and then named by the page that draws it, so it has
 * to be added before that page. PdfOutput::Impl holds what these steps share: the font subsets,
 * the finished images and pages, and the running object number. finish_output comes last, because
 * glyph codes in the page content can be rewritten only once the subsets are complete, and it
 * rewrites them in place. Decoding also draws on a pixel budget shared by the whole conversion.
 */
#include "convert/pdfout/page_builder.h"

#include <algorithm>

#include "base/jpeg_markers.h"
#include "base/paper.h"
#include "convert/common/budget.h"
#include "fonts/registry.h"
#include "pdf/annot/picture.h"
#include "pdf/built_pdf.h"
#include "pdf/glyph_text.h"
#include "pdf/png_reader.h"

namespace kavro::convert {

struct PdfOutput::Impl {
  fonts::FontSubsets subsets;
  std::vector<pdf::BuiltImage> images;
  std::vector<pdf::BuiltPage> pages;
  // A picture takes one number, or two with a mask, and a page takes two. If the first picture has
  // a mask, the mask gets 3 and the picture 4, and the page added next accounts for 5 and 6.
  std::uint32_t next_object = 3;  // 1 and 2: the page tree and the font dictionary
  // Counts pictures without their masks, so the first one is Im1 even when its object number is 4.
  std::uint32_t image_counter = 0;
};

namespace {

// The caller must make sure that pos + 1 lies inside data. Going through unsigned char keeps bytes
// from 0x80 up from turning negative.
std::uint16_t be16(std::string_view data, std::size_t pos) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(data[pos]) << 8) |
                                    static_cast<unsigned char>(data[pos + 1]));
}

// The EXIF orientation (1..8) of a JPEG file; 1 when it carries none.
int jpeg_orientation(std::string_view data) {
  // Skips the two-byte start marker, which the caller has already checked.
  std::size_t pos = 2;
  while (pos + 4 <= data.size() && static_cast<unsigned char>(data[pos]) == 0xFF) {
    const auto marker = static_cast<unsigned char>(data[pos + 1]);
    // Compressed data follows the start of scan, and nothing follows the end of image, so there
    // are no more segments to walk.
    if (marker == 0xDA || marker == 0xD9) break;
    // A second 0xFF is padding: moving one byte makes it the possible start of the next marker.
    // Markers that stand alone have no length field to read.
    if (marker == 0xFF || base::jpeg_marker_stands_alone(marker)) {
      pos += marker == 0xFF ? 1 : 2;
      continue;
    }
    // The length counts its own two bytes but not the marker. A length of 16 means 14 bytes of
    // content from pos + 4 and the next marker at pos + 18.
    const std::size_t length = be16(data, pos + 2);
    if (length < 2 || pos + 2 + length > data.size()) break;
    const std::string_view segment = data.substr(pos + 4, length - 2);
    // The 14 bytes are the six of the Exif mark and the eight of the TIFF header. The mark is
    // given an explicit length because it contains NULs.
    if (marker == 0xE1 && segment.size() >= 14 && segment.substr(0, 6) == std::string_view("Exif\0\0", 6)) {
      const std::string_view tiff = segment.substr(6);
      const bool little = tiff.substr(0, 2) == "II";
      // Reads beyond the segment give 0, so a cut-off directory looks empty instead of reaching
      // into other data.
      const auto u16 = [&](std::size_t at) -> std::uint32_t {
        if (at + 2 > tiff.size()) return 0;
        const std::uint32_t a = static_cast<unsigned char>(tiff[at]);
        const std::uint32_t b = static_cast<unsigned char>(tiff[at + 1]);
        return little ? (a | (b << 8)) : ((a << 8) | b);
      };
      const auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? (u16(at) | (u16(at + 2) << 16)) : ((u16(at) << 16) | u16(at + 2));
      };
      const std::size_t ifd = u32(4);
      const std::uint32_t entries = u16(ifd);
      // Entries are 12 bytes each, after a two-byte count, and must lie whole within the segment.
      // With the directory at 8, the first entry is at 10 and the second at 22.
      for (std::uint32_t i = 0; i < entries && ifd + 2 + 12 * (i + 1) <= tiff.size(); ++i) {
        const std::size_t entry = ifd + 2 + 12 * i;
        if (u16(entry) == 0x0112) {
          // The value follows the tag, type and count, eight bytes in. A 16-bit value fills the
          // first half of its field in either byte order, so u16 fits both.
          const std::uint32_t value = u16(entry + 8);
          return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
      }
      return 1;
    }
    pos += 2 + length;
  }
  return 1;
}

// Turns a plane of `channels` bytes per pixel as the orientation says.
std::string orient_plane(const std::string& plane, std::uint32_t width, std::uint32_t height, std::size_t channels,
                         int orientation) {
  const bool swap = orientation >= 5;
  const std::uint32_t out_width = swap ? height : width;
  const std::uint32_t out_height = swap ? width : height;
  std::string out(plane.size(), '\0');
  // Walks the output and looks up the source of each pixel, so every output pixel is written
  // exactly once. The plane must hold width * height * channels bytes.
  for (std::uint32_t y = 0; y < out_height; ++y) {
    for (std::uint32_t x = 0; x < out_width; ++x) {
      std::uint32_t sx = x;
      std::uint32_t sy = y;
      switch (orientation) {
        case 2:
          sx = width - 1 - x;
          break;
        case 3:
          sx = width - 1 - x;
          sy = height - 1 - y;
          break;
        case 4:
          sy = height - 1 - y;
          break;
        case 5:
          sx = y;
          sy = x;
          break;
        // A quarter turn clockwise. For a plane 2 wide and 3 high the output is 3 by 2, and its
        // top left pixel comes from x 0, y 2, the bottom left of the source.
        case 6:
          sx = y;
          sy = height - 1 - x;
          break;
        case 7:
          sx = width - 1 - y;
          sy = height - 1 - x;
          break;
        case 8:
          sx = width - 1 - y;
          sy = x;
          break;
        default:
          break;
      }
      // Widened before multiplying, so the offset of a large picture does not wrap at 32 bits.
      const std::size_t from = (std::size_t{sy} * width + sx) * channels;
      const std::size_t to = (std::size_t{y} * out_width + x) * channels;
      std::copy_n(plane.data() + from, channels, out.data() + to);
    }
  }
  return out;
}

// C4, C8 and CC lie within the range but do not start a frame, so they are left out.
bool is_start_of_frame(unsigned char marker) {
  return (marker >= 0xC0 && marker <= 0xC3) || (marker >= 0xC5 && marker <= 0xC7) ||
         (marker >= 0xC9 && marker <= 0xCB) || (marker >= 0xCD && marker <= 0xCF);
}

struct PassThrough {
  std::uint8_t components = 3;
  bool inverted = false;  // CMYK as Adobe writes it: 0 is full ink
};

// How a JPEG that can be embedded as it is stores its colours: gray, RGB or
// CMYK, the last inverted when Adobe's marker comes before the frame.
std::optional<PassThrough> pass_through(std::string_view data, bool oriented) {
  // Turns away other formats such as PNG, and also guarantees that data.size() - pos in the loop
  // below starts at zero or more.
  if (data.size() < 2 || static_cast<unsigned char>(data[0]) != 0xFF || static_cast<unsigned char>(data[1]) != 0xD8) {
    return std::nullopt;
  }
  bool adobe = false;
  std::size_t pos = 2;
  // Ten bytes reach the component count of a frame header: marker 2, length 2, precision 1, height
  // 2, width 2, then the count at offset 9. Each step keeps pos within data, so the subtraction
  // cannot wrap.
  while (data.size() - pos >= 10) {
    if (static_cast<unsigned char>(data[pos]) != 0xFF) return std::nullopt;
    const auto marker = static_cast<unsigned char>(data[pos + 1]);
    if (marker == 0xFF) {
      ++pos;
      continue;
    }
    if (base::jpeg_marker_stands_alone(marker)) {
      pos += 2;
      continue;
    }
    if (is_start_of_frame(marker)) {
      // Embedding keeps the stored pixel order, so a picture that needs turning has to go through
      // its decoded pixels.
      if (oriented) return std::nullopt;
      const auto components = static_cast<unsigned char>(data[pos + 9]);
      if (components == 1 || components == 3) return PassThrough{components, false};
      if (components == 4) return PassThrough{4, adobe};
      return std::nullopt;
    }
    const std::size_t length = be16(data, pos + 2);
    if (length < 2 || length > data.size() - pos - 2) return std::nullopt;
    // The comparison is cut to the segment's own content, so a shorter segment cannot match with
    // bytes of the next one.
    if (marker == 0xEE && data.substr(pos + 4, std::min<std::size_t>(5, length - 2)) == "Adobe") adobe = true;
    pos += length + 2;
  }
  return std::nullopt;
}

}  // namespace

PdfOutput::PdfOutput() : impl_(std::make_unique<Impl>()) {}
// Defined here because destroying Impl through a unique_ptr needs its complete type.
PdfOutput::~PdfOutput() = default;
fonts::FontSubsets& PdfOutput::font_subsets() { return impl_->subsets; }
std::size_t PdfOutput::page_count() const { return impl_->pages.size(); }

namespace {

// How transparency is kept: as a soft mask, for a picture that may lie over
// other things, or laid over white, for a picture that is the whole page.
enum class Transparency { mask, over_white };

std::optional<DecodedImage> decode_with(std::string_view bytes, std::uint64_t cap, pdf::PictureFormats formats,
                                        Transparency transparency) {
  ConvertBudget& budget = convert_budget();
  const std::uint64_t limit = std::min(cap, budget.remaining_pixels);
  std::optional<pdf::Picture> picture = pdf::decode_picture(bytes, limit, formats);
  if (!picture || picture->width == 0 || picture->height == 0) return std::nullopt;
  const std::uint64_t pixels = std::uint64_t{picture->width} * picture->height;
  // Checked again after decoding, so the subtraction from the budget below cannot wrap.
  if (pixels > limit) return std::nullopt;
  const bool jpeg =
      bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8;
  const int orientation = jpeg ? jpeg_orientation(bytes) : 1;
  // Charged for JPEGs that are embedded unchanged too, as they have been decoded by now.
  budget.remaining_pixels -= pixels;
  DecodedImage image;
  if (const auto stored = pass_through(bytes, orientation != 1)) {
    image.width = picture->width;
    image.height = picture->height;
    image.jpeg = std::string(bytes);
    image.components = stored->components;
    image.inverted_cmyk = stored->inverted;
    return image;
  }
  // Blending comes before turning, while both planes share one pixel order: pixel i has its alpha
  // at i and its colours at 3i to 3i + 2. Clearing the alpha afterwards means no mask is made.
  if (transparency == Transparency::over_white && !picture->alpha.empty()) {
    for (std::size_t i = 0; i < picture->alpha.size(); ++i) {
      const auto alpha = static_cast<std::uint8_t>(picture->alpha[i]);
      for (std::size_t c = 3 * i; c < 3 * i + 3; ++c) {
        picture->rgb[c] = static_cast<char>(pdf::over_white(static_cast<std::uint8_t>(picture->rgb[c]), alpha));
      }
    }
    picture->alpha.clear();
  }
  if (orientation != 1) {
    // Both planes are turned with the stored width and height, so the two may be swapped only
    // afterwards.
    picture->rgb = orient_plane(picture->rgb, picture->width, picture->height, 3, orientation);
    if (!picture->alpha.empty()) {
      picture->alpha = orient_plane(picture->alpha, picture->width, picture->height, 1, orientation);
    }
    if (orientation >= 5) std::swap(picture->width, picture->height);
  }
  image.width = picture->width;
  image.height = picture->height;
  image.pixels = std::move(picture->rgb);
  if (!picture->alpha.empty()) image.alpha = std::move(picture->alpha);
  return image;
}

}  // namespace

std::optional<DecodedImage> decode_image(std::string_view bytes, std::uint64_t cap) {
  return decode_with(bytes, cap, pdf::PictureFormats::png_jpeg, Transparency::over_white);
}

// Unlike decode_image, this keeps the alpha for a mask, reads GIF as well and has a fixed pixel
// cap of its own.
std::optional<DecodedImage> decode_document_picture(std::string_view bytes) {
  return decode_with(bytes, kEmbeddedPicturePixels, pdf::PictureFormats::png_jpeg_gif, Transparency::mask);
}

XObjectRef add_image_xobject(PdfOutput& output, const DecodedImage& image) {
  PdfOutput::Impl& impl = output.impl();
  ++impl.image_counter;
  pdf::BuiltImage built;
  built.width = image.width;
  built.height = image.height;
  if (image.jpeg) {
    built.dct = true;
    built.components = image.components;
    built.inverted_cmyk = image.inverted_cmyk;
    // Copied, so the caller's image stays whole; adding it again makes a second object with a new
    // name.
    built.data = *image.jpeg;
  } else {
    if (image.alpha) {
      // The mask takes its number first, so that the picture can refer to it.
      pdf::BuiltImage mask;
      mask.id = impl.next_object++;
      mask.width = image.width;
      mask.height = image.height;
      mask.components = 1;
      mask.data = *image.alpha;
      built.smask = mask.id;
      impl.images.push_back(std::move(mask));
    }
    built.data = image.pixels;
  }
  built.id = impl.next_object++;
  XObjectRef ref{"Im" + std::to_string(impl.image_counter), built.id};
  impl.images.push_back(std::move(built));
  return ref;
}

Status add_page(PdfOutput& output, PageContent page) {
  PdfOutput::Impl& impl = output.impl();
  // Tested before anything changes, so a refused page leaves the output as it was.
  if (impl.pages.size() >= kMaxOutputPages) return std::unexpected(ipc::EngineError::too_large(kLabelPages));
  pdf::BuiltPage built;
  built.content = std::move(page.content);
  for (XObjectRef& ref : page.xobjects) built.xobjects.emplace_back(std::move(ref.name), ref.object);
  built.width = page.width;
  built.height = page.height;
  impl.pages.push_back(std::move(built));
  // Advances the count so that a picture added later does not take these numbers.
  impl.next_object += 2;  // its content stream and the page itself
  return {};
}

Status finish_output(PdfOutput& output, const std::string& path) {
  PdfOutput::Impl& impl = output.impl();
  // Output without pages gets one blank A4 page, added through add_page so that the object count
  // stays right.
  if (impl.pages.empty()) {
    if (auto status = add_page(
            output,
            PageContent{
                {}, {}, base::rounded_points(base::kA4WidthPoints, 0), base::rounded_points(base::kA4HeightPoints, 0)});
        !status)
      return status;
  }
  fonts::PreparedFonts prepared;
  // Without any subsets, prepared keeps its defaults and the page content goes out unchanged.
  if (!impl.subsets.empty()) {
    prepared = fonts::prepare_embedding(fonts::font_registry(), impl.subsets);
    for (pdf::BuiltPage& page : impl.pages) page.content = pdf::remap_glyph_codes(page.content, prepared);
  }
  return pdf::write_built_pdf(impl.images, impl.pages, prepared, impl.subsets.missing, path);
}

}  // namespace kavro::convert
