// The report's text helpers and the readers of embedded metadata formats:
// XMP packets and the Exif data of JPEG images.
#include <algorithm>
#include <set>

#include "base/jpeg_markers.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "pdf/privacy/internal.h"

namespace kavro::pdf {

// Builds the result in one pass, writing a blank only once a later character needs it, so leading
// and trailing white space vanish and inner runs become one space. The limit counts decoded
// characters, not bytes, and the ellipsis comes on top of it: with limit 3, "a  bcd" gives "a b…".
std::string collapse_truncate(std::string_view text, std::size_t limit) {
  std::string joined;
  std::size_t chars = 0;
  std::size_t cut_at = std::string::npos;  // byte length after `limit` characters
  bool pending_blank = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto c = base::decode_utf8(text, pos);
    const std::size_t from = pos;
    pos += c.length;
    if (c.valid && base::is_white_space(c.code)) {
      pending_blank = !joined.empty();
      continue;
    }
    // Must run after each append, so that the recorded byte length includes the character just
    // counted and a cut never splits a UTF-8 sequence.
    const auto count = [&] {
      if (++chars == limit) cut_at = joined.size();
    };
    if (pending_blank) {
      joined.push_back(' ');
      count();
      pending_blank = false;
    }
    if (c.valid) {
      joined.append(text.substr(from, c.length));
    } else {
      base::append_utf8(joined, base::kReplacementCharacter);
    }
    count();
  }
  // Text of exactly `limit` characters comes back whole, without an ellipsis.
  if (chars <= limit) return joined;
  // With a limit of 0 the counter never equals it, so `cut_at` is still npos here and must not
  // reach resize().
  joined.resize(limit == 0 ? 0 : cut_at);
  joined += "\u2026";
  return joined;
}

namespace {

constexpr std::size_t kMaxXmpPairs = 40;
constexpr std::size_t kXmpValueChars = 200;

// `from` must not be empty, or the search would match forever. Stepping over the replacement keeps
// it from being matched again: "&amp;amp;" becomes "&amp;", not "&".
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

void push_xmp_value(std::vector<std::pair<std::string, std::string>>& pairs, std::string_view label,
                    std::string_view raw) {
  std::string value(raw);
  replace_all(value, "&amp;", "&");
  replace_all(value, "&lt;", "<");
  replace_all(value, "&gt;", ">");
  replace_all(value, "&quot;", "\"");
  value = collapse_truncate(value, kXmpValueChars);
  // The cap covers the whole list, including pairs that were in it before this packet.
  if (value.empty() || pairs.size() >= kMaxXmpPairs) return;
  std::pair<std::string, std::string> pair{std::string(label), std::move(value)};
  // Compared after collapsing and cutting, so values that differ only in white space or beyond the
  // cut count as one. The same value under another label is kept.
  if (std::find(pairs.begin(), pairs.end(), pair) != pairs.end()) return;
  pairs.push_back(std::move(pair));
}

}  // namespace

// Searches the packet as plain text rather than parsing XML, so damaged packets still give what
// can be found. Pairs are appended grouped by label, in table order, not in packet order.
void read_xmp_fields(std::string_view xmp, std::vector<std::pair<std::string, std::string>>& pairs) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"creatorTool", "xmp:CreatorTool"}, {"producer", "pdf:Producer"}, {"software", "stEvt:softwareAgent"},
      {"documentId", "xmpMM:DocumentID"}, {"creator", "dc:creator"},
  };
  for (const auto& [label, name] : kNames) {
    std::size_t at = 0;
    while ((at = xmp.find(name, at)) != std::string_view::npos) {
      at += name.size();
      const std::string_view rest = xmp.substr(at);
      // The attribute form: for ="Foo" the closing quote is at 5, and the 3 bytes from 2 are the
      // value.
      if (rest.starts_with("=\"")) {
        const std::size_t close = rest.find('"', 2);
        if (close != std::string_view::npos) push_xmp_value(pairs, label, rest.substr(2, close - 2));
      } else if (rest.starts_with(">")) {
        const std::string closing = "</" + std::string(name) + ">";
        const std::size_t close = rest.find(closing, 1);
        // `at` is already past this name, so the search moves on.
        if (close == std::string_view::npos) continue;
        const std::string_view content = rest.substr(1, close - 1);
        constexpr std::string_view kItem = "<rdf:li";
        if (content.find(kItem) == std::string_view::npos) {
          push_xmp_value(pairs, label, content);
          continue;
        }
        // Each piece after an item opening gives the text between its first
        // ">" and the next "<".
        std::size_t item = content.find(kItem);
        // For <rdf:li>Ann</rdf:li><rdf:li>Bo</rdf:li> this pushes "Ann", then "Bo". Closing tags
        // do not match the item opening because of their slash, and attributes fall before the
        // ">".
        while (item != std::string_view::npos) {
          const std::size_t next = content.find(kItem, item + kItem.size());
          const std::string_view piece =
              content.substr(item + kItem.size(),
                             next == std::string_view::npos ? std::string_view::npos : next - item - kItem.size());
          const std::size_t gt = piece.find('>');
          if (gt != std::string_view::npos) {
            const std::string_view after = piece.substr(gt + 1);
            push_xmp_value(pairs, label, after.substr(0, after.find('<')));
          }
          item = next;
        }
      }
    }
  }
}

namespace {

constexpr std::size_t kMaxTiffEntries = 200;
constexpr std::size_t kMaxCameras = 20;
constexpr std::size_t kCameraChars = 60;

// Reads the Exif TIFF structure; little-endian after "II", else big-endian.
class TiffReader {
 public:
  explicit TiffReader(std::string_view data) : data_(data), little_(data.starts_with("II")) {}
  std::size_t size() const { return data_.size(); }
  std::uint32_t u16(std::size_t at) const { return read(at, 2); }
  std::uint32_t u32(std::size_t at) const { return read(at, 4); }
  std::string_view bytes(std::size_t at, std::size_t n) const { return data_.substr(at, n); }

 private:
  // Does no bounds check: callers must first make sure that `at + n` lies within the data. The
  // bytes 01 02 read as 0x0201 in little-endian order and as 0x0102 in big-endian.
  std::uint32_t read(std::size_t at, int n) const {
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
      const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(data_[at + static_cast<std::size_t>(i)]));
      value |= little_ ? byte << (8 * i) : byte << (8 * (n - 1 - i));
    }
    return value;
  }
  std::string_view data_;
  bool little_;
};

// NUL padding is taken off both ends before white space; text of nothing but NULs gives an empty
// string, which the caller ignores.
std::string camera_text(std::string_view raw) {
  std::string text = base::lossy_utf8(raw);
  const std::size_t first = text.find_first_not_of('\0');
  if (first == std::string::npos) return {};
  text = text.substr(first, text.find_last_not_of('\0') - first + 1);
  return collapse_truncate(base::trim_white_space(text), kCameraChars);
}

void read_tiff(std::string_view data, ipc::Report& report, std::vector<std::string>& cameras) {
  if (data.size() < 8) return;
  const TiffReader tiff(data);
  // Held in 64 bits, so that adding to an offset read from the file cannot wrap past the size
  // checks below.
  const std::uint64_t dir = tiff.u32(4);
  if (dir + 2 > tiff.size()) return;
  const std::uint32_t count = tiff.u16(static_cast<std::size_t>(dir));
  if (count == 0) return;
  std::string camera;
  bool located = false;
  for (std::size_t i = 0; i < std::min<std::size_t>(count, kMaxTiffEntries); ++i) {
    const std::uint64_t entry = dir + 2 + 12 * i;
    // A directory cut short still counts for the entries read so far.
    if (entry + 12 > tiff.size()) break;
    const auto at = static_cast<std::size_t>(entry);
    const std::uint32_t tag = tiff.u16(at);
    if (tag == 34853) located = true;
    // Tag 272 wins in either order: it replaces text taken from 271, while 271 is read only as
    // long as there is no text.
    if (tag != 272 && !(tag == 271 && camera.empty())) continue;
    const std::uint32_t n = tiff.u32(at + 4);
    std::string_view raw;
    // A value of up to 4 bytes sits in the entry itself; a longer one is found through the offset
    // stored there.
    if (n <= 4) {
      raw = tiff.bytes(at + 8, n);
    } else {
      const std::uint64_t offset = tiff.u32(at + 8);
      if (offset + n > tiff.size()) continue;
      raw = tiff.bytes(static_cast<std::size_t>(offset), n);
    }
    if (std::string text = camera_text(raw); !text.empty()) camera = std::move(text);
  }
  // Counted after the loop, so an image adds one at most, even if the tag repeats.
  if (located) ++report.images_gps;
  if (!camera.empty() && cameras.size() < kMaxCameras &&
      std::find(cameras.begin(), cameras.end(), camera) == cameras.end()) {
    cameras.push_back(std::move(camera));
  }
}

}  // namespace

// Walks the segments from one marker to the next and stops at the first Exif segment, so each
// image is counted once at most.
void read_jpeg_metadata(std::string_view jpeg, ipc::Report& report, std::vector<std::string>& cameras) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
  if (jpeg.size() < 6 || byte(0) != 0xFF || byte(1) != 0xD8) return;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && byte(at) == 0xFF) {
    const unsigned marker = byte(at + 1);
    // Past the start of scan come compressed picture data, which have no segment lengths to step
    // by.
    if (marker == 0xD9 || marker == 0xDA) return;
    if (marker == 0xFF || base::jpeg_marker_stands_alone(marker)) {
      at += marker == 0xFF ? 1 : 2;
      continue;
    }
    // The length is big-endian and includes its own two bytes: 00 10 means 16, so the payload has
    // 14 bytes and the next marker is at `at + 18`.
    const std::size_t length = std::size_t{byte(at + 2)} << 8 | byte(at + 3);
    const std::size_t end = at + 2 + length;
    // Without the check for 2, `length - 2` would wrap to a huge size.
    if (marker == 0xE1 && end <= jpeg.size() && length >= 2) {
      const std::string_view payload = jpeg.substr(at + 4, length - 2);
      // The explicit size is needed because the literal holds NULs, at which a plain conversion
      // would stop.
      if (payload.size() > 5 && payload.starts_with(std::string_view("Exif\0\0", 6))) {
        ++report.images_exif;
        // TIFF offsets count from the byte after this six-byte prefix, so the reader gets a view
        // that starts there.
        read_tiff(payload.substr(6), report, cameras);
        return;
      }
    }
    at = end;
  }
}

}  // namespace kavro::pdf
