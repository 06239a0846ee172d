#include "ipc/resp.h"

#include "ipc/error.h"
#include "ipc/json_writer.h"

namespace kavro::ipc {

void write_object_ref(JsonWriter& w, const ObjectRef& ref) { w.begin_array().u64(ref.num).u64(ref.gen).end_array(); }

void write_address(JsonWriter& w, const Address& a) {
  w.begin_object()
      .key("kind").string(a.kind)
      .key("name").string(a.name)
      .key("street").string(a.street)
      .key("number").string(a.number)
      .key("postcode").string(a.postcode)
      .key("town").string(a.town)
      .key("country").string(a.country)
      .end_object();
}

void write_bill(JsonWriter& w, const Bill& b) {
  w.begin_object().key("iban").string(b.iban).key("creditor");
  write_address(w, b.creditor);
  w.key("amount").string(b.amount).key("currency").string(b.currency).key("debtor");
  write_address(w, b.debtor);
  w.key("ref_type").string(b.ref_type)
      .key("reference").string(b.reference)
      .key("message").string(b.message)
      .key("bill_info").string(b.bill_info)
      .key("alt").begin_array();
  for (const auto& alt : b.alt) w.string(alt);
  w.end_array().end_object();
}

void write_sig_info(JsonWriter& w, const SigInfo& s) {
  w.begin_object()
      .key("field").string(s.field)
      .key("signer").string(s.signer)
      .key("date").string(s.date)
      .key("reason").string(s.reason)
      .key("location").string(s.location)
      .key("integrity").string(s.integrity)
      .key("later_updates").u64(s.later_updates)
      .key("timestamp").boolean(s.timestamp)
      .end_object();
}

namespace {

void write_strings(JsonWriter& w, const std::vector<std::string>& items) {
  w.begin_array();
  for (const auto& item : items) w.string(item);
  w.end_array();
}

void write_box(JsonWriter& w, float x, float y, float width, float height) {
  w.key("x").f32(x).key("y").f32(y).key("w").f32(width).key("h").f32(height);
}

void write_props(JsonWriter& w, const DocProps& p) {
  w.begin_object()
      .key("title").string(p.title)
      .key("author").string(p.author)
      .key("subject").string(p.subject)
      .key("keywords").string(p.keywords)
      .key("creator").string(p.creator)
      .key("producer").string(p.producer)
      .key("created").string(p.created)
      .key("modified").string(p.modified)
      .key("version").string(p.version)
      .key("locked").boolean(p.locked)
      .end_object();
}

void write_existing(JsonWriter& w, const Existing& e) {
  w.begin_object().key("oid");
  write_object_ref(w, e.oid);
  w.key("page").u64(e.page).key("sub").string(e.sub);
  write_box(w, e.x, e.y, e.w, e.h);
  if (e.edit) w.key("edit").string(*e.edit);
  if (e.text) w.key("text").string(*e.text);
  if (e.da) w.key("da").string(*e.da);
  w.end_object();
}

void write_field(JsonWriter& w, const Field& f) {
  w.begin_object().key("oid");
  write_object_ref(w, f.oid);
  w.key("page").u64(f.page).key("name").string(f.name).key("kind").string(f.kind).key("value").string(f.value)
      .key("on").string(f.on).key("options");
  write_strings(w, f.options);
  write_box(w, f.x, f.y, f.w, f.h);
  w.end_object();
}

void write_block(JsonWriter& w, const Block& b) {
  w.begin_object().key("ids").begin_array();
  for (auto id : b.ids) w.u64(id);
  w.end_array().key("text").string(b.text);
  write_box(w, b.x, b.y, b.w, b.h);
  w.key("size").f32(b.size).key("font").string(b.font).key("subset").boolean(b.subset).key("spans").begin_array();
  for (const auto& s : b.spans) {
    w.begin_object()
        .key("text").string(s.text)
        .key("bold").boolean(s.bold)
        .key("italic").boolean(s.italic)
        .key("color").u64(s.color)
        .key("family").string(s.family)
        .key("size").f32(s.size)
        .end_object();
  }
  w.end_array().end_object();
}

void write_hit(JsonWriter& w, const Hit& h) {
  w.begin_object().key("page").u64(h.page).key("kind").string(h.kind).key("rect").begin_array();
  for (float v : h.rect) w.f32(v);
  w.end_array().key("text").string(h.text).end_object();
}

void write_optional_bool(JsonWriter& w, const std::optional<bool>& value) {
  if (value) {
    w.boolean(*value);
  } else {
    w.null();
  }
}

void write_found(JsonWriter& w, const Found& f) {
  w.begin_object().key("page").u64(f.page).key("payload").string(f.payload).key("bill");
  if (f.bill) {
    write_bill(w, *f.bill);
  } else {
    w.null();
  }
  w.key("issues").begin_array();
  for (const auto& issue : f.issues) {
    w.begin_object().key("field").string(issue.field).key("code").string(issue.code).key("error").boolean(issue.error)
        .end_object();
  }
  w.end_array().key("iban_in_text");
  write_optional_bool(w, f.iban_in_text);
  w.key("amount_in_text");
  write_optional_bool(w, f.amount_in_text);
  w.end_object();
}

void write_string_pairs(JsonWriter& w, const std::vector<std::pair<std::string, std::string>>& pairs) {
  w.begin_array();
  for (const auto& [a, b] : pairs) w.begin_array().string(a).string(b).end_array();
  w.end_array();
}

void write_report(JsonWriter& w, const Report& r) {
  w.begin_object().key("info");
  write_string_pairs(w, r.info);
  w.key("xmp");
  write_string_pairs(w, r.xmp);
  w.key("revisions").begin_array();
  for (auto v : r.revisions) w.u64(v);
  w.end_array().key("covered").begin_array();
  for (const auto& h : r.covered) write_hit(w, h);
  w.end_array().key("hidden").begin_array();
  for (const auto& h : r.hidden) write_hit(w, h);
  w.end_array().key("layers_off");
  write_strings(w, r.layers_off);
  w.key("attachments").begin_array();
  for (const auto& [name, size] : r.attachments) w.begin_array().string(name).u64(size).end_array();
  w.end_array().key("actions");
  write_strings(w, r.actions);
  w.key("links");
  write_strings(w, r.links);
  w.key("authors");
  write_strings(w, r.authors);
  w.key("pending_redactions").u64(r.pending_redactions)
      .key("images_exif").u64(r.images_exif)
      .key("images_gps").u64(r.images_gps)
      .key("cameras");
  write_strings(w, r.cameras);
  w.key("thumbnails").u64(r.thumbnails)
      .key("app_data").boolean(r.app_data)
      .key("form_values").u64(r.form_values)
      .key("doc_id").boolean(r.doc_id)
      .key("signatures").begin_array();
  for (const auto& s : r.signatures) write_sig_info(w, s);
  w.end_array().key("scanned_pages").u64(r.scanned_pages).key("partial").boolean(r.partial).end_object();
}

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

void serialize_resp(const Resp& resp, std::string& out) {
  JsonWriter w(out);
  std::visit(Overload{
                 [&](const resp::Opened& r) {
                   w.begin_object().key("Opened").begin_object().key("pages").begin_array();
                   for (const auto& [width, height] : r.pages) w.begin_array().f32(width).f32(height).end_array();
                   w.end_array().key("locked").boolean(r.locked).end_object().end_object();
                 },
                 [&](const resp::Info& r) {
                   w.begin_object().key("Info");
                   write_props(w, r.props);
                   w.end_object();
                 },
                 [&](const resp::Text& r) { w.begin_object().key("Text").string(r.text).end_object(); },
                 [&](const resp::Annots& r) {
                   w.begin_object().key("Annots").begin_array();
                   for (const auto& e : r.items) write_existing(w, e);
                   w.end_array().end_object();
                 },
                 [&](const resp::Forms& r) {
                   w.begin_object().key("Forms").begin_array();
                   for (const auto& f : r.items) write_field(w, f);
                   w.end_array().end_object();
                 },
                 [&](const resp::Hits& r) {
                   w.begin_object().key("Hits").begin_array();
                   for (const auto& [page, count] : r.items) w.begin_array().u64(page).u64(count).end_array();
                   w.end_array().end_object();
                 },
                 [&](const resp::Sizes& r) {
                   w.begin_object().key("Sizes").begin_array().u64(r.before).u64(r.after).end_array().end_object();
                 },
                 [&](const resp::Blocks& r) {
                   w.begin_object().key("Blocks").begin_array();
                   for (const auto& b : r.items) write_block(w, b);
                   w.end_array().end_object();
                 },
                 [&](const resp::Chars& r) {
                   w.begin_object().key("Chars").begin_array();
                   for (const auto& c : r.items) {
                     w.begin_object().key("c").string(c.c);
                     write_box(w, c.x, c.y, c.w, c.h);
                     w.end_object();
                   }
                   w.end_array().end_object();
                 },
                 [&](const resp::Fonts& r) {
                   w.begin_object().key("Fonts");
                   write_strings(w, r.items);
                   w.end_object();
                 },
                 [&](const resp::Outline& r) {
                   w.begin_object().key("Outline").begin_array();
                   for (const auto& item : r.items) {
                     w.begin_object().key("level").u64(item.level).key("title").string(item.title).key("page");
                     if (item.page) {
                       w.u64(*item.page);
                     } else {
                       w.null();
                     }
                     w.end_object();
                   }
                   w.end_array().end_object();
                 },
                 [&](const resp::QrBills& r) {
                   w.begin_object().key("QrBills").begin_array();
                   for (const auto& f : r.items) write_found(w, f);
                   w.end_array().end_object();
                 },
                 [&](const resp::Privacy& r) {
                   w.begin_object().key("Privacy");
                   write_report(w, r.report);
                   w.end_object();
                 },
                 [&](const resp::Done&) { w.string("Done"); },
                 [&](const resp::Err& r) { w.begin_object().key("Err").string(r.text).end_object(); },
             },
             resp);
}

}  // namespace kavro::ipc
