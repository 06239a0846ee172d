// Strict pull reader for the protocol's JSON, shared by both programs, and a
// small generic JSON value for the few places that keep a value as it came.
//
// The reader walks one text held in memory. It refuses what generic parsers
// let through: invalid UTF-8, lone surrogates, numbers outside a field's
// width, fractions where an integer is due, nesting beyond its limit. Every
// operation returns false on failure and records the first failure, with its
// line and column; after a failure every further operation fails at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ipc/limits.h"

namespace kavro::ipc {

struct JsonError {
  std::string message;
  std::size_t line = 1;    // 1-based
  std::size_t column = 1;  // 1-based, in bytes

  // "<message> at line L column C".
  std::string text() const;
};

enum class JsonKind : std::uint8_t { end, object, array, string, number, boolean, null, invalid };

// The kinds of value the reader or the generic value name in messages.
std::string_view json_kind_name(JsonKind kind);

struct JsonValue;

class JsonReader {
 public:
  // The text must outlive the reader; `max_depth` counts the arrays and
  // objects opened through begin_object, begin_array and read_value.
  explicit JsonReader(std::string_view text, std::size_t max_depth = kJsonMaxDepth);

  // A place in the text to come back to, with the nesting that was open there.
  struct Mark {
    std::size_t position = 0;
    std::size_t depth = 0;
  };

  bool failed() const { return failed_; }
  const JsonError& error() const { return error_; }
  // Records `message` at the current position unless a failure is already
  // recorded; always returns false so callers can `return reader.fail(...)`.
  bool fail(std::string_view message);

  std::string_view text() const { return text_; }
  std::size_t position() const { return position_; }
  std::size_t depth() const { return depth_; }
  Mark mark() const { return {position_, depth_}; }
  // Goes back (or forward) to a mark taken on this reader.
  void restore(Mark mark);

  // Skips whitespace and tells what the next value is, without reading it.
  JsonKind peek();
  // Only whitespace may follow, up to the end of the text.
  [[nodiscard]] bool finish();

  // Containers. After begin_object, call next_member until it returns false;
  // after begin_array, call next_element likewise. False means the container
  // closed (its level given back) or a failure: check failed() after the loop.
  [[nodiscard]] bool begin_object();
  [[nodiscard]] bool next_member(std::string& key);  // the key, then ':' consumed
  [[nodiscard]] bool begin_array();
  [[nodiscard]] bool next_element();

  // Scalars. Integers refuse a fraction, an exponent and any value outside
  // [min, max]; unsigned ones refuse a minus sign, also on zero.
  [[nodiscard]] bool read_string(std::string& out);
  [[nodiscard]] bool read_bool(bool& out);
  [[nodiscard]] bool read_null();
  [[nodiscard]] bool read_u64(std::uint64_t& out, std::uint64_t max = UINT64_MAX);
  [[nodiscard]] bool read_i64(std::int64_t& out, std::int64_t min = INT64_MIN, std::int64_t max = INT64_MAX);
  [[nodiscard]] bool read_u8(std::uint8_t& out);
  [[nodiscard]] bool read_u16(std::uint16_t& out);
  [[nodiscard]] bool read_u32(std::uint32_t& out);
  [[nodiscard]] bool read_i32(std::int32_t& out);
  // Any number. An integer that fits 64 bits converts straight to the type;
  // any other number is read as a 64-bit float first. Beyond the range of
  // the type it is ±infinity, below its smallest magnitude ±0 (sign kept).
  [[nodiscard]] bool read_f64(double& out);
  [[nodiscard]] bool read_f32(float& out);

  // Skips one well-formed value without recursion. Its arrays and objects
  // count toward the nesting limit only when `count_levels` is set; otherwise
  // any depth is skipped.
  [[nodiscard]] bool skip_value(bool count_levels = false);
  // Reads one value of any kind into `out`; its arrays and objects count.
  [[nodiscard]] bool read_value(JsonValue& out);

 private:
  struct Number {
    std::size_t begin = 0, end = 0;  // the whole lexeme
    bool negative = false;
    bool integral = true;  // no fraction, no exponent
  };

  bool fail_at(std::size_t position, std::string_view message);
  void skip_whitespace();
  bool expect(char c, std::string_view message);
  bool enter_level();
  bool scan_string(std::string* out);
  bool scan_unicode_escape(std::string* out);
  bool scan_number(Number& number);
  bool scan_literal(std::string_view word);
  bool read_integer(std::uint64_t& magnitude, bool& negative, std::size_t& begin);
  bool member_after_open(std::string& key);

  std::string_view text_;
  std::size_t position_ = 0;
  std::size_t depth_ = 0;
  std::size_t max_depth_;
  bool just_opened_ = false;  // a container was opened and nothing read in it yet
  bool failed_ = false;
  JsonError error_;
};

// A JSON value kept as it came: numbers keep their text (so "-0" and
// "0.10000000149011612" come back unchanged), objects keep their members in
// document order.
struct JsonValue {
  JsonKind kind = JsonKind::null;
  bool boolean = false;
  std::string text;  // a string's content, or a number's JSON text
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  // The member under `key`, or null when there is none (or this is no object).
  const JsonValue* find(std::string_view key) const;
  // Numbers read by the reader's rules; nullopt for another kind or range.
  std::optional<std::uint64_t> as_u64(std::uint64_t max = UINT64_MAX) const;
  std::optional<std::int64_t> as_i64(std::int64_t min = INT64_MIN, std::int64_t max = INT64_MAX) const;
  std::optional<double> as_f64() const;
  std::optional<float> as_f32() const;

  friend bool operator==(const JsonValue&, const JsonValue&) = default;
};

// Parses a whole text (whitespace around the value allowed) into a value.
// Objects may not name a key twice. On failure returns false and fills `error`.
[[nodiscard]] bool parse_json_value(std::string_view text, JsonValue& out, JsonError& error,
                                    std::size_t max_depth = kJsonValueMaxDepth);

// Appends `value` as compact JSON with the members of every object in
// ascending byte order of their keys (stable for equal keys).
void write_json_sorted(const JsonValue& value, std::string& out);

}  // namespace kavro::ipc
