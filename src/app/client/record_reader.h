// The common reading rules of every record and value the application takes
// from JSON (engine replies, edit payloads, command arguments), on the shared
// pull reader: a record is an object (members by key, unknown keys skipped,
// a repeated key refused) or an array (elements by position); integers fit
// their width; null is no value of any kind. Every failure is recorded on
// the reader with its position and ends the reading.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/json_reader.h"

namespace kavro::app::json {

using ipc::JsonKind;
using ipc::JsonReader;

enum class Presence : std::uint8_t {
  required,           // absent: the record fails naming it
  optional,           // absent or null: none; in the array form its element must be there
  optional_trailing,  // absent or null: none, in both forms
  defaulted,          // absent: the field keeps its default; null refused like any wrong value
};

struct FieldSpec {
  std::string_view key;
  Presence presence = Presence::required;
};

// Fails with "invalid type: <what was met>, expected <expected>".
bool wrong_type(JsonReader& r, std::string_view expected);

bool read_text(JsonReader& r, std::string& out);
bool read_bool(JsonReader& r, bool& out);
bool read_u8(JsonReader& r, std::uint8_t& out);
bool read_u16(JsonReader& r, std::uint16_t& out);
bool read_u32(JsonReader& r, std::uint32_t& out);
bool read_u64(JsonReader& r, std::uint64_t& out);
bool read_i32(JsonReader& r, std::int32_t& out);
// Any JSON number; beyond the float range it is an infinity of its sign.
bool read_f32(JsonReader& r, float& out);

// Optional values: null gives none.
bool read_optional_text(JsonReader& r, std::optional<std::string>& out);
bool read_optional_bool(JsonReader& r, std::optional<bool>& out);
bool read_optional_u16(JsonReader& r, std::optional<std::uint16_t>& out);

// A JSON array of any length, each element read by `read_element(T&)`.
template <class T, class ReadElement>
bool read_list(JsonReader& r, std::vector<T>& out, ReadElement&& read_element, std::string_view expected = "a list") {
  if (r.peek() != JsonKind::array) return wrong_type(r, expected);
  if (!r.begin_array()) return false;
  out.clear();
  while (r.next_element()) {
    if (!read_element(out.emplace_back())) return false;
  }
  return !r.failed();
}

bool fail_length(JsonReader& r, std::size_t given, std::string_view expected);

// A JSON array of exactly N elements, element i read by `read_element(i)`.
template <std::size_t N, class ReadElement>
bool read_fixed_array(JsonReader& r, ReadElement&& read_element, std::string_view expected) {
  if (r.peek() != JsonKind::array) return wrong_type(r, expected);
  if (!r.begin_array()) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (!r.next_element()) return r.failed() ? false : fail_length(r, i, expected);
    if (!read_element(i)) return false;
  }
  if (r.next_element()) return fail_length(r, N + 1, expected);
  return !r.failed();
}

// A pair [first, second].
template <class ReadFirst, class ReadSecond>
bool read_pair(JsonReader& r, ReadFirst&& first, ReadSecond&& second, std::string_view expected = "a pair") {
  return read_fixed_array<2>(r, [&](std::size_t i) { return i == 0 ? first() : second(); }, expected);
}

bool read_four_floats(JsonReader& r, std::array<float, 4>& out);
bool read_point(JsonReader& r, std::array<float, 2>& out);
bool read_text_list(JsonReader& r, std::vector<std::string>& out);

bool fail_missing(JsonReader& r, std::string_view key);
bool fail_duplicate(JsonReader& r, std::string_view key);

// The array form of a record after its "[" and its first `from` elements:
// one element per remaining field in order; fields past the end keep their
// default unless one of them has none; no element may follow the last field.
template <std::size_t N, class ReadField>
bool read_record_elements(JsonReader& r, std::string_view expected, const std::array<FieldSpec, N>& fields,
                          std::size_t from, ReadField&& read_field) {
  for (std::size_t i = from; i < N; ++i) {
    if (!r.next_element()) {
      if (r.failed()) return false;
      for (std::size_t j = i; j < N; ++j) {
        const auto presence = fields[j].presence;
        if (presence == Presence::required || presence == Presence::optional) return fail_length(r, j, expected);
      }
      return true;
    }
    if (!read_field(i)) return false;
  }
  if (r.next_element()) return fail_length(r, N + 1, expected);
  return !r.failed();
}

// Reads one record described by `fields`, calling `read_field(index)` for each
// field met (positioned before its value). Absent fields keep the value the
// record had before, which must be its default (and none for optional ones).
template <std::size_t N, class ReadField>
bool read_record(JsonReader& r, std::string_view expected, const std::array<FieldSpec, N>& fields,
                 ReadField&& read_field) {
  const auto kind = r.peek();
  if (kind == JsonKind::object) {
    if (!r.begin_object()) return false;
    std::bitset<N> seen;
    std::string key;
    while (r.next_member(key)) {
      std::size_t index = N;
      for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].key == key) {
          index = i;
          break;
        }
      }
      if (index == N) {
        if (!r.skip_value()) return false;
        continue;
      }
      if (seen[index]) return fail_duplicate(r, key);
      seen[index] = true;
      if (!read_field(index)) return false;
    }
    if (r.failed()) return false;
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i] && fields[i].presence == Presence::required) return fail_missing(r, fields[i].key);
    }
    return true;
  }
  if (kind == JsonKind::array) {
    if (!r.begin_array()) return false;
    return read_record_elements(r, expected, fields, 0, read_field);
  }
  return wrong_type(r, expected);
}

}  // namespace kavro::app::json
