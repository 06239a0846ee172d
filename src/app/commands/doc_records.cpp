#include "app/commands/doc_records.h"

#include <cstdint>

#include "ipc/json_writer.h"

namespace kavro::app {
namespace {

using ipc::JsonWriter;

void write_box(JsonWriter& w, float x, float y, float width, float height) {
  w.key("x").f32(x).key("y").f32(y).key("w").f32(width).key("h").f32(height);
}

void write_oid(JsonWriter& w, const ipc::ObjectRef& oid) {
  w.key("oid").begin_array().u64(oid.num).u64(oid.gen).end_array();
}

}  // namespace

void write_fields(std::string& out, const std::vector<ipc::Field>& fields) {
  JsonWriter w(out);
  w.begin_array();
  for (const auto& field : fields) {
    w.begin_object();
    write_oid(w, field.oid);
    w.key("page").u64(field.page).key("name").string(field.name).key("kind").string(field.kind);
    w.key("value").string(field.value).key("on").string(field.on).key("options").begin_array();
    for (const auto& option : field.options) w.string(option);
    w.end_array();
    write_box(w, field.x, field.y, field.w, field.h);
    w.end_object();
  }
  w.end_array();
}

void write_annots(std::string& out, const std::vector<ipc::Existing>& annots) {
  JsonWriter w(out);
  w.begin_array();
  for (const auto& annot : annots) {
    w.begin_object();
    write_oid(w, annot.oid);
    w.key("page").u64(annot.page).key("sub").string(annot.sub);
    write_box(w, annot.x, annot.y, annot.w, annot.h);
    if (annot.edit) w.key("edit").string(*annot.edit);
    if (annot.text) w.key("text").string(*annot.text);
    if (annot.da) w.key("da").string(*annot.da);
    w.end_object();
  }
  w.end_array();
}

void write_chars(std::string& out, const std::vector<ipc::Ch>& chars) {
  JsonWriter w(out);
  w.begin_array();
  for (const auto& ch : chars) {
    w.begin_object().key("c").string(ch.c);
    write_box(w, ch.x, ch.y, ch.w, ch.h);
    w.end_object();
  }
  w.end_array();
}

void write_blocks(std::string& out, const std::vector<ipc::Block>& blocks) {
  JsonWriter w(out);
  w.begin_array();
  for (const auto& block : blocks) {
    w.begin_object().key("ids").begin_array();
    for (const auto id : block.ids) w.u64(id);
    w.end_array().key("text").string(block.text);
    write_box(w, block.x, block.y, block.w, block.h);
    w.key("size").f32(block.size).key("font").string(block.font).key("subset").boolean(block.subset);
    w.key("spans").begin_array();
    for (const auto& span : block.spans) {
      w.begin_object().key("text").string(span.text).key("bold").boolean(span.bold);
      w.key("italic").boolean(span.italic).key("color").u64(span.color).key("family").string(span.family);
      w.key("size").f32(span.size).end_object();
    }
    w.end_array().end_object();
  }
  w.end_array();
}

void write_outline(std::string& out, const std::vector<ipc::OutlineItem>& items) {
  JsonWriter w(out);
  w.begin_array();
  for (const auto& item : items) {
    w.begin_object().key("level").u64(item.level).key("title").string(item.title).key("page");
    if (item.page) {
      w.u64(*item.page);
    } else {
      w.null();
    }
    w.end_object();
  }
  w.end_array();
}

}  // namespace kavro::app
