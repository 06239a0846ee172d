#include "app/client/reply_decoder.h"

#include <array>
#include <utility>

#include "app/client/record_decoders.h"
#include "app/client/record_reader.h"
#include "ipc/frame.h"

namespace kavro::app {
namespace {

using ipc::JsonKind;
using ipc::JsonReader;
using json::FieldSpec;
using json::Presence;

constexpr auto R = Presence::required;
constexpr auto D = Presence::defaulted;
constexpr auto O = Presence::optional;
constexpr auto T = Presence::optional_trailing;

constexpr std::array<std::string_view, std::variant_size_v<ipc::Resp>> kRespNames{
    "Opened", "Info",    "Text",    "Annots",  "Forms", "Hits", "Sizes", "Blocks",
    "Chars",  "Fonts",   "Outline", "QrBills", "Privacy", "Done", "Err"};

constexpr std::size_t kDone = 13;
static_assert(std::is_same_v<std::variant_alternative_t<kDone, ipc::Resp>, ipc::resp::Done>);

std::string expected_variants() {
  std::string text = "one of ";
  for (std::size_t i = 0; i < kRespNames.size(); ++i) {
    if (i > 0) text += ", ";
    text += '`';
    text += kRespNames[i];
    text += '`';
  }
  return text;
}

bool read_object_ref(JsonReader& r, ipc::ObjectRef& ref) {
  return json::read_pair(
      r, [&] { return json::read_u32(r, ref.num); }, [&] { return json::read_u16(r, ref.gen); },
      "an object reference [number, generation]");
}

bool read_doc_props(JsonReader& r, ipc::DocProps& p) {
  static constexpr std::array<FieldSpec, 10> kFields{{{"title", R},
                                                       {"author", R},
                                                       {"subject", R},
                                                       {"keywords", R},
                                                       {"creator", R},
                                                       {"producer", R},
                                                       {"created", R},
                                                       {"modified", R},
                                                       {"version", R},
                                                       {"locked", R}}};
  return json::read_record(r, "struct DocProps", kFields, [&](std::size_t i) {
    switch (i) {
      case 0: return json::read_text(r, p.title);
      case 1: return json::read_text(r, p.author);
      case 2: return json::read_text(r, p.subject);
      case 3: return json::read_text(r, p.keywords);
      case 4: return json::read_text(r, p.creator);
      case 5: return json::read_text(r, p.producer);
      case 6: return json::read_text(r, p.created);
      case 7: return json::read_text(r, p.modified);
      case 8: return json::read_text(r, p.version);
      default: return json::read_bool(r, p.locked);
    }
  });
}

bool read_existing(JsonReader& r, ipc::Existing& e) {
  static constexpr std::array<FieldSpec, 10> kFields{{{"oid", R},
                                                       {"page", R},
                                                       {"sub", R},
                                                       {"x", R},
                                                       {"y", R},
                                                       {"w", R},
                                                       {"h", R},
                                                       {"edit", T},
                                                       {"text", T},
                                                       {"da", T}}};
  return json::read_record(r, "struct Existing", kFields, [&](std::size_t i) {
    switch (i) {
      case 0: return read_object_ref(r, e.oid);
      case 1: return json::read_u16(r, e.page);
      case 2: return json::read_text(r, e.sub);
      case 3: return json::read_f32(r, e.x);
      case 4: return json::read_f32(r, e.y);
      case 5: return json::read_f32(r, e.w);
      case 6: return json::read_f32(r, e.h);
      case 7: return json::read_optional_text(r, e.edit);
      case 8: return json::read_optional_text(r, e.text);
      default: return json::read_optional_text(r, e.da);
    }
  });
}

bool read_field(JsonReader& r, ipc::Field& f) {
  static constexpr std::array<FieldSpec, 11> kFields{{{"oid", R},
                                                       {"page", R},
                                                       {"name", R},
                                                       {"kind", R},
                                                       {"value", R},
                                                       {"on", R},
                                                       {"options", R},
                                                       {"x", R},
                                                       {"y", R},
                                                       {"w", R},
                                                       {"h", R}}};
  return json::read_record(r, "struct Field", kFields, [&](std::size_t i) {
    switch (i) {
      case 0: return read_object_ref(r, f.oid);
      case 1: return json::read_u16(r, f.page);
      case 2: return json::read_text(r, f.name);
      case 3: return json::read_text(r, f.kind);
      case 4: return json::read_text(r, f.value);
      case 5: return json::read_text(r, f.on);
      case 6: return json::read_text_list(r, f.options);
      case 7: return json::read_f32(r, f.x);
      case 8: return json::read_f32(r, f.y);
      case 9: return json::read_f32(r, f.w);
      default: return json::read_f32(r, f.h);
    }
  });
}

bool read_block(JsonReader& r, ipc::Block& b) {
  static constexpr std::array<FieldSpec, 10> kFields{{{"ids", R},
                                                       {"text", R},
                                                       {"x", R},
                                                       {"y", R},
                                                       {"w", R},
                                                       {"h", R},
                                                       {"size", R},
                                                       {"font", R},
                                                       {"subset", R},
                                                       {"spans", R}}};
  return json::read_record(r, "struct Block", kFields, [&](std::size_t i) {
    switch (i) {
      case 0: return json::read_list(r, b.ids, [&](std::uint32_t& id) { return json::read_u32(r, id); });
      case 1: return json::read_text(r, b.text);
      case 2: return json::read_f32(r, b.x);
      case 3: return json::read_f32(r, b.y);
      case 4: return json::read_f32(r, b.w);
      case 5: return json::read_f32(r, b.h);
      case 6: return json::read_f32(r, b.size);
      case 7: return json::read_text(r, b.font);
      case 8: return json::read_bool(r, b.subset);
      default: return read_span(r, b.spans);
    }
  });
}

bool read_ch(JsonReader& r, ipc::Ch& c) {
  static constexpr std::array<FieldSpec, 5> kFields{{{"c", R}, {"x", R}, {"y", R}, {"w", R}, {"h", R}}};
  return json::read_record(r, "struct Ch", kFields, [&](std::size_t i) {
    switch (i) {
      case 0: return json::read_text(r, c.c);
      case 1: return json::read_f32(r, c.x);
      case 2: return json::read_f32(r, c.y);
      case 3: return json::read_f32(r, c.w);
      default: return json::read_f32(r, c.h);
    }
  });
}

bool read_outline_item(JsonReader& r, ipc::OutlineItem& item) {
  static constexpr std::array<FieldSpec, 3> kFields{{{"level", R}, {"title", R}, {"page", O}}};
  return json::read_record(r, "struct OutlineItem", kFields, [&](std::size_t i) {
    switch (i) {
      case 0: return json::read_u8(r, item.level);
      case 1: return json::read_text(r, item.title);
      default: return json::read_optional_u16(r, item.page);
    }
  });
}

bool read_found(JsonReader& r, ipc::Found& f) {
  static constexpr std::array<FieldSpec, 6> kFields{
      {{"page", R}, {"payload", R}, {"bill", O}, {"issues", R}, {"iban_in_text", O}, {"amount_in_text", O}}};
  return json::read_record(r, "struct Found", kFields, [&](std::size_t i) {
    switch (i) {
      case 0: return json::read_u16(r, f.page);
      case 1: return json::read_text(r, f.payload);
      case 2: return read_optional_bill(r, f.bill);
      case 3: return read_issue_list(r, f.issues);
      case 4: return json::read_optional_bool(r, f.iban_in_text);
      default: return json::read_optional_bool(r, f.amount_in_text);
    }
  });
}

bool read_opened(JsonReader& r, ipc::resp::Opened& o) {
  static constexpr std::array<FieldSpec, 2> kFields{{{"pages", R}, {"locked", D}}};
  return json::read_record(r, "struct variant Resp::Opened", kFields, [&](std::size_t i) {
    if (i == 1) return json::read_bool(r, o.locked);
    return json::read_list(r, o.pages, [&](std::array<float, 2>& size) {
      return json::read_pair(
          r, [&] { return json::read_f32(r, size[0]); }, [&] { return json::read_f32(r, size[1]); },
          "a page size [width, height]");
    });
  });
}

template <class T, class ReadElement>
bool read_items(JsonReader& r, std::vector<T>& items, ReadElement read_element) {
  return json::read_list(r, items, [&](T& item) { return read_element(r, item); }, "a list");
}

// The payload of variant `index`, after the colon of the envelope.
bool read_payload(JsonReader& r, std::size_t index, ipc::Resp& out) {
  namespace resp = ipc::resp;
  switch (index) {
    case 0: return read_opened(r, out.emplace<resp::Opened>());
    case 1: return read_doc_props(r, out.emplace<resp::Info>().props);
    case 2: return json::read_text(r, out.emplace<resp::Text>().text);
    case 3: return read_items(r, out.emplace<resp::Annots>().items, read_existing);
    case 4: return read_items(r, out.emplace<resp::Forms>().items, read_field);
    case 5: {
      auto& items = out.emplace<resp::Hits>().items;
      return json::read_list(r, items, [&](std::pair<std::uint16_t, std::uint64_t>& hit) {
        return json::read_pair(
            r, [&] { return json::read_u16(r, hit.first); }, [&] { return json::read_u64(r, hit.second); },
            "a pair [page, count]");
      });
    }
    case 6: {
      auto& sizes = out.emplace<resp::Sizes>();
      return json::read_pair(
          r, [&] { return json::read_u64(r, sizes.before); }, [&] { return json::read_u64(r, sizes.after); },
          "a pair [before, after]");
    }
    case 7: return read_items(r, out.emplace<resp::Blocks>().items, read_block);
    case 8: return read_items(r, out.emplace<resp::Chars>().items, read_ch);
    case 9: return json::read_text_list(r, out.emplace<resp::Fonts>().items);
    case 10: return read_items(r, out.emplace<resp::Outline>().items, read_outline_item);
    case 11: return read_items(r, out.emplace<resp::QrBills>().items, read_found);
    case 12: return read_report(r, out.emplace<resp::Privacy>().report);
    case kDone:
      out.emplace<resp::Done>();
      if (r.peek() != JsonKind::null) return json::wrong_type(r, "null");
      return r.read_null();
    default: return json::read_text(r, out.emplace<resp::Err>().text);
  }
}

bool read_envelope(JsonReader& r, ipc::Resp& out) {
  const auto kind = r.peek();
  std::string name;
  if (kind == JsonKind::string) {
    if (!r.read_string(name)) return false;
    const auto index = resp_variant_from_name(name);
    if (!index) return r.fail(index.error());
    if (*index != kDone) return r.fail("invalid type: unit variant, expected variant `" + name + "` with a payload");
    out.emplace<ipc::resp::Done>();
    return true;
  }
  if (kind != JsonKind::object) return json::wrong_type(r, "a variant of Resp");
  if (!r.begin_object()) return false;
  if (!r.next_member(name)) {
    return r.failed() ? false : r.fail("invalid type: empty object, expected a variant of Resp");
  }
  const auto index = resp_variant_from_name(name);
  if (!index) return r.fail(index.error());
  if (!read_payload(r, *index, out)) return false;
  // Exactly one member: the object must close right here.
  if (r.peek() == JsonKind::end) return r.fail("EOF while parsing an object");
  if (r.text()[r.position()] != '}') return r.fail("expected '}' after the variant's payload");
  if (r.next_member(name)) return r.fail("expected '}' after the variant's payload");
  return !r.failed();
}

}  // namespace

std::expected<std::size_t, std::string> resp_variant_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kRespNames.size(); ++i) {
    if (kRespNames[i] == name) return i;
  }
  return std::unexpected("unknown variant `" + std::string(name) + "`, expected " + expected_variants());
}

std::expected<ipc::Resp, std::string> read_resp(std::string_view json_text) {
  JsonReader reader(json_text, kReplyMaxDepth);
  ipc::Resp resp;
  if (!read_envelope(reader, resp) || !reader.finish()) return std::unexpected(reader.error().text());
  return resp;
}

std::expected<EngineReply, std::string> decode_reply(std::string_view body) {
  if (body.empty()) return std::unexpected(std::string("invalid data"));
  const auto kind = static_cast<std::uint8_t>(body.front());
  if (kind == ipc::kReplyRaw) return reply::Bytes{std::string(body.substr(1))};
  if (kind != ipc::kReplyJson) return std::unexpected(std::string("invalid data"));
  auto resp = read_resp(body.substr(1));
  if (!resp) return std::unexpected(std::move(resp.error()));
  return reply::Json{std::move(*resp)};
}

std::expected<EngineReply, std::string> decode_reply(std::string&& body) {
  if (!body.empty() && static_cast<std::uint8_t>(body[0]) == ipc::kReplyRaw) {
    body.erase(body.begin());
    return reply::Bytes{std::move(body)};
  }
  auto result = decode_reply(std::string_view(body));
  std::string().swap(body);  // the body is released whatever the outcome
  return result;
}

}  // namespace kavro::app
