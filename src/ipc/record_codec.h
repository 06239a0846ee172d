// Readers and writers of every wire record, derived from the field tables of
// ipc/schema.h. A record is an object (members by key, unknown keys skipped,
// a repeated key refused) or an array (fields by position, trailing fields
// that may be missing left out); integers fit their width; null is no value
// of any kind. A failure is recorded on the JSON reader with the text the
// application shows ("invalid type: null, expected struct Bill").
//
// Template-heavy: include it only in codec sources, never in a header.
#pragma once

#include <bitset>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ipc/json_reader.h"
#include "ipc/json_writer.h"
#include "ipc/schema.h"

namespace kavro::ipc::codec {

using schema::IsRecord;
using schema::Presence;
using schema::Record;

// What differs between the readers of the two programs.
struct ReadRules {
  // A float beyond the 32-bit range is refused (the page's edits: the
  // request writer could only send it as null, which the engine refuses).
  bool finite_floats = false;
  // The members of an annotation object count toward the nesting limit while
  // its tag is looked for, also those that are then skipped (the engine).
  bool count_tagged_levels = false;
};

// Fails with "invalid type: <what was met>, expected <expected>".
bool wrong_type(JsonReader& r, std::string_view expected);
bool fail_length(JsonReader& r, std::size_t given, std::string_view expected);
bool fail_missing(JsonReader& r, std::string_view key);
bool fail_duplicate(JsonReader& r, std::string_view key);
// "unknown variant `<name>`, expected one of `a`, `b`, ..."
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);

// ---- Shapes of values ----

template <class T>
struct VectorOf : std::false_type {};
template <class T>
struct VectorOf<std::vector<T>> : std::true_type {
  using Element = T;
};
template <class T>
struct OptionalOf : std::false_type {};
template <class T>
struct OptionalOf<std::optional<T>> : std::true_type {};
template <class T>
struct PairOf : std::false_type {};
template <class A, class B>
struct PairOf<std::pair<A, B>> : std::true_type {};
template <class T>
struct FloatsOf : std::false_type {};
template <std::size_t N>
struct FloatsOf<std::array<float, N>> : std::true_type {
  static constexpr std::size_t size = N;
};

template <class T>
inline constexpr bool kIsUnsigned = std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::uint16_t> ||
                                    std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t>;

template <class T>
std::string list_name();

// How a reader names a wrong value of type T.
template <class T>
std::string describe() {
  if constexpr (std::is_same_v<T, std::string>)
    return "a string";
  else if constexpr (std::is_same_v<T, bool>)
    return "a boolean";
  else if constexpr (std::is_same_v<T, std::uint8_t>)
    return "an unsigned 8-bit integer";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "an unsigned 16-bit integer";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "an unsigned 32-bit integer";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "an unsigned 64-bit integer";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "a signed 32-bit integer";
  else if constexpr (std::is_same_v<T, float>)
    return "a number";
  else if constexpr (OptionalOf<T>::value)
    return describe<typename T::value_type>();
  else if constexpr (VectorOf<T>::value)
    return list_name<typename VectorOf<T>::Element>();
  else if constexpr (std::is_same_v<T, Point>)
    return "a point [x, y]";
  else if constexpr (std::is_same_v<T, Box>)
    return "a rectangle of four numbers";
  else if constexpr (std::is_same_v<T, std::pair<std::string, std::string>>)
    return "a pair [string, string]";
  else if constexpr (std::is_same_v<T, std::pair<std::string, std::uint64_t>>)
    return "a pair [name, size]";
  else if constexpr (std::is_same_v<T, std::pair<std::uint16_t, std::uint64_t>>)
    return "a pair [page, count]";
  else if constexpr (std::is_same_v<T, Ann>)
    return "an annotation";
  else {
    constexpr auto& shape = Record<T>::shape;
    if (!shape.expected.empty()) return std::string(shape.expected);
    return "struct " + std::string(shape.name);
  }
}

template <class T>
std::string list_name() {
  if constexpr (std::is_same_v<T, std::string>)
    return "a list of strings";
  else if constexpr (std::is_same_v<T, float>)
    return "a list of numbers";
  else if constexpr (std::is_same_v<T, Point>)
    return "a list of points";
  else if constexpr (std::is_same_v<T, Box>)
    return "a list of rectangles";
  else if constexpr (std::is_same_v<T, std::vector<Point>>)
    return "a list of strokes";
  else if constexpr (std::is_same_v<T, Ann>)
    return "a list of annotations";
  else if constexpr (IsRecord<T>)
    return std::string(Record<T>::shape.list);
  else
    return "a list";
}

// A field's own names for its value and its elements, where they differ from the type's.
struct Hint {
  std::string_view expected{};
  std::string_view element{};
};

template <class T>
std::string name_of(Hint hint) {
  return hint.expected.empty() ? describe<T>() : std::string(hint.expected);
}

// ---- Field tables ----

template <class T>
inline constexpr std::size_t kFieldCount = std::decay_t<decltype(Record<T>::fields)>::size;

template <class T>
inline constexpr auto kKeys = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{schema::field_at<I>(Record<T>::fields).key...};
}
(std::make_index_sequence<kFieldCount<T>>{});

template <class T>
inline constexpr auto kPresences = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<Presence, sizeof...(I)>{schema::field_at<I>(Record<T>::fields).presence...};
}
(std::make_index_sequence<kFieldCount<T>>{});

// ---- Reading ----

struct Source {
  JsonReader& r;
  ReadRules rules{};
};

template <class T>
bool read_value(Source& s, T& out, Hint hint = {});

template <class T, std::size_t I>
bool read_field_at(Source& s, T& out) {
  constexpr const auto& field = schema::field_at<I>(Record<T>::fields);
  return read_value(s, out.*(std::decay_t<decltype(field)>::member), Hint{field.expected, field.element});
}

template <class T>
bool read_field(Source& s, T& out, std::size_t index) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool ok = false;
    static_cast<void>(((index == I ? (ok = read_field_at<T, I>(s, out), true) : false) || ...));
    return ok;
  }
  (std::make_index_sequence<kFieldCount<T>>{});
}

// An array of exactly N elements, element i read by `read_element(i)`.
template <std::size_t N, class Name, class ReadElement>
bool read_fixed(JsonReader& r, Name&& name, ReadElement&& read_element) {
  if (r.peek() != JsonKind::array) return wrong_type(r, name());
  if (!r.begin_array()) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (!r.next_element()) return r.failed() ? false : fail_length(r, i, name());
    if (!read_element(i)) return false;
  }
  if (r.next_element()) return fail_length(r, N + 1, name());
  return !r.failed();
}

// The array form after its "[" and its elements before field `first`;
// `leading` elements (a tag) stand before the first field.
template <class T>
bool read_elements(Source& s, T& out, Hint hint, std::size_t first, std::size_t leading) {
  JsonReader& r = s.r;
  constexpr std::size_t n = kFieldCount<T>;
  for (std::size_t i = first; i < n; ++i) {
    if (!r.next_element()) {
      if (r.failed()) return false;
      for (std::size_t j = i; j < n; ++j) {
        const auto presence = kPresences<T>[j];
        if (presence == Presence::required || presence == Presence::optional) {
          return fail_length(r, j + leading, name_of<T>(hint));
        }
      }
      return true;
    }
    if (!read_field(s, out, i)) return false;
  }
  if (r.next_element()) return fail_length(r, n + leading + 1, name_of<T>(hint));
  return !r.failed();
}

// The members of the object form after its "{"; with `tagged`, a member "k"
// is the tag, already known, read again only to check it.
template <class T>
bool read_members(Source& s, T& out, bool tagged) {
  JsonReader& r = s.r;
  constexpr std::size_t n = kFieldCount<T>;
  std::bitset<n + 1> seen;  // the last bit for the tag
  std::string key;
  while (r.next_member(key)) {
    std::size_t index = n;
    if (!(tagged && key == "k")) {
      for (std::size_t i = 0; i < n; ++i) {
        if (kKeys<T>[i] == key) {
          index = i;
          break;
        }
      }
      if (index == n) {
        if (!r.skip_value()) return false;
        continue;
      }
    }
    if (seen[index]) return fail_duplicate(r, key);
    seen[index] = true;
    if (index == n) {
      std::string tag;
      if (!read_value(s, tag)) return false;
    } else if (!read_field(s, out, index)) {
      return false;
    }
  }
  if (r.failed()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!seen[i] && kPresences<T>[i] == Presence::required) return fail_missing(r, kKeys<T>[i]);
  }
  return true;
}

template <class T>
bool read_record(Source& s, T& out, Hint hint) {
  JsonReader& r = s.r;
  out = T{};
  if constexpr (Record<T>::shape.tuple) {
    return read_fixed<kFieldCount<T>>(
        r, [&] { return name_of<T>(hint); }, [&](std::size_t i) { return read_field(s, out, i); });
  } else {
    const auto kind = r.peek();
    if (kind == JsonKind::object) return r.begin_object() && read_members(s, out, false);
    if (kind == JsonKind::array) return r.begin_array() && read_elements(s, out, hint, 0, 0);
    return wrong_type(r, name_of<T>(hint));
  }
}

// Makes `out` the annotation kind tagged `tag`; false when there is none.
bool emplace_ann(Ann& out, std::string_view tag);

// Annotations as objects tagged by "k" anywhere among their members, or
// arrays [tag, fields in order].
bool read_ann(Source& s, Ann& out);

template <class T>
bool read_value(Source& s, T& out, Hint hint) {
  JsonReader& r = s.r;
  if constexpr (std::is_same_v<T, std::string>) {
    if (r.peek() != JsonKind::string) return wrong_type(r, name_of<T>(hint));
    return r.read_string(out);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (r.peek() != JsonKind::boolean) return wrong_type(r, name_of<T>(hint));
    return r.read_bool(out);
  } else if constexpr (kIsUnsigned<T> || std::is_same_v<T, std::int32_t> || std::is_same_v<T, float>) {
    if (r.peek() != JsonKind::number) return wrong_type(r, name_of<T>(hint));
    if constexpr (std::is_same_v<T, std::uint8_t>)
      return r.read_u8(out);
    else if constexpr (std::is_same_v<T, std::uint16_t>)
      return r.read_u16(out);
    else if constexpr (std::is_same_v<T, std::uint32_t>)
      return r.read_u32(out);
    else if constexpr (std::is_same_v<T, std::uint64_t>)
      return r.read_u64(out);
    else if constexpr (std::is_same_v<T, std::int32_t>)
      return r.read_i32(out);
    else {
      if (!r.read_f32(out)) return false;
      if (s.rules.finite_floats && !std::isfinite(out)) return r.fail("number out of range for a 32-bit float");
      return true;
    }
  } else if constexpr (OptionalOf<T>::value) {
    if (r.peek() == JsonKind::null) {
      out.reset();
      return r.read_null();
    }
    return read_value(s, out.emplace(), hint);
  } else if constexpr (VectorOf<T>::value) {
    if (r.peek() != JsonKind::array) return wrong_type(r, name_of<T>(hint));
    if (!r.begin_array()) return false;
    out.clear();
    while (r.next_element()) {
      if (!read_value(s, out.emplace_back(), Hint{hint.element})) return false;
    }
    return !r.failed();
  } else if constexpr (FloatsOf<T>::value) {
    return read_fixed<FloatsOf<T>::size>(
        r, [&] { return name_of<T>(hint); }, [&](std::size_t i) { return read_value(s, out[i]); });
  } else if constexpr (PairOf<T>::value) {
    return read_fixed<2>(
        r, [&] { return name_of<T>(hint); },
        [&](std::size_t i) { return i == 0 ? read_value(s, out.first) : read_value(s, out.second); });
  } else if constexpr (std::is_same_v<T, Ann>) {
    return read_ann(s, out);
  } else {
    return read_record(s, out, hint);
  }
}

// One value read from `r` with the given rules and names.
template <class T>
bool read(JsonReader& r, T& out, ReadRules rules = {}, Hint hint = {}) {
  Source s{r, rules};
  return read_value(s, out, hint);
}

// An externally tagged variant: {"<name>": payload}, or the bare name of an
// alternative without payload. `what` names the variant type in messages.
template <class V>
bool read_tagged(Source& s, V& out, std::span<const std::string_view> names, std::string_view what);

// ---- Writing ----

template <class T>
void write_value(JsonWriter& w, const T& value, FloatForm form);

template <class T>
void write_members(JsonWriter& w, const T& record, FloatForm form) {
  schema::for_each_field(Record<T>::fields, [&](const auto& field) {
    const auto& member = record.*(std::decay_t<decltype(field)>::member);
    if constexpr (OptionalOf<std::decay_t<decltype(member)>>::value) {
      if (field.presence == Presence::optional_trailing && !member) return;
    }
    w.key(field.key);
    write_value(w, member, form);
  });
}

template <class T>
void write_value(JsonWriter& w, const T& value, FloatForm form) {
  if constexpr (std::is_same_v<T, std::string>) {
    w.string(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(value);
  } else if constexpr (kIsUnsigned<T>) {
    w.u64(value);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    w.i64(value);
  } else if constexpr (std::is_same_v<T, float>) {
    w.f32(value, form);
  } else if constexpr (OptionalOf<T>::value) {
    if (value) {
      write_value(w, *value, form);
    } else {
      w.null();
    }
  } else if constexpr (VectorOf<T>::value || FloatsOf<T>::value) {
    w.begin_array();
    for (const auto& element : value) write_value(w, element, form);
    w.end_array();
  } else if constexpr (PairOf<T>::value) {
    w.begin_array();
    write_value(w, value.first, form);
    write_value(w, value.second, form);
    w.end_array();
  } else if constexpr (std::is_same_v<T, Ann>) {
    w.begin_object().key("k").string(schema::kAnnTags[value.index()]);
    std::visit([&](const auto& kind) { write_members(w, kind, form); }, value);
    w.end_object();
  } else if constexpr (Record<T>::shape.tuple) {
    w.begin_array();
    schema::for_each_field(Record<T>::fields, [&](const auto& field) {
      write_value(w, value.*(std::decay_t<decltype(field)>::member), form);
    });
    w.end_array();
  } else {
    w.begin_object();
    write_members(w, value, form);
    w.end_object();
  }
}

// The payload of a variant alternative: its record, or its one member.
template <class T>
void write_payload(JsonWriter& w, const T& alternative, FloatForm form) {
  if constexpr (IsRecord<T>) {
    write_value(w, alternative, form);
  } else {
    write_value(w, alternative.*(schema::Payload<T>::value), form);
  }
}

template <class V>
void write_tagged(JsonWriter& w, const V& value, std::span<const std::string_view> names, FloatForm form) {
  const auto name = names[value.index()];
  std::visit(
      [&](const auto& alternative) {
        if constexpr (std::is_empty_v<std::decay_t<decltype(alternative)>>) {
          w.string(name);
        } else {
          w.begin_object().key(name);
          write_payload(w, alternative, form);
          w.end_object();
        }
      },
      value);
}

template <class T>
std::string to_json(const T& value, FloatForm form) {
  std::string out;
  JsonWriter w(out);
  write_value(w, value, form);
  return out;
}

// ---- Tagged variants, read ----

template <class T>
bool read_payload(Source& s, T& alternative) {
  if constexpr (std::is_empty_v<T>) {
    if (s.r.peek() != JsonKind::null) return wrong_type(s.r, "null");
    return s.r.read_null();
  } else if constexpr (IsRecord<T>) {
    return read_value(s, alternative);
  } else {
    return read_value(s, alternative.*(schema::Payload<T>::value));
  }
}

template <class V>
bool read_tagged(Source& s, V& out, std::span<const std::string_view> names, std::string_view what) {
  JsonReader& r = s.r;
  const auto index_of = [&](std::string_view name) {
    std::size_t i = 0;
    while (i < names.size() && names[i] != name) ++i;
    return i;
  };
  const auto emplace = [&](std::size_t index) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      static_cast<void>(((index == I && (out.template emplace<I>(), true)) || ...));
    }
    (std::make_index_sequence<std::variant_size_v<V>>{});
  };
  const auto kind = r.peek();
  std::string name;
  if (kind == JsonKind::string) {
    if (!r.read_string(name)) return false;
    const auto index = index_of(name);
    if (index == names.size()) return r.fail(unknown_variant(name, names));
    emplace(index);
    const bool bare = std::visit([](const auto& a) { return std::is_empty_v<std::decay_t<decltype(a)>>; }, out);
    if (!bare) return r.fail("invalid type: unit variant, expected variant `" + name + "` with a payload");
    return true;
  }
  if (kind != JsonKind::object) return wrong_type(r, "a variant of " + std::string(what));
  if (!r.begin_object()) return false;
  if (!r.next_member(name)) {
    return r.failed() ? false : r.fail("invalid type: empty object, expected a variant of " + std::string(what));
  }
  const auto index = index_of(name);
  if (index == names.size()) return r.fail(unknown_variant(name, names));
  emplace(index);
  if (!std::visit([&](auto& alternative) { return read_payload(s, alternative); }, out)) return false;
  // Exactly one member: the object must close right here.
  if (r.peek() == JsonKind::end) return r.fail("EOF while parsing an object");
  if (r.text()[r.position()] != '}') return r.fail("expected '}' after the variant's payload");
  if (r.next_member(name)) return r.fail("expected '}' after the variant's payload");
  return !r.failed();
}

}  // namespace kavro::ipc::codec
