/*
 * Turns protocol JSON text into typed values with one cursor, position_, that moves forward over a
 * text held in memory. peek looks at the first byte of the next value, and the read, begin and
 * next calls then check and consume it, with depth_ and just_opened_ carrying the container state
 * from one call to the next. Number lexemes are first checked against the grammar and only then
 * converted, so errors can point at the start of the number. read_value builds a tree from the
 * same calls, while skip_value keeps its own stack of open containers. The tree's number getters
 * run a new reader over the stored text, and write_json_sorted turns a tree back into text.
 */
#include "ipc/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "base/utf8.h"
#include "ipc/json_writer.h"

namespace kavro::ipc {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Accepts both letter cases. The result -1 marks a character that is no hex digit, which read_hex4
// tests as a negative value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Narrows as IEEE round-to-nearest does, without the undefined behaviour of
// casting a double beyond the float range.
float narrow_to_float(double value) {
  constexpr double kMax = static_cast<double>(std::numeric_limits<float>::max());
  // Halfway between the largest float and 2^128: from here on, rounding gives infinity.
  constexpr double kOverflow = 0x1.ffffffp+127;
  const double magnitude = std::fabs(value);
  // The halfway point itself counts as overflow: a tie goes to the even neighbour, and the largest
  // float has an odd last bit.
  if (magnitude >= kOverflow) {
    return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  }
  // Above the largest float but below the halfway point, the nearest float is still the largest
  // one.
  if (magnitude > kMax) return value > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

// Whether the magnitude of a decimal lexeme (digits, optional fraction and
// exponent, no sign) is at least 1; decides between overflow and underflow.
bool magnitude_at_least_one(std::string_view lexeme) {
  // Counts where the first significant digit stands and adds the exponent. For "0.00123e5" two
  // zeros give adjusted -2, and -2 + 5 = 3, so the value (123) is at least 1. For "12.5e-2"
  // adjusted is 2, and 2 - 2 = 0, so the value (0.125) is below 1.
  std::size_t i = 0;
  std::int64_t adjusted = 0;  // decimal exponent of the first significant digit, plus one
  bool found = false;
  std::int64_t integer_digits = 0;
  while (i < lexeme.size() && is_digit(lexeme[i])) {
    if (found || lexeme[i] != '0') {
      found = true;
      ++integer_digits;
    }
    ++i;
  }
  if (found) {
    adjusted = integer_digits;
  }
  if (i < lexeme.size() && lexeme[i] == '.') {
    ++i;
    std::int64_t zeros = 0;
    while (i < lexeme.size() && is_digit(lexeme[i])) {
      if (!found) {
        if (lexeme[i] == '0') {
          ++zeros;
        } else {
          found = true;
          // A nonzero digit right after the point gives 0 (0.5), one zero before it gives -1
          // (0.05).
          adjusted = -zeros;
        }
      }
      ++i;
    }
  }
  if (!found) return false;  // zero
  std::int64_t exponent = 0;
  if (i < lexeme.size() && (lexeme[i] == 'e' || lexeme[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < lexeme.size() && (lexeme[i] == '+' || lexeme[i] == '-')) negative = lexeme[i++] == '-';
    while (i < lexeme.size() && is_digit(lexeme[i])) {
      // The text is bounded by the frame size, so saturating here keeps the sign right.
      if (exponent < (std::int64_t{1} << 40)) exponent = exponent * 10 + (lexeme[i] - '0');
      ++i;
    }
    if (negative) exponent = -exponent;
  }
  // With the sum n, the value lies from 10^(n-1) up to but not including 10^n, so it reaches 1
  // exactly when n is at least 1.
  return adjusted + exponent >= 1;
}

// Reads a whole valid JSON number lexeme as a double, mapping results out of
// range to ±infinity or ±0.
double lexeme_to_double(std::string_view lexeme) {
  // The sign is taken off first and put back by negation at the end, so a value that underflows to
  // 0.0 still comes back as -0.0 when the lexeme had a minus.
  const bool negative = !lexeme.empty() && lexeme.front() == '-';
  const std::string_view digits = negative ? lexeme.substr(1) : lexeme;
  double value = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars reports overflow and underflow with the same code, so the text has to decide.
  // "1e400" gives 1 + 400 and becomes infinity; "1e-400" gives 1 - 400 and becomes zero.
  if (result.ec == std::errc::result_out_of_range) {
    value = magnitude_at_least_one(digits) ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

}  // namespace

std::string JsonError::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string_view json_kind_name(JsonKind kind) {
  switch (kind) {
    case JsonKind::end:
      return "end of text";
    case JsonKind::object:
      return "object";
    case JsonKind::array:
      return "array";
    case JsonKind::string:
      return "string";
    case JsonKind::number:
      return "number";
    case JsonKind::boolean:
      return "boolean";
    case JsonKind::null:
      return "null";
    case JsonKind::invalid:
      break;
  }
  return "invalid value";
}

JsonReader::JsonReader(std::string_view text, std::size_t max_depth) : text_(text), max_depth_(max_depth) {}

bool JsonReader::fail_at(std::size_t position, std::string_view message) {
  if (failed_) return false;
  failed_ = true;
  position = std::min(position, text_.size());
  error_.message = std::string(message);
  const std::string_view before = text_.substr(0, position);
  error_.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = before.rfind('\n');
  error_.column = line_start == std::string_view::npos ? position + 1 : position - line_start;
  return false;
}

bool JsonReader::fail(std::string_view message) { return fail_at(position_, message); }

// A recorded failure stays recorded. The mark does not carry just_opened_, so reading resumes as
// if the open container had already yielded something. Clearing the flag matters when the
// abandoned read had just opened a container: left set, it would let the next next_member pass
// over its ',' check.
void JsonReader::restore(Mark mark) {
  position_ = std::min(mark.position, text_.size());
  depth_ = mark.depth;
  just_opened_ = false;
}

void JsonReader::skip_whitespace() {
  while (position_ < text_.size() && is_blank(text_[position_])) ++position_;
}

// Judges by the first byte alone, so "txt" counts as a boolean until the read itself checks the
// word. It leaves position_ on that first byte, which the scan functions rely on. It does not look
// at failed_, so the callers test that themselves.
JsonKind JsonReader::peek() {
  skip_whitespace();
  if (position_ >= text_.size()) return JsonKind::end;
  switch (text_[position_]) {
    case '{':
      return JsonKind::object;
    case '[':
      return JsonKind::array;
    case '"':
      return JsonKind::string;
    case 't':
    case 'f':
      return JsonKind::boolean;
    case 'n':
      return JsonKind::null;
    default:
      break;
  }
  const char c = text_[position_];
  return c == '-' || is_digit(c) ? JsonKind::number : JsonKind::invalid;
}

bool JsonReader::finish() {
  if (failed_) return false;
  skip_whitespace();
  if (position_ != text_.size()) return fail("trailing characters");
  return true;
}

bool JsonReader::expect(char c, std::string_view message) {
  skip_whitespace();
  if (position_ >= text_.size() || text_[position_] != c) return fail(message);
  ++position_;
  return true;
}

// Tests before counting: with a limit of 2, the third nested container fails and depth_ stays 2.
// Callers run it before stepping over the bracket, so the error points at the bracket.
bool JsonReader::enter_level() {
  if (depth_ >= max_depth_) return fail("recursion limit exceeded");
  ++depth_;
  return true;
}

bool JsonReader::begin_object() {
  if (failed_) return false;
  if (peek() != JsonKind::object) return fail("expected object");
  if (!enter_level()) return false;
  ++position_;
  // Tells the next next_member call that no ',' is due before the first key.
  just_opened_ = true;
  return true;
}

bool JsonReader::begin_array() {
  if (failed_) return false;
  if (peek() != JsonKind::array) return fail("expected array");
  if (!enter_level()) return false;
  ++position_;
  just_opened_ = true;
  return true;
}

// Serves both the first member and the one after a ','. Since a quote must come next, a '}' after
// a comma fails here, which is how a trailing comma in an object is refused.
bool JsonReader::member_after_open(std::string& key) {
  skip_whitespace();
  if (position_ >= text_.size() || text_[position_] != '"') return fail("key must be a string");
  // scan_string appends, so the previous member's key has to go first.
  key.clear();
  if (!scan_string(&key)) return false;
  return expect(':', "expected ':'");
}

// The caller must read or skip the member's value before calling again, because the next call
// expects ',' or '}' at the cursor. One just_opened_ flag is enough for every depth: it is cleared
// before a member's value can open an inner container, and once that inner one closes, the outer
// one is no longer empty.
bool JsonReader::next_member(std::string& key) {
  if (failed_) return false;
  skip_whitespace();
  if (position_ >= text_.size()) return fail("EOF while parsing an object");
  const char c = text_[position_];
  if (just_opened_) {
    just_opened_ = false;
    if (c == '}') {
      ++position_;
      --depth_;
      return false;
    }
    return member_after_open(key);
  }
  if (c == '}') {
    ++position_;
    --depth_;
    return false;
  }
  if (c != ',') return fail("expected ',' or '}'");
  ++position_;
  return member_after_open(key);
}

bool JsonReader::next_element() {
  if (failed_) return false;
  skip_whitespace();
  if (position_ >= text_.size()) return fail("EOF while parsing a list");
  const char c = text_[position_];
  if (c == ']') {
    just_opened_ = false;
    ++position_;
    --depth_;
    return false;
  }
  if (just_opened_) {
    just_opened_ = false;
    return true;
  }
  if (c != ',') return fail("expected ',' or ']'");
  // Only the comma is consumed; the element is left for the caller to read. The check for ']' is
  // needed here because the next call would otherwise take "[1,]" for a closed list. If the text
  // ends after the comma this still returns true, and reading the element reports the end.
  ++position_;
  skip_whitespace();
  if (position_ < text_.size() && text_[position_] == ']') return fail("trailing comma");
  return true;
}

namespace {

// What a one-letter escape stands for; 0 for \u and for what is no escape.
char simple_escape(char e) {
  switch (e) {
    case '"':
    case '\\':
    case '/':
      return e;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      // Zero can mean "none" because no one-letter escape yields a zero byte.
      return 0;
  }
}

// `at` must not lie beyond the end of the text, or the unsigned subtraction would wrap. Both
// callers pass position_ + 2 after finding two bytes at position_. On failure `unit` may hold part
// of the digits.
bool read_hex4(std::string_view text, std::size_t at, std::uint32_t& unit) {
  if (text.size() - at < 4) return false;
  unit = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const int digit = hex_value(text[at + k]);
    if (digit < 0) return false;
    unit = unit * 16 + static_cast<std::uint32_t>(digit);
  }
  return true;
}

}  // namespace

// Reads the string at the opening quote; decodes into `out` when given,
// otherwise only checks it.
bool JsonReader::scan_string(std::string* out) {
  ++position_;  // the opening quote
  const std::size_t size = text_.size();
  // Each round copies a run of plain ASCII in one block and then deals with the one byte that
  // stopped it: the closing quote, a control character, a UTF-8 sequence or an escape. On failure
  // `out` keeps what was decoded up to there.
  while (true) {
    std::size_t run = position_;
    while (run < size) {
      // The unsigned cast is needed because plain char may be signed: bytes from 0x80 up would
      // then be negative and pass for control characters.
      const auto c = static_cast<unsigned char>(text_[run]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++run;
    }
    if (out != nullptr) out->append(text_.substr(position_, run - position_));
    position_ = run;
    if (position_ >= size) return fail("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(text_[position_]);
    if (c == '"') {
      ++position_;
      return true;
    }
    if (c < 0x20) return fail("control character in string");
    if (c >= 0x80) {
      const base::Utf8Char decoded = base::decode_utf8(text_, position_);
      if (!decoded.valid) return fail("invalid UTF-8 in string");
      if (out != nullptr) out->append(text_.substr(position_, decoded.length));
      position_ += decoded.length;
      continue;
    }
    // A backslash escape.
    if (position_ + 1 >= size) return fail("EOF while parsing a string");
    const char e = text_[position_ + 1];
    if (const char simple = simple_escape(e); simple != 0) {
      if (out != nullptr) out->push_back(simple);
      position_ += 2;
      continue;
    }
    if (e != 'u') {
      // Steps over the backslash so that the error column names the letter after it.
      ++position_;
      return fail("invalid escape");
    }
    if (!scan_unicode_escape(out)) return false;
  }
}

// Reads the \u escape at the backslash, with the low half of a surrogate pair.
bool JsonReader::scan_unicode_escape(std::string* out) {
  std::uint32_t unit = 0;
  if (!read_hex4(text_, position_ + 2, unit)) return fail("invalid \\u escape");
  // Moves past the backslash, the 'u' and the four digits. read_hex4 has shown that they exist, so
  // the size subtraction below cannot wrap.
  position_ += 6;
  if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone trailing surrogate in \\u escape");
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    std::uint32_t low = 0;
    if (text_.size() - position_ < 2 || text_[position_] != '\\' || text_[position_ + 1] != 'u') {
      return fail("lone leading surrogate in \\u escape");
    }
    if (!read_hex4(text_, position_ + 2, low)) return fail("invalid \\u escape");
    if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in \\u escape");
    position_ += 6;
    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  if (out != nullptr) base::append_utf8(*out, unit);
  return true;
}

// Checks the grammar and records where the lexeme lies, without converting it. position_ moves
// only on success; errors point at the character where a digit was due, so a lone "-" fails just
// after the sign.
bool JsonReader::scan_number(Number& number) {
  const std::size_t size = text_.size();
  std::size_t i = position_;
  number = Number{};
  number.begin = i;
  if (i < size && text_[i] == '-') {
    number.negative = true;
    ++i;
  }
  if (i >= size || !is_digit(text_[i])) return fail_at(i, "invalid number");
  // A leading zero ends the integer part. In "01" the lexeme is "0", and the "1" left behind is
  // refused by whatever is read next, since no ',', closing bracket or end of text stands there.
  if (text_[i] == '0') {
    ++i;
  } else {
    while (i < size && is_digit(text_[i])) ++i;
  }
  if (i < size && text_[i] == '.') {
    number.integral = false;
    ++i;
    if (i >= size || !is_digit(text_[i])) return fail_at(i, "invalid number");
    while (i < size && is_digit(text_[i])) ++i;
  }
  if (i < size && (text_[i] == 'e' || text_[i] == 'E')) {
    number.integral = false;
    ++i;
    if (i < size && (text_[i] == '+' || text_[i] == '-')) ++i;
    if (i >= size || !is_digit(text_[i])) return fail_at(i, "invalid number");
    while (i < size && is_digit(text_[i])) ++i;
  }
  number.end = i;
  position_ = i;
  return true;
}

// Compares only the length of the word. In "nullx" the "x" stays behind and fails at the next
// step.
bool JsonReader::scan_literal(std::string_view word) {
  if (text_.substr(position_, word.size()) != word) return fail("expected value");
  position_ += word.size();
  return true;
}

bool JsonReader::read_string(std::string& out) {
  if (failed_) return false;
  if (peek() != JsonKind::string) return fail("expected string");
  // Cleared only once a string is known to follow, so a value of another kind leaves `out` as it
  // was.
  out.clear();
  return scan_string(&out);
}

bool JsonReader::read_bool(bool& out) {
  if (failed_) return false;
  skip_whitespace();
  if (text_.substr(position_, 4) == "true") {
    position_ += 4;
    out = true;
    return true;
  }
  if (text_.substr(position_, 5) == "false") {
    position_ += 5;
    out = false;
    return true;
  }
  return fail("expected boolean");
}

bool JsonReader::read_null() {
  if (failed_) return false;
  skip_whitespace();
  if (text_.substr(position_, 4) != "null") return fail("expected null");
  position_ += 4;
  return true;
}

// Reads an integer lexeme: its magnitude and sign. Fails on a fraction, an
// exponent, or a magnitude beyond 64 bits.
bool JsonReader::read_integer(std::uint64_t& magnitude, bool& negative, std::size_t& begin) {
  if (failed_) return false;
  if (peek() != JsonKind::number) return fail("expected integer");
  Number number;
  // peek has already skipped the whitespace, so this is the first byte of the number. It is handed
  // back because position_ will be past the number by the time read_u64 or read_i64 finds it out
  // of range.
  begin = position_;
  if (!scan_number(number)) return false;
  // Decided by spelling, not by value: "1.0" and "1e2" are refused too.
  if (!number.integral) return fail_at(begin, "expected integer, found a fraction or an exponent");
  negative = number.negative;
  // from_chars takes no minus sign for an unsigned type, so parsing starts after it. The grammar
  // is already checked, so a magnitude beyond 64 bits is the only failure left.
  const std::size_t digits = number.begin + (negative ? 1 : 0);
  const auto result = std::from_chars(text_.data() + digits, text_.data() + number.end, magnitude);
  if (result.ec != std::errc{}) return fail_at(begin, "integer out of range");
  return true;
}

bool JsonReader::read_u64(std::uint64_t& out, std::uint64_t max) {
  std::uint64_t magnitude = 0;
  bool negative = false;
  std::size_t begin = 0;
  if (!read_integer(magnitude, negative, begin)) return false;
  // The sign is tested by itself because "-0" has magnitude 0 and would pass the range check.
  // `out` is written only on success.
  if (negative) return fail_at(begin, "expected unsigned integer");
  if (magnitude > max) return fail_at(begin, "integer out of range");
  out = magnitude;
  return true;
}

bool JsonReader::read_i64(std::int64_t& out, std::int64_t min, std::int64_t max) {
  std::uint64_t magnitude = 0;
  bool negative = false;
  std::size_t begin = 0;
  if (!read_integer(magnitude, negative, begin)) return false;
  std::int64_t value = 0;
  if (negative) {
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (magnitude > kMinMagnitude) return fail_at(begin, "integer out of range");
    // The magnitude 2^63 has no positive counterpart in int64_t, so the lowest value is given
    // directly instead of by cast and negation.
    value = magnitude == kMinMagnitude ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  } else {
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return fail_at(begin, "integer out of range");
    value = static_cast<std::int64_t>(magnitude);
  }
  if (value < min || value > max) return fail_at(begin, "integer out of range");
  out = value;
  return true;
}

bool JsonReader::read_u8(std::uint8_t& out) {
  std::uint64_t value = 0;
  // The limit passed on makes the cast below lossless: 255 is read, 256 fails as out of range at
  // the start of the number. The other narrow reads work the same way.
  if (!read_u64(value, UINT8_MAX)) return false;
  out = static_cast<std::uint8_t>(value);
  return true;
}

bool JsonReader::read_u16(std::uint16_t& out) {
  std::uint64_t value = 0;
  if (!read_u64(value, UINT16_MAX)) return false;
  out = static_cast<std::uint16_t>(value);
  return true;
}

bool JsonReader::read_u32(std::uint32_t& out) {
  std::uint64_t value = 0;
  if (!read_u64(value, UINT32_MAX)) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

bool JsonReader::read_i32(std::int32_t& out) {
  std::int64_t value = 0;
  if (!read_i64(value, INT32_MIN, INT32_MAX)) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

namespace {

// The value of a valid number lexeme as the target floating type: an integer
// that fits 64 bits converts directly (one rounding), anything else through
// a 64-bit float.
template <class F>
F lexeme_to_floating(std::string_view lexeme, bool negative, bool integral) {
  if (integral) {
    const std::string_view digits = negative ? lexeme.substr(1) : lexeme;
    std::uint64_t magnitude = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    // A negative integer has to fit a signed 64-bit value, so its magnitude may reach 2^63 at
    // most; larger ones take the route through double.
    const bool fits = result.ec == std::errc{} && (!negative || magnitude <= (std::uint64_t{1} << 63));
    if (fits) {
      // Going through double could round twice. For 2^60 + 2^36 + 1 as a float, double drops the 1
      // and leaves an exact tie that rounds down to 2^60, while the direct conversion correctly
      // rounds up to 2^60 + 2^37.
      const F value = static_cast<F>(magnitude);
      return negative ? -value : value;  // "-0" keeps its sign
    }
  }
  const double value = lexeme_to_double(lexeme);
  if constexpr (std::is_same_v<F, float>) {
    return narrow_to_float(value);
  } else {
    return value;
  }
}

}  // namespace

bool JsonReader::read_f64(double& out) {
  if (failed_) return false;
  if (peek() != JsonKind::number) return fail("expected number");
  Number number;
  if (!scan_number(number)) return false;
  out = lexeme_to_floating<double>(text_.substr(number.begin, number.end - number.begin), number.negative,
                                   number.integral);
  return true;
}

bool JsonReader::read_f32(float& out) {
  if (failed_) return false;
  if (peek() != JsonKind::number) return fail("expected number");
  Number number;
  if (!scan_number(number)) return false;
  out = lexeme_to_floating<float>(text_.substr(number.begin, number.end - number.begin), number.negative,
                                  number.integral);
  return true;
}

// Alternates between two states: the outer loop stands where a value is due, the inner one where a
// value has just ended. For {"a":[1]} it pushes the object, reads the key, pushes the array and
// reads 1; then ']' and '}' pop one entry each and the empty stack ends the skip. Nesting lives in
// `open` alone, so depth_ is the same afterwards.
bool JsonReader::skip_value(bool count_levels) {
  if (failed_) return false;
  just_opened_ = false;
  // One entry per open container, true for an object. Kept on the heap so
  // that any depth costs a bit per level and no stack.
  std::vector<bool> open;
  const auto may_open = [&] {
    // Adds the containers opened here to those the caller already has open. fail returns false, so
    // as the last operand it both records the error and refuses.
    return !count_levels || depth_ + open.size() < max_depth_ || fail("recursion limit exceeded");
  };
  while (true) {
    // A value starts here.
    switch (peek()) {
      case JsonKind::object:
        if (!may_open()) return false;
        ++position_;
        skip_whitespace();
        // An empty object is complete at once and is never pushed. It needs its own test because a
        // key is due right after the brace otherwise.
        if (position_ < text_.size() && text_[position_] == '}') {
          ++position_;
          break;
        }
        open.push_back(true);
        if (position_ >= text_.size() || text_[position_] != '"') return fail("key must be a string");
        if (!scan_string(nullptr) || !expect(':', "expected ':'")) return false;
        continue;
      case JsonKind::array:
        if (!may_open()) return false;
        ++position_;
        skip_whitespace();
        if (position_ < text_.size() && text_[position_] == ']') {
          ++position_;
          break;
        }
        open.push_back(false);
        continue;
      case JsonKind::string:
        if (!scan_string(nullptr)) return false;
        break;
      case JsonKind::number: {
        Number number;
        if (!scan_number(number)) return false;
        break;
      }
      case JsonKind::boolean:
        if (!scan_literal(text_[position_] == 't' ? "true" : "false")) return false;
        break;
      case JsonKind::null:
        if (!scan_literal("null")) return false;
        break;
      case JsonKind::end:
        return fail("EOF while parsing a value");
      case JsonKind::invalid:
        return fail("expected value");
    }
    // A value has ended: close containers until another value is due.
    while (true) {
      // Returns right after the value, before any whitespace or text that follows it.
      if (open.empty()) return true;
      skip_whitespace();
      if (position_ >= text_.size()) return fail("EOF while parsing a value");
      const char c = text_[position_];
      const bool in_object = open.back();
      if (c == ',') {
        ++position_;
        skip_whitespace();
        if (in_object) {
          if (position_ >= text_.size() || text_[position_] != '"') return fail("key must be a string");
          if (!scan_string(nullptr) || !expect(':', "expected ':'")) return false;
        } else if (position_ < text_.size() && text_[position_] == ']') {
          return fail("trailing comma");
        }
        // Leaves the inner loop only, so the outer one reads the value now due. The `continue`
        // after a closing bracket stays inside instead, because the closed container is itself a
        // value that has just ended in its parent.
        break;
      }
      if (c == (in_object ? '}' : ']')) {
        ++position_;
        open.pop_back();
        continue;
      }
      return fail(in_object ? "expected ',' or '}'" : "expected ',' or ']'");
    }
  }
}

// Builds the tree without recursion: `target` is the slot for the next value and `open` holds the
// path to it. For [1,2] the array goes into `out` and onto `open`, next_element makes a slot for
// 1, then one for 2, and its false at ']' pops the array. On failure `out` may hold a partly built
// value.
bool JsonReader::read_value(JsonValue& out) {
  if (failed_) return false;
  // The containers being filled, innermost last. A child is complete before
  // its parent grows again, so these pointers stay valid.
  std::vector<JsonValue*> open;
  JsonValue* target = &out;
  std::string key;
  const auto close_object = [&](JsonValue& object) {
    std::vector<std::string_view> keys;
    keys.reserve(object.members.size());
    for (const auto& member : object.members) keys.emplace_back(member.first);
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return fail("duplicate key");
    return true;
  };
  while (true) {
    *target = JsonValue{};
    switch (peek()) {
      case JsonKind::object:
        if (!begin_object()) return false;
        target->kind = JsonKind::object;
        open.push_back(target);
        break;
      case JsonKind::array:
        if (!begin_array()) return false;
        target->kind = JsonKind::array;
        open.push_back(target);
        break;
      case JsonKind::string:
        target->kind = JsonKind::string;
        if (!read_string(target->text)) return false;
        break;
      case JsonKind::number: {
        Number number;
        if (!scan_number(number)) return false;
        target->kind = JsonKind::number;
        target->text.assign(text_.substr(number.begin, number.end - number.begin));
        break;
      }
      case JsonKind::boolean:
        target->kind = JsonKind::boolean;
        if (!read_bool(target->boolean)) return false;
        break;
      case JsonKind::null:
        // The kind needs no setting, as a fresh JsonValue is already null.
        if (!read_null()) return false;
        break;
      case JsonKind::end:
        return fail("EOF while parsing a value");
      case JsonKind::invalid:
        return fail("expected value");
    }
    // Find where the next value goes, closing finished containers.
    target = nullptr;
    while (target == nullptr) {
      if (open.empty()) return true;
      JsonValue& container = *open.back();
      if (container.kind == JsonKind::object) {
        if (next_member(key)) {
          // The member is added with a null placeholder, and the value is then read straight into
          // it.
          container.members.emplace_back(key, JsonValue{});
          target = &container.members.back().second;
        } else {
          // next_member returns false both at '}' and on failure, so failed_ has to be tested
          // before the object counts as complete.
          if (failed_ || !close_object(container)) return false;
          open.pop_back();
        }
      } else {
        if (next_element()) {
          target = &container.items.emplace_back();
        } else {
          if (failed_) return false;
          open.pop_back();
        }
      }
    }
  }
}

// Searches in document order and returns the first match. The pointer refers into this value and
// lasts only while its members stay unchanged.
const JsonValue* JsonValue::find(std::string_view key) const {
  for (const auto& member : members) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

std::optional<std::uint64_t> JsonValue::as_u64(std::uint64_t max) const {
  if (kind != JsonKind::number) return std::nullopt;
  JsonReader reader(text);
  std::uint64_t value = 0;
  // finish makes sure the number is the entire text, which matters because `text` is an open field
  // that code can set without the parser.
  if (!reader.read_u64(value, max) || !reader.finish()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> JsonValue::as_i64(std::int64_t min, std::int64_t max) const {
  if (kind != JsonKind::number) return std::nullopt;
  JsonReader reader(text);
  std::int64_t value = 0;
  if (!reader.read_i64(value, min, max) || !reader.finish()) return std::nullopt;
  return value;
}

// Range is no reason for nullopt here: "1e999" yields infinity, as in read_f64.
std::optional<double> JsonValue::as_f64() const {
  if (kind != JsonKind::number) return std::nullopt;
  JsonReader reader(text);
  double value = 0;
  if (!reader.read_f64(value) || !reader.finish()) return std::nullopt;
  return value;
}

std::optional<float> JsonValue::as_f32() const {
  if (kind != JsonKind::number) return std::nullopt;
  JsonReader reader(text);
  float value = 0;
  if (!reader.read_f32(value) || !reader.finish()) return std::nullopt;
  return value;
}

bool parse_json_value(std::string_view text, JsonValue& out, JsonError& error, std::size_t max_depth) {
  JsonReader reader(text, max_depth);
  // finish refuses anything but whitespace after the value, so "1 2" fails although its first
  // value was read. `out` may then already be filled, and `error` is written only on this failing
  // path.
  if (reader.read_value(out) && reader.finish()) return true;
  error = reader.error();
  return false;
}

// Sorts pointers to the members, so the value stays untouched and no subtree is copied. It calls
// itself once per nesting level, so stack use grows with the depth of the value.
void write_json_sorted(const JsonValue& value, std::string& out) {
  switch (value.kind) {
    case JsonKind::object: {
      std::vector<const std::pair<std::string, JsonValue>*> members;
      members.reserve(value.members.size());
      for (const auto& member : value.members) members.push_back(&member);
      // std::string compares bytes as unsigned, which is the order asked for.
      std::stable_sort(members.begin(), members.end(),
                       [](const auto* a, const auto* b) { return a->first < b->first; });
      out.push_back('{');
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out.push_back(',');
        append_json_string(out, members[i]->first);
        out.push_back(':');
        write_json_sorted(members[i]->second, out);
      }
      out.push_back('}');
      return;
    }
    case JsonKind::array:
      out.push_back('[');
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) out.push_back(',');
        write_json_sorted(value.items[i], out);
      }
      out.push_back(']');
      return;
    case JsonKind::string:
      append_json_string(out, value.text);
      return;
    case JsonKind::number:
      // Written as stored, so the digits come back exactly; the text must therefore already be a
      // valid JSON number.
      out += value.text;
      return;
    case JsonKind::boolean:
      out += value.boolean ? "true" : "false";
      return;
    case JsonKind::null:
    // read_value never stores these two kinds; writing them as null keeps the output valid JSON
    // for a value built by hand.
    case JsonKind::end:
    case JsonKind::invalid:
      out += "null";
      return;
  }
}

}  // namespace kavro::ipc
