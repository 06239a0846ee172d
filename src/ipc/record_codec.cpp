/*
 * Holds the codec parts that need no template parameter: the failure messages and the reading of
 * annotations. The fail helpers record their message on the reader and return the result of
 * fail(), so a caller can return them directly. read_ann() finds the tag, lets emplace_ann()
 * select the variant alternative, and passes that to the field-table readers.
 */
#include "ipc/record_codec.h"

namespace kavro::ipc::codec {

bool wrong_type(JsonReader& r, std::string_view expected) {
  const auto kind = r.peek();
  if (kind == JsonKind::end) return r.fail("EOF while parsing a value");
  if (kind == JsonKind::invalid) return r.fail("expected value");
  std::string message = "invalid type: ";
  message += json_kind_name(kind);
  message += ", expected ";
  message += expected;
  return r.fail(message);
}

bool fail_length(JsonReader& r, std::size_t given, std::string_view expected) {
  return r.fail("invalid length " + std::to_string(given) + ", expected " + std::string(expected));
}

bool fail_missing(JsonReader& r, std::string_view key) { return r.fail("missing field `" + std::string(key) + "`"); }

bool fail_duplicate(JsonReader& r, std::string_view key) {
  return r.fail("duplicate field `" + std::string(key) + "`");
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string message = "unknown variant `" + std::string(name) + "`, expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) message += ", ";
    message += '`';
    message += names[i];
    message += '`';
  }
  return message;
}

// The fold tries the tags in order and stops at the first match, so kAnnTags must follow the order
// of the variant's alternatives. Without a match, out is left unchanged.
bool emplace_ann(Ann& out, std::string_view tag) {
  bool found = false;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    static_cast<void>(((!found && schema::kAnnTags[I] == tag ? (out.emplace<I>(), found = true) : false) || ...));
  }
  (std::make_index_sequence<std::variant_size_v<Ann>>{});
  return found;
}

bool read_ann(Source& s, Ann& out) {
  JsonReader& r = s.r;
  constexpr std::string_view kExpected = "an annotation";
  const auto kind = r.peek();
  std::string tag;
  if (kind == JsonKind::array) {
    if (!r.begin_array()) return false;
    if (!r.next_element()) return r.failed() ? false : fail_length(r, 0, "an annotation [tag, fields...]");
    if (!read_value(s, tag)) return false;
    if (!emplace_ann(out, tag)) return r.fail(unknown_variant(tag, schema::kAnnTags));
    // The final 1 counts the tag in reported lengths: an array ending before required field 2 is
    // reported as length 3.
    return std::visit([&](auto& a) { return read_elements(s, a, Hint{kExpected}, 0, 1); }, out);
  }
  if (kind != JsonKind::object) return wrong_type(r, kExpected);
  // The tag may come after the fields it selects: find it first, then read
  // the object again with that kind's table.
  const auto start = r.mark();
  if (!r.begin_object()) return false;
  bool tagged = false;
  std::string key;
  while (r.next_member(key)) {
    // A second "k" is skipped here and refused as a duplicate by read_members() in the second
    // pass.
    if (key == "k" && !tagged) {
      if (!read_value(s, tag)) return false;
      tagged = true;
    } else if (!r.skip_value(s.rules.count_tagged_levels)) {
      return false;
    }
  }
  // next_member() returns false on an error as well as at the closing brace.
  if (r.failed()) return false;
  if (!tagged) return fail_missing(r, "k");
  if (!emplace_ann(out, tag)) return r.fail(unknown_variant(tag, schema::kAnnTags));
  r.restore(start);
  if (!r.begin_object()) return false;
  // Passing true makes read_members() accept "k" as the tag instead of skipping it as an unknown
  // key.
  return std::visit([&](auto& a) { return read_members(s, a, true); }, out);
}

}  // namespace kavro::ipc::codec
