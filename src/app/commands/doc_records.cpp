#include "app/commands/doc_records.h"

#include <cstdint>
#include <optional>

#include "ipc/json_writer.h"

namespace kavro::app {
namespace {

using ipc::JsonWriter;

void write_box(JsonWriter& w, float x, float y, float width, float height) {
  w.key("x").f32(x).key("y").f32(y).key("w").f32(width).key("h").f32(height);
}

void write_oid(JsonWriter& w, const ipc::ObjectRef& oid) {
  w.key("oid").begin_array().u64(oid.num).u64(oid.gen).end_array();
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

void write_fields(std::string& out, const std::vector<ipc::Field>& fields) {
  JsonWriter w(out);
  w.begin_array();
  for (const auto& field : fields) {
    w.begin_object();
    write_oid(w, field.oid);
    w.key("page").u64(field.page).key("name").string(field.name).key("kind").string(field.kind);
    w.key("value").string(field.value).key("on").string(field.on).key("options").begin_array();
    for (const auto& option : field.options) w.string(option);
    w.end_array();
    write_box(w, field.x, field.y, field.w, field.h);
    w.end_object();
  }
  w.end_array();
}

void write_annots(std::string& out, const std::vector<ipc::Existing>& annots) {
  JsonWriter w(out);
  w.begin_array();
  for (const auto& annot : annots) {
    w.begin_object();
    write_oid(w, annot.oid);
    w.key("page").u64(annot.page).key("sub").string(annot.sub);
    write_box(w, annot.x, annot.y, annot.w, annot.h);
    if (annot.edit) w.key("edit").string(*annot.edit);
    if (annot.text) w.key("text").string(*annot.text);
    if (annot.da) w.key("da").string(*annot.da);
    w.end_object();
  }
  w.end_array();
}

void write_chars(std::string& out, const std::vector<ipc::Ch>& chars) {
  JsonWriter w(out);
  w.begin_array();
  for (const auto& ch : chars) {
    w.begin_object().key("c").string(ch.c);
    write_box(w, ch.x, ch.y, ch.w, ch.h);
    w.end_object();
  }
  w.end_array();
}

void write_blocks(std::string& out, const std::vector<ipc::Block>& blocks) {
  JsonWriter w(out);
  w.begin_array();
  for (const auto& block : blocks) {
    w.begin_object().key("ids").begin_array();
    for (const auto id : block.ids) w.u64(id);
    w.end_array().key("text").string(block.text);
    write_box(w, block.x, block.y, block.w, block.h);
    w.key("size").f32(block.size).key("font").string(block.font).key("subset").boolean(block.subset);
    w.key("spans").begin_array();
    for (const auto& span : block.spans) {
      w.begin_object().key("text").string(span.text).key("bold").boolean(span.bold);
      w.key("italic").boolean(span.italic).key("color").u64(span.color).key("family").string(span.family);
      w.key("size").f32(span.size).end_object();
    }
    w.end_array().end_object();
  }
  w.end_array();
}

void write_outline(std::string& out, const std::vector<ipc::OutlineItem>& items) {
  JsonWriter w(out);
  w.begin_array();
  for (const auto& item : items) {
    w.begin_object().key("level").u64(item.level).key("title").string(item.title).key("page");
    if (item.page) {
      w.u64(*item.page);
    } else {
      w.null();
    }
    w.end_object();
  }
  w.end_array();
}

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
