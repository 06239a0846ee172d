#include "fonts/cff_charset.h"

#include <algorithm>

#include "fonts/face.h"

namespace kavro::fonts {
namespace {

std::optional<std::uint32_t> read_offset(std::string_view data, std::size_t at, unsigned size) {
  if (size < 1 || size > 4 || at + size > data.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (unsigned i = 0; i < size; ++i) value = (value << 8) | static_cast<unsigned char>(data[at + i]);
  return value;
}

struct Index {
  std::uint16_t count = 0;
  std::size_t end = 0;     // the first byte after the INDEX
  std::string_view first;  // the data of item 0, when there is one
};

std::optional<Index> read_index(std::string_view data, std::size_t at) {
  const auto count = read_u16(data, at);
  if (!count) return std::nullopt;
  Index index;
  index.count = *count;
  if (index.count == 0) {
    index.end = at + 2;
    return index;
  }
  if (at + 3 > data.size()) return std::nullopt;
  const unsigned size = static_cast<unsigned char>(data[at + 2]);
  const std::size_t offsets = at + 3;
  const std::size_t base = offsets + (std::size_t{index.count} + 1) * size - 1;  // offsets count from 1
  const auto first = read_offset(data, offsets, size);
  const auto second = read_offset(data, offsets + size, size);
  const auto last = read_offset(data, offsets + std::size_t{index.count} * size, size);
  if (!first || !second || !last || *first < 1 || *second < *first || *last < *second) return std::nullopt;
  if (base + *last > data.size()) return std::nullopt;
  index.first = data.substr(base + *first, *second - *first);
  index.end = base + *last;
  return index;
}

struct TopDict {
  bool ros = false;
  std::optional<std::int32_t> charset;
  std::optional<std::int32_t> char_strings;
};

// Only integer operands matter here; a real is skipped.
std::optional<TopDict> read_top_dict(std::string_view dict) {
  TopDict top;
  std::vector<std::int32_t> operands;
  std::size_t at = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(dict[k]); };
  while (at < dict.size()) {
    const unsigned b0 = byte(at);
    if (b0 >= 32 && b0 <= 246) {
      operands.push_back(static_cast<std::int32_t>(b0) - 139);
      at += 1;
    } else if (b0 >= 247 && b0 <= 254) {
      if (at + 2 > dict.size()) return std::nullopt;
      const std::int32_t high = b0 <= 250 ? static_cast<std::int32_t>(b0 - 247) : static_cast<std::int32_t>(b0 - 251);
      const std::int32_t magnitude = high * 256 + byte(at + 1) + 108;
      operands.push_back(b0 <= 250 ? magnitude : -magnitude);
      at += 2;
    } else if (b0 == 28) {
      const auto value = read_i16(dict, at + 1);
      if (!value) return std::nullopt;
      operands.push_back(*value);
      at += 3;
    } else if (b0 == 29) {
      const auto value = read_u32(dict, at + 1);
      if (!value) return std::nullopt;
      operands.push_back(static_cast<std::int32_t>(*value));
      at += 5;
    } else if (b0 == 30) {
      ++at;
      while (at < dict.size() && (byte(at) & 0x0F) != 0x0F && (byte(at) & 0xF0) != 0xF0) ++at;
      if (at >= dict.size()) return std::nullopt;
      operands.push_back(0);
      ++at;
    } else if (b0 <= 21) {
      unsigned op = b0;
      if (b0 == 12) {
        if (at + 1 >= dict.size()) return std::nullopt;
        op = 1200 + byte(at + 1);
        ++at;
      }
      ++at;
      if (op == 1230) top.ros = true;
      if (op == 15 && operands.size() == 1) top.charset = operands[0];
      if (op == 17 && operands.size() == 1) top.char_strings = operands[0];
      operands.clear();
    } else {
      return std::nullopt;  // reserved
    }
  }
  return top;
}

// Where the charset of a CID-keyed program lies, and how many glyphs it
// covers.
struct CharsetPlace {
  CffKind kind = CffKind::unreadable;
  std::size_t offset = 0;
  std::uint16_t glyphs = 0;
};

CharsetPlace find_charset(std::string_view cff) {
  CharsetPlace place;
  if (cff.size() < 4) return place;
  const std::size_t header = static_cast<unsigned char>(cff[2]);
  const auto names = read_index(cff, header);
  if (!names) return place;
  const auto dicts = read_index(cff, names->end);
  if (!dicts || dicts->count == 0) return place;
  const auto top = read_top_dict(dicts->first);
  if (!top) return place;
  if (!top->ros) {
    place.kind = CffKind::name_keyed;
    return place;
  }
  // A CID-keyed program has a charset of its own (0 to 2 name the
  // predefined glyph-name charsets, which it cannot use).
  if (!top->charset || !top->char_strings || *top->charset <= 2 || *top->char_strings <= 0) return place;
  const auto strings = read_index(cff, static_cast<std::size_t>(*top->char_strings));
  if (!strings || strings->count == 0 || static_cast<std::size_t>(*top->charset) >= cff.size()) return place;
  place.kind = CffKind::cid_keyed;
  place.offset = static_cast<std::size_t>(*top->charset);
  place.glyphs = strings->count;
  return place;
}

void put_u16(std::string& out, std::size_t at, std::uint32_t value) {
  out[at] = static_cast<char>((value >> 8) & 0xFF);
  out[at + 1] = static_cast<char>(value & 0xFF);
}

// The charset's CIDs, and in `end` the first byte after it.
CffCharset read_charset(std::string_view cff, std::size_t& end) {
  CffCharset result;
  const CharsetPlace place = find_charset(cff);
  if (place.kind != CffKind::cid_keyed) {
    result.kind = place.kind;
    return result;
  }
  std::vector<std::uint16_t> cids{0};  // glyph 0 is CID 0
  cids.reserve(place.glyphs);
  std::size_t at = place.offset;
  const unsigned format = static_cast<unsigned char>(cff[at++]);
  while (cids.size() < place.glyphs) {
    const auto first = read_u16(cff, at);
    if (!first) return result;
    if (format == 0) {
      cids.push_back(*first);
      at += 2;
      continue;
    }
    std::uint32_t left = 0;
    if (format == 1 && at + 2 < cff.size()) {
      left = static_cast<unsigned char>(cff[at + 2]);
      at += 3;
    } else if (format == 2 && read_u16(cff, at + 2)) {
      left = *read_u16(cff, at + 2);
      at += 4;
    } else {
      return result;
    }
    for (std::uint32_t k = 0; k <= left && cids.size() < place.glyphs; ++k) {
      const std::uint32_t cid = std::uint32_t{*first} + k;
      if (cid > 0xFFFF) return result;
      cids.push_back(static_cast<std::uint16_t>(cid));
    }
  }
  result.kind = CffKind::cid_keyed;
  result.cids = std::move(cids);
  end = at;
  return result;
}

}  // namespace

CffCharset read_cff_charset(std::string_view cff) {
  std::size_t end = 0;
  return read_charset(cff, end);
}

CffKind number_cids_by_glyph(std::string& cff) {
  std::size_t end = 0;
  const CffCharset charset = read_charset(cff, end);
  if (charset.kind != CffKind::cid_keyed) return charset.kind;
  // Identity never takes more room than the charset read: format 0 keeps
  // one entry per glyph, a range of format 1 covers at most 256 glyphs and
  // the old ranges at least as many, format 2 needs a single range.
  const std::size_t offset = find_charset(cff).offset;
  const unsigned format = static_cast<unsigned char>(cff[offset]);
  const std::size_t entry = format == 0 ? 2 : format == 1 ? 3 : 4;
  const auto count = static_cast<std::uint32_t>(charset.cids.size());
  std::size_t at = offset + 1;
  for (std::uint32_t first = 1; first < count; at += entry) {
    if (at + entry > end) return CffKind::unreadable;  // never, as shown above
    const std::uint32_t span = format == 0   ? 1
                               : format == 1 ? std::min<std::uint32_t>(count - first, 256)
                                             : count - first;
    put_u16(cff, at, first);
    if (format == 1) cff[at + 2] = static_cast<char>(span - 1);
    if (format == 2) put_u16(cff, at + 2, span - 1);
    first += span;
  }
  return CffKind::cid_keyed;
}

}  // namespace kavro::fonts
