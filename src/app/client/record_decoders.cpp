#include "app/client/record_decoders.h"

#include "app/client/record_reader.h"

namespace kavro::app {
namespace {

using ipc::JsonKind;
using ipc::JsonReader;
using json::FieldSpec;
using json::Presence;

constexpr auto R = Presence::required;
constexpr auto D = Presence::defaulted;

bool read_one_span(JsonReader& r, ipc::Span& s) {
  static constexpr std::array<FieldSpec, 6> kFields{
      {{"text", R}, {"bold", R}, {"italic", R}, {"color", R}, {"family", R}, {"size", R}}};
  return json::read_record(r, "struct Span", kFields, [&](std::size_t i) {
    switch (i) {
      case 0: return json::read_text(r, s.text);
      case 1: return json::read_bool(r, s.bold);
      case 2: return json::read_bool(r, s.italic);
      case 3: return json::read_u32(r, s.color);
      case 4: return json::read_text(r, s.family);
      default: return json::read_f32(r, s.size);
    }
  });
}

bool read_one_issue(JsonReader& r, ipc::Issue& issue) {
  static constexpr std::array<FieldSpec, 3> kFields{{{"field", R}, {"code", R}, {"error", R}}};
  return json::read_record(r, "struct Issue", kFields, [&](std::size_t i) {
    switch (i) {
      case 0: return json::read_text(r, issue.field);
      case 1: return json::read_text(r, issue.code);
      default: return json::read_bool(r, issue.error);
    }
  });
}

bool read_one_hit(JsonReader& r, ipc::Hit& hit) {
  static constexpr std::array<FieldSpec, 4> kFields{{{"page", R}, {"kind", R}, {"rect", R}, {"text", R}}};
  return json::read_record(r, "struct Hit", kFields, [&](std::size_t i) {
    switch (i) {
      case 0: return json::read_u16(r, hit.page);
      case 1: return json::read_text(r, hit.kind);
      case 2: return json::read_four_floats(r, hit.rect);
      default: return json::read_text(r, hit.text);
    }
  });
}

bool read_one_sig_info(JsonReader& r, ipc::SigInfo& s) {
  static constexpr std::array<FieldSpec, 8> kFields{{{"field", R},
                                                      {"signer", R},
                                                      {"date", R},
                                                      {"reason", R},
                                                      {"location", R},
                                                      {"integrity", R},
                                                      {"later_updates", R},
                                                      {"timestamp", R}}};
  return json::read_record(r, "struct SigInfo", kFields, [&](std::size_t i) {
    switch (i) {
      case 0: return json::read_text(r, s.field);
      case 1: return json::read_text(r, s.signer);
      case 2: return json::read_text(r, s.date);
      case 3: return json::read_text(r, s.reason);
      case 4: return json::read_text(r, s.location);
      case 5: return json::read_text(r, s.integrity);
      case 6: return json::read_u64(r, s.later_updates);
      default: return json::read_bool(r, s.timestamp);
    }
  });
}

bool read_text_pairs(JsonReader& r, std::vector<std::pair<std::string, std::string>>& out) {
  return json::read_list(r, out, [&](std::pair<std::string, std::string>& p) {
    return json::read_pair(
        r, [&] { return json::read_text(r, p.first); }, [&] { return json::read_text(r, p.second); },
        "a pair [string, string]");
  });
}

bool read_u64_list(JsonReader& r, std::vector<std::uint64_t>& out) {
  return json::read_list(r, out, [&](std::uint64_t& v) { return json::read_u64(r, v); });
}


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

}  // namespace

bool read_span(JsonReader& r, std::vector<ipc::Span>& out) {
  return json::read_list(r, out, [&](ipc::Span& s) { return read_one_span(r, s); }, "a list of spans");
}

bool read_address(JsonReader& r, ipc::Address& a) {
  static constexpr std::array<FieldSpec, 7> kFields{
      {{"kind", D}, {"name", D}, {"street", D}, {"number", D}, {"postcode", D}, {"town", D}, {"country", D}}};
  a = ipc::Address{};
  return json::read_record(r, "struct Address", kFields, [&](std::size_t i) {
    switch (i) {
      case 0: return json::read_text(r, a.kind);
      case 1: return json::read_text(r, a.name);
      case 2: return json::read_text(r, a.street);
      case 3: return json::read_text(r, a.number);
      case 4: return json::read_text(r, a.postcode);
      case 5: return json::read_text(r, a.town);
      default: return json::read_text(r, a.country);
    }
  });
}

bool read_bill_record(JsonReader& r, ipc::Bill& b) {
  static constexpr std::array<FieldSpec, 10> kFields{{{"iban", R},
                                                       {"creditor", R},
                                                       {"amount", D},
                                                       {"currency", R},
                                                       {"debtor", D},
                                                       {"ref_type", R},
                                                       {"reference", D},
                                                       {"message", D},
                                                       {"bill_info", D},
                                                       {"alt", D}}};
  b = ipc::Bill{};
  return json::read_record(r, "struct Bill", kFields, [&](std::size_t i) {
    switch (i) {
      case 0: return json::read_text(r, b.iban);
      case 1: return read_address(r, b.creditor);
      case 2: return json::read_text(r, b.amount);
      case 3: return json::read_text(r, b.currency);
      case 4: return read_address(r, b.debtor);
      case 5: return json::read_text(r, b.ref_type);
      case 6: return json::read_text(r, b.reference);
      case 7: return json::read_text(r, b.message);
      case 8: return json::read_text(r, b.bill_info);
      default: return json::read_text_list(r, b.alt);
    }
  });
}

bool read_optional_bill(JsonReader& r, std::optional<ipc::Bill>& out) {
  if (r.peek() == ipc::JsonKind::null) {
    out.reset();
    return r.read_null();
  }
  return read_bill_record(r, out.emplace());
}

bool read_issue_list(JsonReader& r, std::vector<ipc::Issue>& out) {
  return json::read_list(r, out, [&](ipc::Issue& issue) { return read_one_issue(r, issue); }, "a list of issues");
}

bool read_hit_list(JsonReader& r, std::vector<ipc::Hit>& out) {
  return json::read_list(r, out, [&](ipc::Hit& hit) { return read_one_hit(r, hit); }, "a list of hits");
}

bool read_sig_info(JsonReader& r, std::vector<ipc::SigInfo>& out) {
  return json::read_list(r, out, [&](ipc::SigInfo& s) { return read_one_sig_info(r, s); }, "a list of signatures");
}

bool read_report(JsonReader& r, ipc::Report& report) {
  static constexpr std::array<FieldSpec, 21> kFields{{{"info", R},
                                                       {"xmp", R},
                                                       {"revisions", R},
                                                       {"covered", R},
                                                       {"hidden", R},
                                                       {"layers_off", R},
                                                       {"attachments", R},
                                                       {"actions", R},
                                                       {"links", R},
                                                       {"authors", R},
                                                       {"pending_redactions", R},
                                                       {"images_exif", R},
                                                       {"images_gps", R},
                                                       {"cameras", R},
                                                       {"thumbnails", R},
                                                       {"app_data", R},
                                                       {"form_values", R},
                                                       {"doc_id", R},
                                                       {"signatures", D},
                                                       {"scanned_pages", R},
                                                       {"partial", R}}};
  report = ipc::Report{};
  return json::read_record(r, "struct Report", kFields, [&](std::size_t i) {
    switch (i) {
      case 0: return read_text_pairs(r, report.info);
      case 1: return read_text_pairs(r, report.xmp);
      case 2: return read_u64_list(r, report.revisions);
      case 3: return read_hit_list(r, report.covered);
      case 4: return read_hit_list(r, report.hidden);
      case 5: return json::read_text_list(r, report.layers_off);
      case 6:
        return json::read_list(r, report.attachments, [&](std::pair<std::string, std::uint64_t>& p) {
          return json::read_pair(
              r, [&] { return json::read_text(r, p.first); }, [&] { return json::read_u64(r, p.second); },
              "a pair [name, size]");
        });
      case 7: return json::read_text_list(r, report.actions);
      case 8: return json::read_text_list(r, report.links);
      case 9: return json::read_text_list(r, report.authors);
      case 10: return json::read_u64(r, report.pending_redactions);
      case 11: return json::read_u64(r, report.images_exif);
      case 12: return json::read_u64(r, report.images_gps);
      case 13: return json::read_text_list(r, report.cameras);
      case 14: return json::read_u64(r, report.thumbnails);
      case 15: return json::read_bool(r, report.app_data);
      case 16: return json::read_u64(r, report.form_values);
      case 17: return json::read_bool(r, report.doc_id);
      case 18: return read_sig_info(r, report.signatures);
      case 19: return json::read_u64(r, report.scanned_pages);
      default: return json::read_bool(r, report.partial);
    }
  });
}

std::optional<std::size_t> resp_variant_index(std::string_view name) {
  for (std::size_t i = 0; i < kRespNames.size(); ++i) {
    if (kRespNames[i] == name) return i;
  }
  return std::nullopt;
}

std::string unknown_resp_variant(std::string_view name) {
  return "unknown variant `" + std::string(name) + "`, expected " + expected_variants();
}

bool read_resp_value(JsonReader& r, ipc::Resp& out) {
  const auto kind = r.peek();
  std::string name;
  if (kind == JsonKind::string) {
    if (!r.read_string(name)) return false;
    const auto index = resp_variant_index(name);
    if (!index) return r.fail(unknown_resp_variant(name));
    if (*index != kDone) return r.fail("invalid type: unit variant, expected variant `" + name + "` with a payload");
    out.emplace<ipc::resp::Done>();
    return true;
  }
  if (kind != JsonKind::object) return json::wrong_type(r, "a variant of Resp");
  if (!r.begin_object()) return false;
  if (!r.next_member(name)) {
    return r.failed() ? false : r.fail("invalid type: empty object, expected a variant of Resp");
  }
  const auto index = resp_variant_index(name);
  if (!index) return r.fail(unknown_resp_variant(name));
  if (!read_payload(r, *index, out)) return false;
  // Exactly one member: the object must close right here.
  if (r.peek() == JsonKind::end) return r.fail("EOF while parsing an object");
  if (r.text()[r.position()] != '}') return r.fail("expected '}' after the variant's payload");
  if (r.next_member(name)) return r.fail("expected '}' after the variant's payload");
  return !r.failed();
}

}  // namespace kavro::app
