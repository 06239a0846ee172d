/*
 * Appends JSON text to a string the caller owns: the free functions encode single values, and
 * JsonWriter joins them into nested objects and arrays. A value passes through before_value() for
 * its comma, is appended, and ends in checked(), which compares the whole buffer with the limit.
 * Once over_ is set, the writing methods return at once and the text stays cut short. Callers
 * balance begin and end calls and put key() before each object member's value.
 */
#include "ipc/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kavro::ipc {

// Bytes that need no escape are copied in runs, and a run is flushed only when an escape
// interrupts it or the text ends.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the current run of bytes copied verbatim
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes from 0x80 up pass unchanged, so UTF-8 sequences stay whole; the unsigned cast keeps
    // them from comparing as negative.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
}

namespace {

// Writes the canonical text of a finite float into `out` (room for 32 bytes)
// and returns its length.
std::size_t format_canonical(char* out, float value) {
  char* p = out;
  const auto put = [&](std::string_view text) {
    for (char c : text) *p++ = c;
  };
  // signbit also catches negative zero, which a comparison with 0 would miss.
  if (std::signbit(value)) *p++ = '-';
  value = std::fabs(value);
  if (value == 0.0f) {
    put("0.0");
    return static_cast<std::size_t>(p - out);
  }
  // Shortest round-trip digits in the form d[.ddd]e±XX.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const auto e = text.find('e');
  char digits_buffer[16];
  std::size_t n = 0;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits_buffer[n++] = c;
  }
  const std::string_view digits(digits_buffer, n);
  int exponent = 0;
  std::string_view exponent_text = text.substr(e + 1);
  // from_chars accepts a leading minus but not a plus.
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  const auto count = static_cast<int>(n);
  // Plain decimal notation covers exponents -6 to 12; 1.5e-7 falls outside and keeps its exponent.
  if (exponent >= -6 && exponent <= 12) {
    if (exponent < 0) {
      put("0.");
      // 0.05 has digits "5" and exponent -2, so one zero goes between the point and the digit.
      for (int i = 0; i < -exponent - 1; ++i) *p++ = '0';
      put(digits);
    } else if (exponent >= count - 1) {
      // 1500 has digits "15" and exponent 3: two zeros are padded on, giving "1500.0".
      put(digits);
      for (int i = 0; i < exponent - count + 1; ++i) *p++ = '0';
      put(".0");
    } else {
      // 12.5 has digits "125" and exponent 1, so the point goes after two digits.
      const auto split = static_cast<std::size_t>(exponent) + 1;
      put(digits.substr(0, split));
      *p++ = '.';
      put(digits.substr(split));
    }
    return static_cast<std::size_t>(p - out);
  }
  *p++ = digits[0];
  if (n > 1) {
    *p++ = '.';
    put(digits.substr(1));
  }
  *p++ = 'e';
  *p++ = exponent < 0 ? '-' : '+';
  // Writing the exponent as an integer drops the zero padding of the scientific form: "07" becomes
  // "7".
  p = std::to_chars(p, out + 32, std::abs(exponent)).ptr;
  return static_cast<std::size_t>(p - out);
}

}  // namespace

void append_json_f32(std::string& out, float value, FloatForm form) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[32];
  if (form == FloatForm::canonical) {
    out.append(buffer, format_canonical(buffer, value));
    return;
  }
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_json_u64(std::string& out, std::uint64_t value) {
  // The longest value has 20 digits.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_json_i64(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// A value right after a key takes no comma, because key() already placed the member's own.
// Otherwise a comma is written only if the innermost container has a member; top-level values get
// none.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_member_.empty()) {
    if (has_member_.back()) out_.push_back(',');
    has_member_.back() = true;
  }
}

// Runs after the append, so a text of exactly limit_ bytes still passes.
JsonWriter& JsonWriter::checked() {
  if (out_.size() > limit_) over_ = true;
  return *this;
}

JsonWriter& JsonWriter::begin_object() {
  if (over_) return *this;
  before_value();
  out_.push_back('{');
  has_member_.push_back(false);
  return checked();
}

// Needs an open container, since pop_back() on an empty vector is undefined.
JsonWriter& JsonWriter::end_object() {
  if (over_) return *this;
  out_.push_back('}');
  has_member_.pop_back();
  return checked();
}

JsonWriter& JsonWriter::begin_array() {
  if (over_) return *this;
  before_value();
  out_.push_back('[');
  has_member_.push_back(false);
  return checked();
}

JsonWriter& JsonWriter::end_array() {
  if (over_) return *this;
  out_.push_back(']');
  has_member_.pop_back();
  return checked();
}

JsonWriter& JsonWriter::key(std::string_view name) {
  if (over_) return *this;
  before_value();
  append_json_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
  return checked();
}

JsonWriter& JsonWriter::string(std::string_view text) {
  // A checked append that left over_ unset also left out_.size() at or below limit_, so the
  // subtraction below cannot wrap after it.
  if (over_) return *this;
  // Escaping only lengthens a text: one that cannot fit is not copied in.
  if (text.size() > limit_ - out_.size()) {
    over_ = true;
    return *this;
  }
  before_value();
  append_json_string(out_, text);
  return checked();
}

JsonWriter& JsonWriter::f32(float value, FloatForm form) {
  if (over_) return *this;
  before_value();
  append_json_f32(out_, value, form);
  return checked();
}

JsonWriter& JsonWriter::u64(std::uint64_t value) {
  if (over_) return *this;
  before_value();
  append_json_u64(out_, value);
  return checked();
}

JsonWriter& JsonWriter::i64(std::int64_t value) {
  if (over_) return *this;
  before_value();
  append_json_i64(out_, value);
  return checked();
}

JsonWriter& JsonWriter::boolean(bool value) {
  if (over_) return *this;
  before_value();
  out_ += value ? "true" : "false";
  return checked();
}

JsonWriter& JsonWriter::null() {
  if (over_) return *this;
  before_value();
  out_ += "null";
  return checked();
}

// The text is appended as it is, so it must be one complete value; an empty one would leave a key
// or comma with nothing after it.
JsonWriter& JsonWriter::raw(std::string_view json) {
  if (over_) return *this;
  before_value();
  out_.append(json);
  return checked();
}

}  // namespace kavro::ipc
