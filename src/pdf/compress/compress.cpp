#include "pdf/compress/compress.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>

#include "pdf/compress/image_codec.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/qpdf_errors.h"
#include "pdf/write.h"

namespace kavro::pdf {
namespace {

// A re-encoded image replaces the old one only when it saves a tenth.
constexpr double kKeepRatio = 0.9;

struct LevelSettings {
  int quality;
  std::uint32_t longest;  // 0: no resampling
  bool flate_and_compact;
};

LevelSettings settings_of(std::uint8_t level) {
  if (level == 1) return {85, 0, false};
  if (level == 2) return {72, 1600, true};
  return {55, 1000, level >= 2};
}

std::optional<std::uint64_t> file_size(const std::string& path) {
  struct stat info {};
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &info) != 0 || info.st_size < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(info.st_size);
}

bool is_candidate(QPDFObjectHandle object) {
  if (!object.isStream()) return false;
  QPDFObjectHandle dict = object.getDict();
  if (name_of(dict.getKey("/Subtype")) != "Image") return false;
  for (const char* key : {"/ImageMask", "/Decode", "/Mask", "/SMaskInData"}) {
    if (dict.hasKey(key)) return false;
  }
  if (!dict.hasKey("/ColorSpace")) return true;
  const auto space = name_of(dict.getKey("/ColorSpace"));
  return space == "DeviceGray" || space == "DeviceRGB";
}

// Decodes, shrinks and re-encodes one image; keeps the result only when it
// is small enough.
void recompress(QPDFObjectHandle image, const LevelSettings& level) {
  QPDFObjectHandle dict = image.getDict();
  const std::string filter = name_of(dict.getKey("/Filter")).value_or("");
  const std::string stored = stored_stream_data(image);
  std::optional<Image> decoded;
  if (filter == "DCTDecode") {
    decoded = decode_jpeg(stored, kMaxJpegDecodeBytes);
  } else if (filter == "FlateDecode" && level.flate_and_compact && int_of(dict.getKey("/BitsPerComponent")) == 8 &&
             !dict.hasKey("/DecodeParms")) {
    decoded = decode_flate_image(image);
  }
  if (!decoded) return;
  const auto [width, height] = reduced_size(decoded->width, decoded->height, level.longest);
  if (width != decoded->width || height != decoded->height) *decoded = resample_triangle(*decoded, width, height);
  const auto jpeg = encode_jpeg(*decoded, level.quality);
  if (!jpeg || static_cast<double>(jpeg->size()) > static_cast<double>(stored.size()) * kKeepRatio) return;
  image.replaceStreamData(*jpeg, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
  dict.removeKey("/DecodeParms");
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(decoded->channels == 1 ? "/DeviceGray" : "/DeviceRGB"));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
}

bool is_empty_stream(QPDFObjectHandle stream) {
  QPDFObjectHandle length = stream.getDict().getKey("/Length");
  if (length.isInteger() && length.getIntValue() > 0) return false;
  return stream.getRawStreamData()->getSize() == 0;
}

// The streams that something paints or shows: named in XObject, Pattern or
// glyph-procedure dictionaries, or an annotation's appearance (directly or
// by state).
void note_drawn(QPDFObjectHandle dict, std::set<QPDFObjGen>& drawn) {
  auto note_values = [&](QPDFObjectHandle holder) {
    if (!holder.isDictionary()) return;
    for (auto& [key, value] : holder.ditems()) {
      if (value.isIndirect()) drawn.insert(value.getObjGen());
    }
  };
  for (const char* key : {"/XObject", "/Pattern", "/CharProcs"}) note_values(dict.getKey(key));
  QPDFObjectHandle ap = dict.getKey("/AP");
  if (!ap.isDictionary()) return;
  for (const char* key : {"/N", "/R", "/D"}) {
    QPDFObjectHandle entry = ap.getKey(key);
    if (entry.isIndirect() && entry.isStream()) {
      drawn.insert(entry.getObjGen());
    } else {
      note_values(entry);
    }
  }
}

// Every object the trailer reaches, and the children of direct containers.
template <class Visit>
void walk_reachable(QPDF& qpdf, Visit&& visit) {
  std::set<QPDFObjGen> seen;
  std::vector<QPDFObjectHandle> queue{qpdf.getTrailer()};
  while (!queue.empty()) {
    QPDFObjectHandle h = queue.back();
    queue.pop_back();
    if (h.isIndirect()) {
      if (!seen.insert(h.getObjGen()).second) continue;
    }
    visit(h);
    QPDFObjectHandle container = h.isStream() ? h.getDict() : h;
    if (container.isDictionary()) {
      for (auto& [key, value] : container.ditems()) queue.push_back(value);
    } else if (container.isArray()) {
      for (auto& item : container.aitems()) queue.push_back(item);
    }
  }
}

// Removes every array item and dictionary entry that refers to one of
// `gone`, in every object and in the trailer.
void drop_references(QPDF& qpdf, const std::set<QPDFObjGen>& gone) {
  auto refers = [&](const QPDFObjectHandle& h) { return h.isIndirect() && gone.contains(h.getObjGen()); };
  std::vector<QPDFObjectHandle> queue = qpdf.getAllObjects();
  queue.push_back(qpdf.getTrailer());
  while (!queue.empty()) {
    QPDFObjectHandle h = queue.back();
    queue.pop_back();
    QPDFObjectHandle container = h.isStream() ? h.getDict() : h;
    if (container.isDictionary()) {
      for (const std::string& key : container.getKeys()) {
        QPDFObjectHandle value = container.getKey(key);
        if (refers(value)) {
          container.removeKey(key);
        } else if (!value.isIndirect() && (value.isDictionary() || value.isArray())) {
          queue.push_back(value);
        }
      }
    } else if (container.isArray()) {
      for (int i = container.getArrayNItems() - 1; i >= 0; --i) {
        QPDFObjectHandle item = container.getArrayItem(i);
        if (refers(item)) {
          container.eraseItem(i);
        } else if (!item.isIndirect() && (item.isDictionary() || item.isArray())) {
          queue.push_back(item);
        }
      }
    }
  }
  for (const QPDFObjGen& og : gone) qpdf.replaceObject(og, QPDFObjectHandle::newNull());
}

// Empty streams go, with what refers to them, unless something draws them:
// a painted form or an appearance without content still has to be found.
void delete_undrawn_empty_streams(QPDF& qpdf) {
  std::set<QPDFObjGen> drawn, empty;
  walk_reachable(qpdf, [&](QPDFObjectHandle h) {
    if (h.isStream()) {
      if (is_empty_stream(h)) empty.insert(h.getObjGen());
      note_drawn(h.getDict(), drawn);
    } else if (h.isDictionary()) {
      note_drawn(h, drawn);
    }
  });
  std::set<QPDFObjGen> gone;
  for (const QPDFObjGen& og : empty) {
    if (!drawn.contains(og)) gone.insert(og);
  }
  if (!gone.empty()) drop_references(qpdf, gone);
}

// Replaces `path` by the compact form of its document when that is smaller;
// any failure leaves it as it was. The form is written beside it rather than
// held in memory next to the document.
void compact_rewrite(const std::string& path) {
  const auto size = file_size(path);
  auto doc = load_pdf_limited(path);
  if (!size || !doc) return;
  const std::string pack = temp_sibling_path(path, "pack");
  const bool packed =
      write_pdf_objects(*doc, pack, WriteForm{.prune = true, .compress = true, .object_streams = true}).has_value();
  const auto packed_size = file_size(pack);
  if (!packed || !packed_size || *packed_size == 0 || *packed_size >= *size ||
      std::rename(pack.c_str(), path.c_str()) != 0) {
    std::remove(pack.c_str());
  }
}

// The images re-encoded, the empty streams gone, saved to `tmp`.
Status recompress_into(const std::string& source, const std::string& tmp, const LevelSettings& settings) {
  // The same size limit as every other reader: a larger file would not fit
  // the engine's memory once parsed.
  auto doc = load_pdf_limited(source);
  if (!doc) return fail(doc.error());
  try {
    QPDF& qpdf = doc->qpdf();
    std::vector<QPDFObjectHandle> objects = qpdf.getAllObjects();
    // A soft mask is the transparency of the image that names it: blurred
    // or blocky, it would fray every edge of that image.
    std::set<QPDFObjGen> masks;
    for (QPDFObjectHandle& object : objects) {
      if (!object.isStream()) continue;
      QPDFObjectHandle mask = object.getDict().getKey("/SMask");
      if (mask.isIndirect()) masks.insert(mask.getObjGen());
    }
    for (QPDFObjectHandle& object : objects) {
      if (!masks.contains(object.getObjGen()) && is_candidate(object)) recompress(object, settings);
    }
    delete_undrawn_empty_streams(qpdf);
  } catch (...) {
    return fail(qpdf_error(std::current_exception()));
  }
  if (!write_pdf_objects(*doc, tmp, WriteForm{.prune = true, .compress = true})) return fail(ErrorCode::io);
  return {};
}

Status compress_into(const std::string& source, const std::string& tmp, std::uint8_t level) {
  const LevelSettings settings = settings_of(level);
  // The source's document is gone before the compact form reads the saved
  // one: the two never share the memory.
  if (auto saved = recompress_into(source, tmp, settings); !saved) return saved;
  if (settings.flate_and_compact) compact_rewrite(tmp);
  return {};
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> reduced_size(std::uint32_t width, std::uint32_t height, std::uint32_t longest) {
  const std::uint32_t longer = std::max(width, height);
  if (longest == 0 || longer <= longest || width == 0 || height == 0) return {width, height};
  const float factor = static_cast<float>(longest) / static_cast<float>(longer);
  auto bound = [factor](std::uint32_t side) {
    const float scaled = std::trunc(static_cast<float>(side) * factor);
    const auto whole = static_cast<std::uint32_t>(std::clamp(scaled, 0.0f, 4'294'967'295.0f));
    return std::max<std::uint32_t>(whole, 1);
  };
  const double ratio = std::min(static_cast<double>(bound(width)) / width, static_cast<double>(bound(height)) / height);
  auto final_side = [ratio](std::uint32_t side) {
    return std::max<std::uint32_t>(static_cast<std::uint32_t>(std::round(side * ratio)), 1);
  };
  return {final_side(width), final_side(height)};
}

std::optional<Image> decode_flate_image(QPDFObjectHandle image) {
  QPDFObjectHandle dict = image.getDict();
  const auto width = int_of(dict.getKey("/Width"));
  const auto height = int_of(dict.getKey("/Height"));
  constexpr std::int64_t kMaxSide = std::numeric_limits<std::uint32_t>::max();
  if (!width || !height || *width < 1 || *height < 1 || *width > kMaxSide || *height > kMaxSide) return std::nullopt;
  if (static_cast<std::uint64_t>(*width) * static_cast<std::uint64_t>(*height) > kMaxImagePixels) return std::nullopt;
  const auto space = name_of(dict.getKey("/ColorSpace"));
  const std::size_t channels = space == "DeviceGray" ? 1 : space == "DeviceRGB" ? 3 : 0;
  if (channels == 0) return std::nullopt;
  return inflate_image(stored_stream_data(image), static_cast<std::uint32_t>(*width),
                       static_cast<std::uint32_t>(*height), channels);
}

Result<CompressSizes> run_compress(const std::string& dest, const std::string& source, std::uint8_t level) {
  CompressSizes sizes;
  const auto before = file_size(source);
  if (!before) return fail(ErrorCode::io);
  sizes.before = *before;
  auto written = write_verified(dest, std::nullopt, [&](const std::string& tmp) -> Status {
    auto made = compress_into(source, tmp, level);
    if (!made) return made;
    const auto after = file_size(tmp);
    if (!after) return fail(ErrorCode::io);
    sizes.after = *after;
    return {};
  });
  if (!written) return fail(written.error());
  return sizes;
}

}  // namespace kavro::pdf
