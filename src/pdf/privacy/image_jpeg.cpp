// The JPEG file inside an image stream, whether stored as it is or wrapped
// in Flate on top (some writers compress everything once more): its camera
// data is read and cleaned in the JPEG itself.
#include <qpdf/QPDFObjectHandle.hh>

#include "base/inflate.h"
#include "pdf/objects.h"
#include "pdf/privacy/internal.h"

namespace kavro::pdf {
namespace {

// A JPEG inflated past this is not read: photos are a few megabytes.
constexpr std::size_t kMaxJpegBytes = 128u << 20;
constexpr int kDeflateLevel = 9;
// Flate layers over a JPEG that are unwrapped: writers add one at most.
constexpr int kMaxFlateLayers = 8;

bool no_predictor(QPDFObjectHandle params) {
  if (params.isNull()) return true;
  if (!params.isDictionary()) return false;
  QPDFObjectHandle predictor = params.getKey("/Predictor");
  return predictor.isNull() || (predictor.isInteger() && predictor.getIntValue() == 1);
}

// How many Flate layers wrap the JPEG of an image dictionary: its filters
// end with DCTDecode and only Flate without a predictor comes before.
std::optional<int> flate_layers(QPDFObjectHandle dict) {
  if (!dict.getKey("/Subtype").isNameAndEquals("/Image")) return std::nullopt;
  QPDFObjectHandle filter = dict.getKey("/Filter");
  std::vector<QPDFObjectHandle> filters =
      filter.isArray() ? filter.getArrayAsVector() : std::vector<QPDFObjectHandle>{filter};
  if (filters.empty() || !filters.back().isNameAndEquals("/DCTDecode")) return std::nullopt;
  QPDFObjectHandle params = dict.getKey("/DecodeParms");
  const int layers = static_cast<int>(filters.size()) - 1;
  // Each layer is inflated whole, and their sizes add up: more than a few
  // would cost the square of the file's size.
  if (layers > kMaxFlateLayers) return std::nullopt;
  for (int i = 0; i < layers; ++i) {
    if (!filters[static_cast<std::size_t>(i)].isNameAndEquals("/FlateDecode")) return std::nullopt;
    QPDFObjectHandle own = params.isArray() ? params.getArrayItem(i) : QPDFObjectHandle::newNull();
    if (!no_predictor(own)) return std::nullopt;
  }
  return layers;
}

}  // namespace

std::optional<std::string> jpeg_of_image(const QPDFObjectHandle& stream) {
  QPDFObjectHandle image = stream;
  if (!image.isStream()) return std::nullopt;
  const auto layers = flate_layers(image.getDict());
  if (!layers) return std::nullopt;
  std::string data = stored_stream_data(image);
  for (int i = 0; i < *layers; ++i) {
    auto inflated = base::inflate_bounded(data, {.max_bytes = kMaxJpegBytes});
    if (!inflated) return std::nullopt;
    data = std::move(*inflated);
  }
  return data;
}

void replace_image_jpeg(QPDFObjectHandle stream, std::string_view jpeg) {
  QPDFObjectHandle dict = stream.getDict();
  const int layers = flate_layers(dict).value_or(0);
  std::string data(jpeg);
  for (int i = 0; i < layers; ++i) {
    auto deflated = base::deflate(data, kDeflateLevel);
    if (!deflated) throw std::bad_alloc();
    data = std::move(*deflated);
  }
  stream.replaceStreamData(data, dict.getKey("/Filter"), dict.getKey("/DecodeParms"));
}

}  // namespace kavro::pdf
