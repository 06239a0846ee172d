// The JPEG file inside an image stream, whether stored as it is or wrapped
// in other filters on top (some writers compress everything once more, or
// write binary data as text): its camera data is read and cleaned in the
// JPEG itself.
#include <qpdf/QPDFObjectHandle.hh>

#include "base/inflate.h"
#include "pdf/objects.h"
#include "pdf/privacy/internal.h"

namespace kavro::pdf {
namespace {

// A JPEG decoded past this is not read: photos are a few megabytes.
constexpr std::size_t kMaxJpegBytes = 128u << 20;
constexpr int kDeflateLevel = 9;
// Layers over a JPEG that are unwrapped: writers add one or two at most.
// Each is decoded whole, and their sizes add up: more than a few would cost
// the square of the file's size.
constexpr std::size_t kMaxLayers = 8;

enum class Layer { flate, hex, base85 };

bool no_predictor(QPDFObjectHandle params) {
  if (params.isNull()) return true;
  if (!params.isDictionary()) return false;
  QPDFObjectHandle predictor = params.getKey("/Predictor");
  return predictor.isNull() || (predictor.isInteger() && predictor.getIntValue() == 1);
}

std::vector<QPDFObjectHandle> filters_of(QPDFObjectHandle dict) {
  QPDFObjectHandle filter = dict.getKey("/Filter");
  return filter.isArray() ? filter.getArrayAsVector() : std::vector<QPDFObjectHandle>{filter};
}

bool is_jpeg_dictionary(QPDFObjectHandle dict) {
  if (!dict.getKey("/Subtype").isNameAndEquals("/Image")) return false;
  std::vector<QPDFObjectHandle> filters = filters_of(dict);
  return !filters.empty() && filters.back().isNameAndEquals("/DCTDecode");
}

// The layers over the JPEG of an image dictionary, outermost first: its
// filters end with DCTDecode and only Flate without a predictor, ASCIIHex
// and ASCII85 come before, no more than kMaxLayers of them.
std::optional<std::vector<Layer>> jpeg_layers(QPDFObjectHandle dict) {
  if (!is_jpeg_dictionary(dict)) return std::nullopt;
  std::vector<QPDFObjectHandle> filters = filters_of(dict);
  const std::size_t count = filters.size() - 1;
  if (count > kMaxLayers) return std::nullopt;
  QPDFObjectHandle params = dict.getKey("/DecodeParms");
  std::vector<Layer> layers;
  for (std::size_t i = 0; i < count; ++i) {
    QPDFObjectHandle& filter = filters[i];
    if (filter.isNameAndEquals("/ASCIIHexDecode")) {
      layers.push_back(Layer::hex);
    } else if (filter.isNameAndEquals("/ASCII85Decode")) {
      layers.push_back(Layer::base85);
    } else if (filter.isNameAndEquals("/FlateDecode") &&
               no_predictor(params.isArray() ? params.getArrayItem(static_cast<int>(i))
                                             : QPDFObjectHandle::newNull())) {
      layers.push_back(Layer::flate);
    } else {
      return std::nullopt;
    }
  }
  return layers;
}

bool is_white_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Up to '>' (or the end); a last odd digit stands for its high half.
std::optional<std::string> hex_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  int high = -1;
  for (const char c : text) {
    if (c == '>') break;
    if (is_white_space(c)) continue;
    const int digit = hex_digit(c);
    if (digit < 0) return std::nullopt;
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<char>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0) out.push_back(static_cast<char>(high << 4));
  return out;
}

std::string hex_encoded(std::string_view data) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(data.size() * 2 + 1);
  for (const char c : data) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(kDigits[byte >> 4U]);
    out.push_back(kDigits[byte & 15U]);
  }
  out.push_back('>');
  return out;
}

// Groups of five characters from '!' to 'u' for four bytes, 'z' for four
// zeros, up to "~>" (or the end); a last group of n characters gives n - 1
// bytes. "z" expands four times: the output is bounded.
std::optional<std::string> base85_decoded(std::string_view text) {
  if (text.starts_with("<~")) text.remove_prefix(2);
  std::string out;
  std::uint64_t group = 0;
  int count = 0;
  const auto put = [&](int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(group >> (24 - 8 * i) & 0xFF));
  };
  for (const char c : text) {
    if (c == '~') break;
    if (is_white_space(c)) continue;
    if (c == 'z' && count == 0) {
      out.append(4, '\0');
    } else if (c < '!' || c > 'u') {
      return std::nullopt;
    } else {
      group = group * 85 + static_cast<unsigned>(c - '!');
      if (++count == 5) {
        if (group > 0xFFFFFFFFU) return std::nullopt;
        put(4);
        group = 0;
        count = 0;
      }
    }
    if (out.size() > kMaxJpegBytes) return std::nullopt;
  }
  if (count == 1) return std::nullopt;
  if (count > 0) {
    for (int i = count; i < 5; ++i) group = group * 85 + 84;
    if (group > 0xFFFFFFFFU) return std::nullopt;
    put(count - 1);
  }
  return out;
}

std::string base85_encoded(std::string_view data) {
  std::string out;
  out.reserve(data.size() / 4 * 5 + 7);
  for (std::size_t at = 0; at < data.size(); at += 4) {
    const std::size_t bytes = std::min<std::size_t>(4, data.size() - at);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      group = group << 8U | (i < bytes ? static_cast<unsigned char>(data[at + i]) : 0U);
    }
    if (group == 0 && bytes == 4) {
      out.push_back('z');
      continue;
    }
    char digits[5];
    for (int i = 4; i >= 0; --i) {
      digits[i] = static_cast<char>('!' + group % 85);
      group /= 85;
    }
    out.append(digits, bytes + 1);
  }
  out.append("~>");
  return out;
}

}  // namespace

bool is_jpeg_image(const QPDFObjectHandle& stream) {
  QPDFObjectHandle image = stream;
  return image.isStream() && is_jpeg_dictionary(image.getDict());
}

std::optional<std::string> jpeg_of_image(const QPDFObjectHandle& stream) {
  QPDFObjectHandle image = stream;
  if (!image.isStream()) return std::nullopt;
  const auto layers = jpeg_layers(image.getDict());
  if (!layers) return std::nullopt;
  std::string data = stored_stream_data(image);
  for (const Layer layer : *layers) {
    std::optional<std::string> decoded;
    if (layer == Layer::flate) {
      if (auto inflated = base::inflate_bounded(data, {.max_bytes = kMaxJpegBytes})) decoded = std::move(*inflated);
    } else {
      decoded = layer == Layer::hex ? hex_decoded(data) : base85_decoded(data);
    }
    if (!decoded) return std::nullopt;
    data = std::move(*decoded);
  }
  return data;
}

void replace_image_jpeg(QPDFObjectHandle stream, std::string_view jpeg) {
  QPDFObjectHandle dict = stream.getDict();
  const std::vector<Layer> layers = jpeg_layers(dict).value_or(std::vector<Layer>{});
  std::string data(jpeg);
  for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
    if (*layer == Layer::flate) {
      auto deflated = base::deflate(data, kDeflateLevel);
      if (!deflated) throw std::bad_alloc();
      data = std::move(*deflated);
    } else {
      data = *layer == Layer::hex ? hex_encoded(data) : base85_encoded(data);
    }
  }
  stream.replaceStreamData(data, dict.getKey("/Filter"), dict.getKey("/DecodeParms"));
}

}  // namespace kavro::pdf
