#include "app/commands/doc_records.h"

#include <cstdint>
#include <optional>

#include "ipc/record_codec.h"

namespace kavro::app {
namespace {

// The page receives the engine's records as the engine wrote them.
template <class T>
void write_list(std::string& out, const std::vector<T>& items) {
  ipc::JsonWriter w(out);
  ipc::codec::write_value(w, items, ipc::FloatForm::shortest);
}

// The code point of the UTF-8 sequence at `i` and its length; nullopt for an
// invalid or truncated sequence.
struct Decoded {
  char32_t code;
  std::size_t length;
};

std::optional<Decoded> decode_at(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return std::nullopt;
  }
  if (i + length > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0u) != 0x80u) return std::nullopt;
    code = (code << 6) | (byte(i + k) & 0x3Fu);
  }
  return Decoded{code, length};
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

void write_fields(std::string& out, const std::vector<ipc::Field>& fields) { write_list(out, fields); }
void write_annots(std::string& out, const std::vector<ipc::Existing>& annots) { write_list(out, annots); }
void write_chars(std::string& out, const std::vector<ipc::Ch>& chars) { write_list(out, chars); }
void write_blocks(std::string& out, const std::vector<ipc::Block>& blocks) { write_list(out, blocks); }
void write_outline(std::string& out, const std::vector<ipc::OutlineItem>& items) { write_list(out, items); }

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto decoded = decode_at(text, begin);
    if (!decoded || !is_white_space(decoded->code)) break;
    begin += decoded->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // The start of the last sequence: back over continuation bytes, at most 3.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0u) == 0x80u) --start;
    const auto decoded = decode_at(text, start);
    if (!decoded || start + decoded->length != end || !is_white_space(decoded->code)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string clean_text(std::string_view text, std::size_t max_chars) {
  std::string out;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size() && kept < max_chars;) {
    const auto decoded = decode_at(text, i);
    const std::size_t length = decoded ? decoded->length : 1;
    const char32_t code = decoded ? decoded->code : 0xFFFD;
    if (code >= 0x20 && !(code >= 0x7F && code <= 0x9F)) {
      if (decoded) {
        out.append(text.substr(i, length));
      } else {
        out.append("\xEF\xBF\xBD");
      }
      ++kept;
    }
    i += length;
  }
  return out;
}

}  // namespace kavro::app
