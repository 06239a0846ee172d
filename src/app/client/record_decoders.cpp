#include "app/client/record_decoders.h"

#include "app/client/record_reader.h"

namespace kavro::app {
namespace {

using json::FieldSpec;
using json::Presence;
using ipc::JsonReader;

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

}  // namespace kavro::app
