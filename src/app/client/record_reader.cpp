/*
 * Wraps the pull reader's scalar reads so that a value of the wrong kind fails with a message
 * naming what was met and what was expected. Each scalar reader peeks at the kind before consuming
 * anything, then leaves parsing to the reader. The optional readers take a null themselves and
 * pass other values to the plain ones, while arrays go through the list and fixed-length templates
 * with a lambda per element. Failures travel up as false, with the text already recorded on the
 * reader.
 */
#include "app/client/record_reader.h"

namespace kavro::app::json {

// End of input and unparsable bytes have no kind to name, so they get their own texts before the
// "invalid type" message is built.
bool wrong_type(JsonReader& r, std::string_view expected) {
  const auto kind = r.peek();
  if (kind == JsonKind::end) return r.fail("EOF while parsing a value");
  if (kind == JsonKind::invalid) return r.fail("expected value");
  std::string message = "invalid type: ";
  message += ipc::json_kind_name(kind);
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

bool read_text(JsonReader& r, std::string& out) {
  if (r.peek() != JsonKind::string) return wrong_type(r, "a string");
  return r.read_string(out);
}

bool read_bool(JsonReader& r, bool& out) {
  if (r.peek() != JsonKind::boolean) return wrong_type(r, "a boolean");
  return r.read_bool(out);
}

bool read_u8(JsonReader& r, std::uint8_t& out) {
  // Checks only the kind: 300 or -1 is a number and passes here, leaving the width to the reader's
  // own read.
  if (r.peek() != JsonKind::number) return wrong_type(r, "an unsigned 8-bit integer");
  return r.read_u8(out);
}

bool read_u16(JsonReader& r, std::uint16_t& out) {
  if (r.peek() != JsonKind::number) return wrong_type(r, "an unsigned 16-bit integer");
  return r.read_u16(out);
}

bool read_u32(JsonReader& r, std::uint32_t& out) {
  if (r.peek() != JsonKind::number) return wrong_type(r, "an unsigned 32-bit integer");
  return r.read_u32(out);
}

bool read_u64(JsonReader& r, std::uint64_t& out) {
  if (r.peek() != JsonKind::number) return wrong_type(r, "an unsigned 64-bit integer");
  return r.read_u64(out);
}

bool read_i32(JsonReader& r, std::int32_t& out) {
  if (r.peek() != JsonKind::number) return wrong_type(r, "a signed 32-bit integer");
  return r.read_i32(out);
}

bool read_f32(JsonReader& r, float& out) {
  if (r.peek() != JsonKind::number) return wrong_type(r, "a number");
  return r.read_f32(out);
}

bool read_optional_text(JsonReader& r, std::optional<std::string>& out) {
  if (r.peek() == JsonKind::null) {
    out.reset();
    return r.read_null();
  }
  // The value is created first and filled in place, so after a failed read `out` can hold an
  // unfinished string.
  return read_text(r, out.emplace());
}

bool read_optional_bool(JsonReader& r, std::optional<bool>& out) {
  if (r.peek() == JsonKind::null) {
    out.reset();
    return r.read_null();
  }
  return read_bool(r, out.emplace());
}

bool read_optional_u16(JsonReader& r, std::optional<std::uint16_t>& out) {
  if (r.peek() == JsonKind::null) {
    out.reset();
    return r.read_null();
  }
  return read_u16(r, out.emplace());
}

bool read_four_floats(JsonReader& r, std::array<float, 4>& out) {
  // Elements land in `out` as they are read. [1, 2, 3] fails with "invalid length 3", while five
  // or more elements fail with "invalid length 5", since reading stops at the first extra one.
  return read_fixed_array<4>(r, [&](std::size_t i) { return read_f32(r, out[i]); }, "an array of four numbers");
}

bool read_point(JsonReader& r, std::array<float, 2>& out) {
  return read_fixed_array<2>(r, [&](std::size_t i) { return read_f32(r, out[i]); }, "a point [x, y]");
}

bool read_text_list(JsonReader& r, std::vector<std::string>& out) {
  return read_list(r, out, [&](std::string& s) { return read_text(r, s); }, "a list of strings");
}

}  // namespace kavro::app::json
