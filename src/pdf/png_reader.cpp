#include "pdf/png_reader.h"

#include <png.h>

#include <cstring>
#include <new>
#include <vector>

namespace kavro::pdf {
namespace {

struct MemoryInput {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t at = 0;
};

void read_input(png_structp png, png_bytep out, std::size_t length) {
  auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
  // A chunk claiming more than the file holds ends here, at the file's end.
  if (length > input->size - input->at) png_error(png, "cut short");
  std::memcpy(out, input->data + input->at, length);
  input->at += length;
}

[[noreturn]] void jump_back(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void quiet(png_structp, png_const_charp) {}

class PngReader {
 public:
  PngReader() : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_back, quiet)) {
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~PngReader() {
    if (png_ != nullptr) png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
  }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  bool ready() const { return png_ != nullptr && info_ != nullptr; }

  // The header, with the limits set before the first chunk is read and the
  // transforms to 8-bit RGBA. Nothing with a destructor lives in this frame:
  // libpng's errors jump back into it.
  bool read_header(MemoryInput& input, std::uint64_t max_pixels, std::uint32_t& width, std::uint32_t& height) {
    if (setjmp(png_jmpbuf(png_)) != 0) return false;
    png_set_read_fn(png_, &input, read_input);
    png_set_user_limits(png_, kMaxPngSide, kMaxPngSide);
    png_set_chunk_malloc_max(png_, kMaxPngChunkBytes);
    png_set_chunk_cache_max(png_, kMaxPngKeptChunks);
    // Every chunk but IHDR, PLTE, tRNS, IDAT and IEND is passed over unread.
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png_, info_);
    width = png_get_image_width(png_, info_);
    height = png_get_image_height(png_, info_);
    if (width == 0 || height == 0 || std::uint64_t{width} * height > max_pixels) return false;
    png_set_expand(png_);
    png_set_scale_16(png_);
    png_set_gray_to_rgb(png_);
    png_set_add_alpha(png_, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    return png_get_rowbytes(png_, info_) == std::size_t{width} * 4;
  }

  bool read_rows(png_bytepp rows) {
    if (setjmp(png_jmpbuf(png_)) != 0) return false;
    png_read_image(png_, rows);
    return true;
  }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

}  // namespace

std::optional<RgbaImage> decode_png_rgba(std::string_view bytes, std::uint64_t max_pixels) {
  try {
    PngReader reader;
    if (!reader.ready()) return std::nullopt;
    MemoryInput input{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
    RgbaImage image;
    if (!reader.read_header(input, max_pixels, image.width, image.height)) return std::nullopt;
    const std::size_t stride = std::size_t{image.width} * 4;
    image.rgba.reset(new std::uint8_t[stride * image.height]);
    std::vector<png_bytep> rows(image.height);
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = image.rgba.get() + y * stride;
    if (!reader.read_rows(rows.data())) return std::nullopt;
    return image;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace kavro::pdf
