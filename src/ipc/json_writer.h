// Compact JSON writer shared by both programs: appends straight into a byte
// buffer, keys in the order the caller writes them, 32-bit floats in one of
// two round-trip forms and non-finite floats as null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::ipc {

// The engine writes the shortest text ("2", "0.1", "1e+13"); the application
// writes its canonical form, the shortest digits with a decimal point or an
// exponent: "2.0", "0.1", "1e+13", "1.5e-7", "-0.0".
enum class FloatForm : std::uint8_t { shortest, canonical };

void append_json_string(std::string& out, std::string_view text);
void append_json_f32(std::string& out, float value, FloatForm form = FloatForm::shortest);
void append_json_u64(std::string& out, std::uint64_t value);
void append_json_i64(std::string& out, std::int64_t value);

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}
  // Stops writing once the text passes `limit` bytes: the text is then cut
  // short (past the limit by one value at most) and over_limit() tells it.
  JsonWriter(std::string& out, std::size_t limit) : out_(out), limit_(limit) {}

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view text);
  JsonWriter& f32(float value, FloatForm form = FloatForm::shortest);
  JsonWriter& u64(std::uint64_t value);
  JsonWriter& i64(std::int64_t value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();
  // Inserts already-encoded JSON text as one value.
  JsonWriter& raw(std::string_view json);

  std::string& out() { return out_; }
  bool over_limit() const { return over_; }

 private:
  void before_value();
  JsonWriter& checked();

  std::string& out_;
  std::size_t limit_ = std::string::npos;
  bool over_ = false;
  // One entry per open container: whether a member has been written yet.
  std::vector<bool> has_member_;
  bool after_key_ = false;
};

}  // namespace kavro::ipc
