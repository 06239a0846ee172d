// Writes Word, Excel and PowerPoint files from arbitrary page models, as the
// PDF conversion does once PDFium has read the pages: the model is read
// from lines of text, so that mutations change words and numbers, not a
// binary layout.
//   page <width> <height>                      a new page
//   block <x> <y> <w> <h> <size> <font>|<text> a text block on it
//   span <bold> <italic> <rgb> <size> <family>|<text>
//                                              a span of the last block
//   background <rgb>                           the last block's background
//   image <x> <y> <w> <h>                      a picture on the page
//   slide                                      the page's picture without text
// Numbers are decimal (rgb too); anything else is skipped. Only the
// sanitizers check the run.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/frompdf/conv_pages.h"
#include "convert/frompdf/writers.h"
#include "scratch_folder.h"

namespace {

using namespace kavro;

// The writers copy pictures as they are, so any bytes do.
constexpr std::string_view kPicture = "\xFF\xD8\xFF\xD9";
// More pages than this cost time and find nothing new.
constexpr std::size_t kMostPages = 64;

class Words {
 public:
  explicit Words(std::string_view line) : rest_(line) {}

  std::string_view word() {
    while (rest_.starts_with(' ')) rest_.remove_prefix(1);
    const std::size_t end = std::min(rest_.find(' '), rest_.size());
    const std::string_view out = rest_.substr(0, end);
    rest_.remove_prefix(end);
    return out;
  }
  template <class Number>
  Number number() {
    const std::string_view text = word();
    Number value{};
    (void)std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  }
  // What is left after the next "|", or nothing without one.
  std::string text() {
    const std::size_t bar = rest_.find('|');
    return bar == std::string_view::npos ? std::string() : std::string(rest_.substr(bar + 1));
  }
  // What lies before the next "|".
  std::string before_bar() {
    while (rest_.starts_with(' ')) rest_.remove_prefix(1);
    return std::string(rest_.substr(0, std::min(rest_.find('|'), rest_.size())));
  }

 private:
  std::string_view rest_;
};

std::vector<pdf::ConvPage> read_pages(std::string_view input) {
  std::vector<pdf::ConvPage> pages;
  while (!input.empty()) {
    const std::size_t feed = std::min(input.find('\n'), input.size());
    Words words(input.substr(0, feed));
    input.remove_prefix(std::min(feed + 1, input.size()));
    const std::string_view kind = words.word();
    if (kind == "page") {
      if (pages.size() == kMostPages) break;
      pdf::ConvPage& page = pages.emplace_back();
      page.width = words.number<float>();
      page.height = words.number<float>();
      continue;
    }
    if (pages.empty()) continue;
    pdf::ConvPage& page = pages.back();
    if (kind == "block") {
      ipc::Block& block = page.blocks.emplace_back();
      block.x = words.number<float>();
      block.y = words.number<float>();
      block.w = words.number<float>();
      block.h = words.number<float>();
      block.size = words.number<float>();
      block.font = words.before_bar();
      block.text = words.text();
    } else if (kind == "span" && !page.blocks.empty()) {
      ipc::Span& span = page.blocks.back().spans.emplace_back();
      span.bold = words.number<int>() != 0;
      span.italic = words.number<int>() != 0;
      span.color = words.number<std::uint32_t>();
      span.size = words.number<float>();
      span.family = words.before_bar();
      span.text = words.text();
    } else if (kind == "background" && !page.blocks.empty()) {
      page.blocks.back().background = words.number<std::uint32_t>();
    } else if (kind == "image") {
      pdf::ConvImage& image = page.images.emplace_back();
      image.jpeg = kPicture;
      image.x = words.number<float>();
      image.y = words.number<float>();
      image.w = words.number<float>();
      image.h = words.number<float>();
    } else if (kind == "slide") {
      page.background = std::string(kPicture);
    }
  }
  return pages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The writers create their file, which must not exist yet.
  static const fuzz::ScratchFolder folder;
  const auto pages = read_pages(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const std::string_view kind : {"docx", "xlsx", "pptx"}) {
    (void)convert::frompdf::write_office_file(kind, pages, folder.fresh("output"));
  }
  return 0;
}
