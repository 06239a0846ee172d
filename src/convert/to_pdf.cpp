/*
 * Turns a list of input files into one PDF and lets it replace the destination only after it has
 * been written and reopened. The first file's extension picks one converter for the whole request;
 * the image converter walks the full list, while the others are given just the first file. Each
 * converter adds its pages to a PdfOutput held by files_to_pdf, and finish_output runs only if the
 * converter succeeded. The pixel and row allowances behind convert_budget() are shared state, so
 * they must be set before a converter starts.
 */
#include "convert/to_pdf.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/io.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "convert/common/budget.h"
#include "convert/converters.h"
#include "convert/flow/layout.h"
#include "convert/flow/text_emit.h"
#include "convert/pdfout/page_builder.h"
#include "pdf/annot/picture.h"
#include "pdf/document.h"
#include "pdf/write.h"

namespace kavro::convert {
namespace {

using ipc::EngineError;
using ipc::ErrorCode;
using Outcome = std::expected<void, EngineError>;

std::unexpected<EngineError> fail(ErrorCode code) { return std::unexpected(EngineError::of(code)); }

std::unexpected<EngineError> too_many_pixels(ipc::ErrorReason reason) {
  return std::unexpected(EngineError::with_reason(ErrorCode::too_large, reason));
}

// The file's size, or none when its metadata cannot be read.
std::optional<std::uint64_t> file_size(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

// The cause of a failed read is dropped here, so callers can report it only as an io error.
std::optional<std::string> read_whole(const std::string& path, std::uint64_t limit) {
  auto bytes = base::read_regular_file(path, base::FileReadOptions{true, limit});
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

Outcome convert_images(PdfOutput& output, const std::vector<std::string>& files) {
  if (files.size() > kMaxImageInputs) return std::unexpected(EngineError::too_large(kLabelImages));
  for (const std::string& path : files) {
    // The size is looked up before the read so that an oversized file is reported as too large and
    // not as an io error.
    const auto size = file_size(path);
    if (!size) return fail(ErrorCode::io);
    if (*size > kMaxImageFileBytes) return std::unexpected(EngineError::too_large(kLabelImage));
    const auto bytes = read_whole(path, kMaxImageFileBytes);
    if (!bytes) return fail(ErrorCode::io);
    // A whole picture over a limit is told apart from a damaged one.
    if (const auto header = pdf::picture_size(*bytes)) {
      // The width is widened first so that the product is taken in 64 bits: 70,000 by 70,000 is
      // 4,900,000,000, more than 32 bits hold.
      const std::uint64_t pixels = std::uint64_t{header->width} * header->height;
      if (pixels > kImageFilePixels) return too_many_pixels(ipc::ErrorReason::image_pixels);
      if (pixels > convert_budget().remaining_pixels) return too_many_pixels(ipc::ErrorReason::all_pixels);
    }
    // A file whose header yields no size skips the checks above, so the decoder is given the pixel
    // limit as well.
    const std::optional<DecodedImage> image = decode_image(*bytes, kImageFilePixels);
    if (!image) return fail(ErrorCode::bad_image);
    const auto w = static_cast<float>(image->width);
    const auto h = static_cast<float>(image->height);
    // A pixel counts as 0.75 points and the longer side is capped at 842 points; smaller pictures
    // are never enlarged. 2000 by 1000 pixels would be 1500 points wide, so the scale is about
    // 0.561 and the page 842 by 421; 800 by 600 keeps scale 1 and gives 600 by 450.
    const float scale = std::min(1.0f, 842.0f / (0.75f * std::max(w, h)));
    const float page_width = 0.75f * w * scale;
    const float page_height = 0.75f * h * scale;
    const XObjectRef ref = add_image_xobject(output, *image);
    // PDF draws an image in a unit square, so the matrix stretches it to the page size and the
    // picture fills the page without margins.
    std::string content = "q " + shortest_number(page_width) + " 0 0 " + shortest_number(page_height) + " 0 0 cm /" +
                          ref.name + " Do Q\n";
    if (auto status = add_page(output, PageContent{std::move(content), {ref}, page_width, page_height}); !status) {
      return status;
    }
  }
  return {};
}

// UTF-8 without its byte-order mark, or else every byte as the character of
// the same code (ISO-8859-1).
std::string decode_text(std::string bytes) {
  const std::size_t mark = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  if (base::is_valid_utf8(std::string_view(bytes).substr(mark))) return bytes.erase(0, mark);
  std::string text;
  text.reserve(bytes.size() * 2);
  // The cast keeps bytes from 0x80 up from turning negative where char is signed; 0xE9 becomes the
  // two bytes C3 A9. A byte-order mark is converted here like any other bytes.
  for (const char byte : bytes) base::append_utf8(text, static_cast<unsigned char>(byte));
  return text;
}

Outcome convert_text(PdfOutput& output, const std::string& path) {
  const auto size = file_size(path);
  if (!size) return fail(ErrorCode::io);
  if (*size > kMaxTextFileBytes) return std::unexpected(EngineError::too_large(kLabelTextFile));
  auto bytes = read_whole(path, kMaxTextFileBytes);
  if (!bytes) return fail(ErrorCode::io);
  TextRun templ;
  templ.size = 10;
  templ.font_class = FontClass::monospace;
  FlowDocument document;
  FlowSection section;
  section.margin_left = section.margin_right = section.margin_top = section.margin_bottom = 56;
  section.streamed_blocks = std::make_shared<TextParagraphs>(decode_text(std::move(*bytes)), templ);
  document.sections.push_back(std::move(section));
  return paginate_flow(document, output);
}

}  // namespace

std::string path_extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // The name ".." needs its own test because its last dot is at index 1, not 0. ".txt" has no
  // extension, and the dot in "a.b/c" belongs to a folder and is not seen.
  if (name == ".." || dot == std::string_view::npos || dot == 0) return {};
  return base::lower_case(base::lossy_utf8(name.substr(dot + 1)));
}

// Later paths are not looked at: in an image request they are judged by whether they decode, not
// by their extension.
Converter choose_converter(std::string_view first_path) {
  const std::string extension = path_extension(first_path);
  if (extension == "png" || extension == "jpg" || extension == "jpeg") return Converter::images;
  if (extension == "txt") return Converter::text;
  if (extension == "docx") return Converter::docx;
  if (extension == "xlsx") return Converter::xlsx;
  if (extension == "pptx") return Converter::pptx;
  return Converter::none;
}

Outcome files_to_pdf(const std::vector<std::string>& files, const std::string& out, const std::string& lang) {
  convert_budget().remaining_pixels = kConversionPixels;
  convert_budget().remaining_merged_rows = kMergedRows;
  // This must come before files.front(), which is undefined on an empty vector.
  if (files.empty()) return fail(ErrorCode::io);
  const Converter converter = choose_converter(files.front());
  PdfOutput output;
  Outcome outcome;
  switch (converter) {
    case Converter::images:
      outcome = convert_images(output, files);
      break;
    case Converter::text:
      outcome = convert_text(output, files.front());
      break;
    case Converter::docx:
      outcome = convert_docx(output, files.front());
      break;
    case Converter::xlsx:
      outcome = convert_xlsx(output, files.front(), lang);
      break;
    case Converter::pptx:
      outcome = convert_pptx(output, files.front());
      break;
    case Converter::none:
      return fail(ErrorCode::unsupported);
  }
  // Pages already added are discarded with the local output when a converter fails.
  if (!outcome) return outcome;
  return finish_output(output, out);
}

Outcome handle_to_pdf(const std::string& dest, const std::vector<std::string>& files, const std::string& lang) {
  // A sibling is in the same directory as the destination, so the final rename stays within one
  // file system and replaces the old file in one step. Every failure path leaves the destination
  // as it was.
  const std::string tmp = pdf::temp_sibling_path(dest, "part");
  if (auto converted = files_to_pdf(files, tmp, lang); !converted) {
    ::unlink(tmp.c_str());
    return converted;
  }
  if (!pdf::open_with_pdfium(tmp, std::nullopt)) {
    ::unlink(tmp.c_str());
    return fail(ErrorCode::unsupported);
  }
  if (::rename(tmp.c_str(), dest.c_str()) != 0) {
    // errno is saved first because unlink may overwrite it.
    const int error = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(EngineError::io_failure(error));
  }
  return {};
}

}  // namespace kavro::convert
