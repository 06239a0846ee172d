// The engine's strict request decoder. Every struct is read through one
// table of its fields (key, reader, whether it may be missing), so the object
// form, the array form, duplicate and unknown keys and defaults are handled
// once for requests, records and annotations alike. Absent fields keep the
// default member values of the structs.
#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "ipc/json_reader.h"
#include "ipc/req.h"

namespace kavro::ipc {
namespace {

enum class Presence : std::uint8_t {
  required,     // missing in either form fails
  defaulted,    // missing in either form keeps the default
  object_only,  // may be missing from the object form; the array form must hold it
};

template <class T>
struct Field {
  std::string_view name;
  bool (*read)(JsonReader&, T&);
  Presence presence = Presence::required;
};

// Value readers, one per type that a field can have.
bool read_value(JsonReader& r, std::string& out) { return r.read_string(out); }
bool read_value(JsonReader& r, bool& out) { return r.read_bool(out); }
bool read_value(JsonReader& r, std::uint8_t& out) { return r.read_u8(out); }
bool read_value(JsonReader& r, std::uint16_t& out) { return r.read_u16(out); }
bool read_value(JsonReader& r, std::uint32_t& out) { return r.read_u32(out); }
bool read_value(JsonReader& r, std::uint64_t& out) { return r.read_u64(out); }
bool read_value(JsonReader& r, std::int32_t& out) { return r.read_i32(out); }
bool read_value(JsonReader& r, float& out) { return r.read_f32(out); }
bool read_value(JsonReader& r, std::optional<std::string>& out);
bool read_value(JsonReader& r, ObjectRef& out);
bool read_value(JsonReader& r, FieldValue& out);
bool read_value(JsonReader& r, ImageFile& out);
bool read_value(JsonReader& r, TextEdit& out);
bool read_value(JsonReader& r, Part& out);
bool read_value(JsonReader& r, Options& out);
bool read_value(JsonReader& r, Decor& out);
bool read_value(JsonReader& r, Item& out);
bool read_value(JsonReader& r, Address& out);
bool read_value(JsonReader& r, Bill& out);
bool read_value(JsonReader& r, Ann& out);
template <std::size_t N>
bool read_value(JsonReader& r, std::array<float, N>& out);
template <class T>
bool read_value(JsonReader& r, std::vector<T>& out);

template <class T>
bool read_value(JsonReader& r, std::vector<T>& out) {
  if (!r.begin_array()) return false;
  out.clear();
  while (r.next_element()) {
    if (!read_value(r, out.emplace_back())) return false;
  }
  return !r.failed();
}

// An array of exactly as many elements as there are outputs, read in order.
template <class... T>
bool read_tuple(JsonReader& r, T&... out) {
  if (!r.begin_array()) return false;
  const bool read_all = ((r.next_element() ? read_value(r, out) : r.fail("array too short")) && ...);
  if (!read_all) return false;
  if (r.next_element()) return r.fail("array too long");
  return !r.failed();
}

template <std::size_t N>
bool read_value(JsonReader& r, std::array<float, N>& out) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) { return read_tuple(r, out[I]...); }
  (std::make_index_sequence<N>{});
}

bool read_value(JsonReader& r, std::optional<std::string>& out) {
  if (r.peek() == JsonKind::null) {
    out.reset();
    return r.read_null();
  }
  return read_value(r, out.emplace());
}

// An ObjectRef is only ever the two-element array.
bool read_value(JsonReader& r, ObjectRef& out) { return read_tuple(r, out.num, out.gen); }
bool read_value(JsonReader& r, FieldValue& out) { return read_tuple(r, out.oid, out.value); }
bool read_value(JsonReader& r, ImageFile& out) { return read_tuple(r, out.key, out.path); }

// The class and value type of a pointer to data member.
template <class M>
struct MemberOf;
template <class C, class V>
struct MemberOf<V C::*> {
  using Class = C;
};

template <auto M>
constexpr Field<typename MemberOf<decltype(M)>::Class> field(std::string_view name,
                                                             Presence presence = Presence::required) {
  using C = typename MemberOf<decltype(M)>::Class;
  return {name, [](JsonReader& r, C& record) { return read_value(r, record.*M); }, presence};
}

// The key of a field is its member's name.
#define KAVRO_REQUIRED(T, member) field<&T::member>(#member)
#define KAVRO_DEFAULTED(T, member) field<&T::member>(#member, Presence::defaulted)

// Requests with fields.
constexpr auto fields_of(std::type_identity<req::Open>) {
  return std::array{KAVRO_REQUIRED(req::Open, path), field<&req::Open::password>("password", Presence::object_only)};
}
constexpr auto fields_of(std::type_identity<req::Reopen>) {
  return std::array{KAVRO_REQUIRED(req::Reopen, path),
                    field<&req::Reopen::password>("password", Presence::object_only)};
}
constexpr auto fields_of(std::type_identity<req::Render>) {
  return std::array{KAVRO_REQUIRED(req::Render, index), KAVRO_REQUIRED(req::Render, width)};
}
constexpr auto fields_of(std::type_identity<req::Text>) { return std::array{KAVRO_REQUIRED(req::Text, index)}; }
constexpr auto fields_of(std::type_identity<req::Save>) {
  using T = req::Save;
  return std::array{KAVRO_REQUIRED(T, out),    KAVRO_REQUIRED(T, add),    KAVRO_REQUIRED(T, remove),
                    KAVRO_REQUIRED(T, fields), KAVRO_REQUIRED(T, images), KAVRO_REQUIRED(T, texts)};
}
constexpr auto fields_of(std::type_identity<req::TextBlocks>) {
  return std::array{KAVRO_REQUIRED(req::TextBlocks, page)};
}
constexpr auto fields_of(std::type_identity<req::PageChars>) {
  return std::array{KAVRO_REQUIRED(req::PageChars, page)};
}
constexpr auto fields_of(std::type_identity<req::FindAll>) {
  return std::array{KAVRO_REQUIRED(req::FindAll, query), KAVRO_DEFAULTED(req::FindAll, from),
                    KAVRO_DEFAULTED(req::FindAll, to)};
}
constexpr auto fields_of(std::type_identity<req::ToPdf>) {
  return std::array{KAVRO_REQUIRED(req::ToPdf, files), KAVRO_REQUIRED(req::ToPdf, dest),
                    KAVRO_DEFAULTED(req::ToPdf, lang)};
}
constexpr auto fields_of(std::type_identity<req::FromPdf>) {
  return std::array{KAVRO_REQUIRED(req::FromPdf, kind), KAVRO_REQUIRED(req::FromPdf, dest)};
}
constexpr auto fields_of(std::type_identity<req::SearchNotes>) {
  return std::array{KAVRO_REQUIRED(req::SearchNotes, query)};
}
constexpr auto fields_of(std::type_identity<req::PageOp>) {
  using T = req::PageOp;
  return std::array{KAVRO_REQUIRED(T, op), KAVRO_REQUIRED(T, indices), KAVRO_REQUIRED(T, to),
                    KAVRO_REQUIRED(T, margins), KAVRO_REQUIRED(T, out)};
}
constexpr auto fields_of(std::type_identity<req::Compress>) {
  return std::array{KAVRO_REQUIRED(req::Compress, level), KAVRO_REQUIRED(req::Compress, dest)};
}
constexpr auto fields_of(std::type_identity<req::Extract>) {
  return std::array{KAVRO_REQUIRED(req::Extract, indices), KAVRO_REQUIRED(req::Extract, dest)};
}
constexpr auto fields_of(std::type_identity<req::Merge>) {
  return std::array{KAVRO_REQUIRED(req::Merge, others), KAVRO_REQUIRED(req::Merge, dest)};
}
constexpr auto fields_of(std::type_identity<req::Scan>) {
  return std::array{KAVRO_REQUIRED(req::Scan, op), KAVRO_REQUIRED(req::Scan, indices), KAVRO_REQUIRED(req::Scan, out)};
}
constexpr auto fields_of(std::type_identity<req::Decorate>) {
  return std::array{KAVRO_REQUIRED(req::Decorate, decor), KAVRO_REQUIRED(req::Decorate, indices),
                    KAVRO_REQUIRED(req::Decorate, out)};
}
constexpr auto fields_of(std::type_identity<req::SetInfo>) {
  using T = req::SetInfo;
  return std::array{KAVRO_REQUIRED(T, title), KAVRO_REQUIRED(T, author), KAVRO_REQUIRED(T, subject),
                    KAVRO_REQUIRED(T, keywords), KAVRO_REQUIRED(T, out)};
}
constexpr auto fields_of(std::type_identity<req::Insert>) {
  return std::array{KAVRO_REQUIRED(req::Insert, other), KAVRO_REQUIRED(req::Insert, at),
                    KAVRO_REQUIRED(req::Insert, out)};
}
constexpr auto fields_of(std::type_identity<req::Split>) {
  return std::array{KAVRO_REQUIRED(req::Split, every), KAVRO_REQUIRED(req::Split, outs)};
}
constexpr auto fields_of(std::type_identity<req::Protect>) {
  using T = req::Protect;
  return std::array{KAVRO_REQUIRED(T, user), KAVRO_REQUIRED(T, owner), KAVRO_REQUIRED(T, key), KAVRO_REQUIRED(T, out)};
}
constexpr auto fields_of(std::type_identity<req::Unprotect>) { return std::array{KAVRO_REQUIRED(req::Unprotect, out)}; }
constexpr auto fields_of(std::type_identity<req::QrRead>) { return std::array{KAVRO_REQUIRED(req::QrRead, pages)}; }
constexpr auto fields_of(std::type_identity<req::QrAdd>) {
  using T = req::QrAdd;
  return std::array{KAVRO_REQUIRED(T, bill), KAVRO_REQUIRED(T, lang), KAVRO_REQUIRED(T, place), KAVRO_REQUIRED(T, page),
                    KAVRO_REQUIRED(T, out)};
}
constexpr auto fields_of(std::type_identity<req::Sanitize>) {
  return std::array{KAVRO_REQUIRED(req::Sanitize, what), KAVRO_REQUIRED(req::Sanitize, out)};
}
constexpr auto fields_of(std::type_identity<req::PrevVersion>) {
  return std::array{KAVRO_REQUIRED(req::PrevVersion, end), KAVRO_REQUIRED(req::PrevVersion, dest)};
}
constexpr auto fields_of(std::type_identity<req::Dossier>) {
  return std::array{KAVRO_REQUIRED(req::Dossier, parts), KAVRO_REQUIRED(req::Dossier, opts),
                    KAVRO_REQUIRED(req::Dossier, dest)};
}
constexpr auto fields_of(std::type_identity<req::PhotoPreview>) {
  return std::array{KAVRO_REQUIRED(req::PhotoPreview, item), KAVRO_REQUIRED(req::PhotoPreview, mode)};
}
constexpr auto fields_of(std::type_identity<req::Photos>) {
  using T = req::Photos;
  return std::array{KAVRO_REQUIRED(T, items), KAVRO_REQUIRED(T, mode), KAVRO_REQUIRED(T, ocr), KAVRO_REQUIRED(T, dest)};
}
constexpr auto fields_of(std::type_identity<req::Impose>) {
  return std::array{KAVRO_REQUIRED(req::Impose, mode), KAVRO_REQUIRED(req::Impose, big),
                    KAVRO_REQUIRED(req::Impose, dest)};
}

// Records carried inside requests.
constexpr auto fields_of(std::type_identity<TextEdit>) {
  return std::array{KAVRO_REQUIRED(TextEdit, page), KAVRO_REQUIRED(TextEdit, ids), KAVRO_REQUIRED(TextEdit, text)};
}
constexpr auto fields_of(std::type_identity<Part>) {
  return std::array{KAVRO_REQUIRED(Part, path), KAVRO_REQUIRED(Part, title)};
}
constexpr auto fields_of(std::type_identity<Options>) {
  using T = Options;
  return std::array{KAVRO_DEFAULTED(T, title),     KAVRO_DEFAULTED(T, subtitle), KAVRO_DEFAULTED(T, author),
                    KAVRO_DEFAULTED(T, date),      KAVRO_DEFAULTED(T, toc),      KAVRO_DEFAULTED(T, numbers),
                    KAVRO_DEFAULTED(T, bookmarks), KAVRO_DEFAULTED(T, lang)};
}
constexpr auto fields_of(std::type_identity<Decor>) {
  using T = Decor;
  return std::array{KAVRO_REQUIRED(T, kind),   KAVRO_REQUIRED(T, text),       KAVRO_DEFAULTED(T, pos),
                    KAVRO_DEFAULTED(T, size),  KAVRO_DEFAULTED(T, color),     KAVRO_DEFAULTED(T, opacity),
                    KAVRO_DEFAULTED(T, start), KAVRO_DEFAULTED(T, skip_first)};
}
constexpr auto fields_of(std::type_identity<Item>) {
  return std::array{KAVRO_REQUIRED(Item, path), KAVRO_DEFAULTED(Item, straighten), KAVRO_DEFAULTED(Item, rotate)};
}
constexpr auto fields_of(std::type_identity<Address>) {
  using T = Address;
  return std::array{KAVRO_DEFAULTED(T, kind),   KAVRO_DEFAULTED(T, name),     KAVRO_DEFAULTED(T, street),
                    KAVRO_DEFAULTED(T, number), KAVRO_DEFAULTED(T, postcode), KAVRO_DEFAULTED(T, town),
                    KAVRO_DEFAULTED(T, country)};
}
constexpr auto fields_of(std::type_identity<Bill>) {
  using T = Bill;
  return std::array{KAVRO_REQUIRED(T, iban),       KAVRO_REQUIRED(T, creditor), KAVRO_DEFAULTED(T, amount),
                    KAVRO_REQUIRED(T, currency),   KAVRO_DEFAULTED(T, debtor),  KAVRO_REQUIRED(T, ref_type),
                    KAVRO_DEFAULTED(T, reference), KAVRO_DEFAULTED(T, message), KAVRO_DEFAULTED(T, bill_info),
                    KAVRO_DEFAULTED(T, alt)};
}

// Annotation kinds; in each the required fields come first.
constexpr auto fields_of(std::type_identity<ann::Hl>) {
  using T = ann::Hl;
  return std::array{KAVRO_REQUIRED(T, page), KAVRO_REQUIRED(T, x), KAVRO_REQUIRED(T, y),
                    KAVRO_REQUIRED(T, w),    KAVRO_REQUIRED(T, h), KAVRO_DEFAULTED(T, color)};
}
constexpr auto fields_of(std::type_identity<ann::Pen>) {
  using T = ann::Pen;
  return std::array{KAVRO_REQUIRED(T, page),   KAVRO_REQUIRED(T, pts),      KAVRO_DEFAULTED(T, color),
                    KAVRO_DEFAULTED(T, width), KAVRO_DEFAULTED(T, opacity), KAVRO_DEFAULTED(T, pressure)};
}
constexpr auto fields_of(std::type_identity<ann::Tx>) {
  using T = ann::Tx;
  return std::array{KAVRO_REQUIRED(T, page),  KAVRO_REQUIRED(T, x),      KAVRO_REQUIRED(T, y),
                    KAVRO_REQUIRED(T, text),  KAVRO_DEFAULTED(T, size),  KAVRO_DEFAULTED(T, color),
                    KAVRO_DEFAULTED(T, font), KAVRO_DEFAULTED(T, bold),  KAVRO_DEFAULTED(T, italic),
                    KAVRO_DEFAULTED(T, bg),   KAVRO_DEFAULTED(T, rotate)};
}
constexpr auto fields_of(std::type_identity<ann::Mk>) {
  using T = ann::Mk;
  return std::array{KAVRO_REQUIRED(T, page), KAVRO_REQUIRED(T, kind), KAVRO_REQUIRED(T, rects),
                    KAVRO_DEFAULTED(T, color)};
}
constexpr auto fields_of(std::type_identity<ann::Nt>) {
  using T = ann::Nt;
  return std::array{KAVRO_REQUIRED(T, page), KAVRO_REQUIRED(T, x), KAVRO_REQUIRED(T, y), KAVRO_REQUIRED(T, text),
                    KAVRO_DEFAULTED(T, color)};
}
constexpr auto fields_of(std::type_identity<ann::St>) {
  using T = ann::St;
  return std::array{KAVRO_REQUIRED(T, page), KAVRO_REQUIRED(T, x), KAVRO_REQUIRED(T, y), KAVRO_REQUIRED(T, text),
                    KAVRO_REQUIRED(T, tone)};
}
constexpr auto fields_of(std::type_identity<ann::Lk>) {
  using T = ann::Lk;
  return std::array{KAVRO_REQUIRED(T, page), KAVRO_REQUIRED(T, x), KAVRO_REQUIRED(T, y),
                    KAVRO_REQUIRED(T, w),    KAVRO_REQUIRED(T, h), KAVRO_REQUIRED(T, target)};
}
constexpr auto fields_of(std::type_identity<ann::Sg>) {
  using T = ann::Sg;
  return std::array{KAVRO_REQUIRED(T, page), KAVRO_REQUIRED(T, x), KAVRO_REQUIRED(T, y),
                    KAVRO_REQUIRED(T, w),    KAVRO_REQUIRED(T, h), KAVRO_REQUIRED(T, strokes)};
}
constexpr auto fields_of(std::type_identity<ann::Im>) {
  using T = ann::Im;
  return std::array{KAVRO_REQUIRED(T, page), KAVRO_REQUIRED(T, x), KAVRO_REQUIRED(T, y),
                    KAVRO_REQUIRED(T, w),    KAVRO_REQUIRED(T, h), KAVRO_REQUIRED(T, img)};
}
constexpr auto fields_of(std::type_identity<ann::Rd>) {
  using T = ann::Rd;
  return std::array{KAVRO_REQUIRED(T, page), KAVRO_REQUIRED(T, x), KAVRO_REQUIRED(T, y),
                    KAVRO_REQUIRED(T, w),    KAVRO_REQUIRED(T, h), KAVRO_DEFAULTED(T, mode)};
}
constexpr auto fields_of(std::type_identity<ann::Sh>) {
  using T = ann::Sh;
  return std::array{KAVRO_REQUIRED(T, page),     KAVRO_REQUIRED(T, shape), KAVRO_REQUIRED(T, x),
                    KAVRO_REQUIRED(T, y),        KAVRO_REQUIRED(T, w),     KAVRO_REQUIRED(T, h),
                    KAVRO_DEFAULTED(T, stroke),  KAVRO_DEFAULTED(T, fill), KAVRO_DEFAULTED(T, width),
                    KAVRO_DEFAULTED(T, opacity), KAVRO_DEFAULTED(T, dash), KAVRO_DEFAULTED(T, hatch)};
}
constexpr auto fields_of(std::type_identity<ann::Me>) {
  using T = ann::Me;
  return std::array{KAVRO_REQUIRED(T, page),  KAVRO_REQUIRED(T, kind), KAVRO_REQUIRED(T, pts),
                    KAVRO_REQUIRED(T, label), KAVRO_REQUIRED(T, lx),   KAVRO_REQUIRED(T, ly),
                    KAVRO_DEFAULTED(T, color)};
}

#undef KAVRO_REQUIRED
#undef KAVRO_DEFAULTED

template <class T>
inline constexpr auto kFields = fields_of(std::type_identity<T>{});

// Field tables fit a bit mask of the fields seen.
static_assert(std::tuple_size_v<decltype(kFields<ann::Sh>)> <= 32);

template <class T>
std::size_t field_index(std::string_view key) {
  for (std::size_t i = 0; i < kFields<T>.size(); ++i) {
    if (kFields<T>[i].name == key) return i;
  }
  return kFields<T>.size();
}

// After the members of an object form: every field not named must be allowed to be missing.
template <class T>
bool check_missing(JsonReader& r, std::uint32_t seen) {
  for (std::size_t i = 0; i < kFields<T>.size(); ++i) {
    if ((seen & (1u << i)) == 0 && kFields<T>[i].presence == Presence::required) {
      return r.fail("missing field");
    }
  }
  return true;
}

// The array form from its element `first` on, the array already open and the
// elements before `first` already read.
template <class T>
bool read_elements(JsonReader& r, T& record, std::size_t first) {
  for (std::size_t i = first; i < kFields<T>.size(); ++i) {
    if (!r.next_element()) {
      if (r.failed()) return false;
      for (std::size_t j = i; j < kFields<T>.size(); ++j) {
        if (kFields<T>[j].presence != Presence::defaulted) return r.fail("array too short");
      }
      return true;
    }
    if (!kFields<T>[i].read(r, record)) return false;
  }
  if (r.next_element()) return r.fail("array too long");
  return !r.failed();
}

// A request's value or a record: an object of named fields or an array of them in order.
template <class T>
bool read_record(JsonReader& r, T& record) {
  switch (r.peek()) {
    case JsonKind::object: {
      if (!r.begin_object()) return false;
      std::uint32_t seen = 0;
      std::string key;
      while (r.next_member(key)) {
        const std::size_t i = field_index<T>(key);
        if (i == kFields<T>.size()) {
          if (!r.skip_value()) return false;
          continue;
        }
        if ((seen & (1u << i)) != 0) return r.fail("duplicate field");
        seen |= 1u << i;
        if (!kFields<T>[i].read(r, record)) return false;
      }
      return !r.failed() && check_missing<T>(r, seen);
    }
    case JsonKind::array:
      if (!r.begin_array()) return false;
      return read_elements(r, record, 0);
    default:
      return r.fail("expected object or array");
  }
}

bool read_value(JsonReader& r, TextEdit& out) { return read_record(r, out); }
bool read_value(JsonReader& r, Part& out) { return read_record(r, out); }
bool read_value(JsonReader& r, Options& out) { return read_record(r, out); }
bool read_value(JsonReader& r, Decor& out) { return read_record(r, out); }
bool read_value(JsonReader& r, Item& out) { return read_record(r, out); }
bool read_value(JsonReader& r, Address& out) { return read_record(r, out); }
bool read_value(JsonReader& r, Bill& out) { return read_record(r, out); }

// Tags in the order of the Ann alternatives.
constexpr std::array<std::string_view, std::variant_size_v<Ann>> kAnnTags{"hl", "pen", "tx", "mk", "nt", "st",
                                                                          "lk", "sg",  "im", "rd", "sh", "me"};

bool read_ann_tag(JsonReader& r, std::size_t& index) {
  std::string tag;
  if (!r.read_string(tag)) return false;
  for (std::size_t i = 0; i < kAnnTags.size(); ++i) {
    if (kAnnTags[i] == tag) {
      index = i;
      return true;
    }
  }
  return r.fail("unknown annotation tag");
}

// Sets `out` to the default value of alternative `index`.
void emplace_ann(Ann& out, std::size_t index) {
  [&]<std::size_t... I>(std::index_sequence<I...>) { ((index == I ? (out.emplace<I>(), 0) : 0), ...); }
  (std::make_index_sequence<std::variant_size_v<Ann>>{});
}

// A member of an annotation object kept until the tag is known.
struct HeldMember {
  std::string key;
  JsonReader::Mark value;
};

// Matches the held members against the fields of the kind, reading the
// values of the known ones where they stand in the text.
template <class T>
bool match_members(JsonReader& r, T& record, const std::vector<HeldMember>& held) {
  std::uint32_t seen = 0;
  for (const auto& member : held) {
    const std::size_t i = field_index<T>(member.key);
    if (i == kFields<T>.size()) continue;
    if ((seen & (1u << i)) != 0) return r.fail("duplicate field");
    seen |= 1u << i;
    r.restore(member.value);
    if (!kFields<T>[i].read(r, record)) return false;
  }
  return check_missing<T>(r, seen);
}

// The tag "k" may stand anywhere among the members, so every other member is
// first held as a generic value (checked, its levels counted, but not kept)
// and read where it stands once the kind is known.
bool read_ann_object(JsonReader& r, Ann& out) {
  if (!r.begin_object()) return false;
  std::optional<std::size_t> tag;
  std::vector<HeldMember> held;
  std::string key;
  while (r.next_member(key)) {
    if (key == "k") {
      if (tag) return r.fail("duplicate field");
      std::size_t index = 0;
      if (!read_ann_tag(r, index)) return false;
      tag = index;
      continue;
    }
    held.push_back({key, r.mark()});
    if (!r.skip_value(/*count_levels=*/true)) return false;
  }
  if (r.failed()) return false;
  if (!tag) return r.fail("missing field");
  const JsonReader::Mark end = r.mark();
  emplace_ann(out, *tag);
  const bool ok = std::visit([&](auto& record) { return match_members(r, record, held); }, out);
  if (!ok) return false;
  r.restore(end);
  return true;
}

bool read_value(JsonReader& r, Ann& out) {
  switch (r.peek()) {
    case JsonKind::object:
      return read_ann_object(r, out);
    case JsonKind::array: {
      if (!r.begin_array()) return false;
      if (!r.next_element()) return r.fail("missing field");
      std::size_t tag = 0;
      if (!read_ann_tag(r, tag)) return false;
      emplace_ann(out, tag);
      return std::visit([&](auto& record) { return read_elements(r, record, 0); }, out);
    }
    default:
      return r.fail("expected object or array");
  }
}

template <std::size_t I>
bool read_variant(JsonReader& r, Req& out) {
  using T = std::variant_alternative_t<I, Req>;
  if constexpr (std::is_empty_v<T>) {
    if (!r.read_null()) return false;
    out.emplace<I>();
  } else {
    if (!read_record(r, out.emplace<I>())) return false;
  }
  return true;
}

constexpr auto kVariantReaders = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<bool (*)(JsonReader&, Req&), sizeof...(I)>{&read_variant<I>...};
}
(std::make_index_sequence<kReqVariantCount>{});

template <std::size_t I>
void emplace_default(Req& out) {
  out.emplace<I>();
}

constexpr auto kDefaults = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<void (*)(Req&), sizeof...(I)>{&emplace_default<I>...};
}
(std::make_index_sequence<kReqVariantCount>{});

constexpr auto kFieldless = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<bool, sizeof...(I)>{std::is_empty_v<std::variant_alternative_t<I, Req>>...};
}
(std::make_index_sequence<kReqVariantCount>{});

bool read_request(JsonReader& r, Req& out) {
  std::string name;
  switch (r.peek()) {
    case JsonKind::string: {
      // Only the variants without fields may be named alone.
      if (!r.read_string(name)) return false;
      const auto index = req_variant_index(name);
      if (!index) return r.fail("unknown variant");
      if (!kFieldless[*index]) return r.fail("variant needs its fields");
      kDefaults[*index](out);
      return true;
    }
    case JsonKind::object: {
      if (!r.begin_object()) return false;
      if (!r.next_member(name)) return r.fail("expected a variant");
      const auto index = req_variant_index(name);
      if (!index) return r.fail("unknown variant");
      if (!kVariantReaders[*index](r, out)) return false;
      if (r.next_member(name)) return r.fail("more than one variant");
      return !r.failed();
    }
    default:
      return r.fail("expected a request");
  }
}

}  // namespace

std::optional<Req> deserialize_req(std::string_view body) {
  JsonReader reader(body);
  Req request;
  if (!read_request(reader, request) || !reader.finish()) return std::nullopt;
  return request;
}

}  // namespace kavro::ipc
