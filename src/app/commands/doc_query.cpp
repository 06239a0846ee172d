// The queries of one open document (form fields, annotations, characters,
// text blocks, bookmarks, properties) and the change of its properties.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/client/file_stamp.h"
#include "app/commands/doc_command.h"
#include "app/commands/doc_records.h"
#include "app/commands/limits.h"
#include "app/commands/reading_commands.h"
#include "app/state/edit_step.h"
#include "app/state/paths.h"
#include "ipc/json_writer.h"

namespace kavro::app {
namespace {

using ipc::EngineError;

// Filled while the engine's entry is locked and written as JSON after the lock is released, so it
// holds values of its own and no reference into the engine.
struct DocPropsReply {
  ipc::DocProps props;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t pages = 0;
  // The own file's fingerprint as last opened or saved (empty without a stamp):
  // after a save it names the saved file, as the summary of an opening does.
  std::string fp;
};

std::uint64_t file_size_or_zero(const std::filesystem::path& path) {
  // A failed stat gives 0, which the reader of the reply can't tell from an empty file. The
  // negative case is caught before the cast, as -1 would become 18446744073709551615.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || info.st_size < 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

void write_props(std::string& out, const DocPropsReply& reply) {
  const ipc::DocProps& p = reply.props;
  ipc::JsonWriter w(out);
  w.begin_object();
  // Pointers avoid copying nine strings. The order of this table is the order of the keys in the
  // JSON object.
  const std::pair<const char*, const std::string*> texts[] = {
      {"title", &p.title},       {"author", &p.author},     {"subject", &p.subject},
      {"keywords", &p.keywords}, {"creator", &p.creator},   {"producer", &p.producer},
      {"created", &p.created},   {"modified", &p.modified}, {"version", &p.version},
  };
  // The document's own texts are cleaned with the limit kPropertyChars; the file name written
  // below is passed on as it is.
  for (const auto& [key, text] : texts) w.key(key).string(clean_text(*text, kPropertyChars));
  w.key("locked").boolean(p.locked).key("name").string(reply.name).key("size").u64(reply.size);
  w.key("pages").u64(reply.pages);
  // Without a fingerprint the key is left out, not written as an empty string.
  if (!reply.fp.empty()) w.key("fp").string(reply.fp);
  w.end_object();
}

// A command of one request whose records become a JSON array.
template <class Expected, class Write>
CommandReply records_reply(AppContext& app, std::uint64_t doc, const ipc::Req& request, const char* name, Write write) {
  // `name` only serves the error text for an unexpected reply; the request itself decides what the
  // engine does. The document lock is released when this returns, before the records are written
  // as JSON.
  auto result = query_document<Expected>(app.state, doc, request, kQuerySeconds, name);
  return journaled_reply(app.state, std::move(result),
                         [&](std::string& out, const Expected& records) { write(out, records.items); });
}

}  // namespace

// This command and the four after it differ only in their arguments, request, expected variant and
// writer. Request and variant must be changed together: expect_resp turns a reply of another
// variant into an internal error, even when the engine did its work.
CommandReply list_forms_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  if (!args.ok()) return args.rejection();
  return records_reply<ipc::resp::Forms>(app, doc, ipc::req::ListForms{}, "ListForms", write_fields);
}

CommandReply list_annots_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  if (!args.ok()) return args.rejection();
  return records_reply<ipc::resp::Annots>(app, doc, ipc::req::ListAnnots{}, "ListAnnots", write_annots);
}

CommandReply page_chars_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  const std::uint16_t page = args.u16("page");
  if (!args.ok()) return args.rejection();
  return records_reply<ipc::resp::Chars>(app, doc, ipc::req::PageChars{page}, "PageChars", write_chars);
}

CommandReply text_blocks_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  const std::uint16_t page = args.u16("page");
  if (!args.ok()) return args.rejection();
  return records_reply<ipc::resp::Blocks>(app, doc, ipc::req::TextBlocks{page}, "TextBlocks", write_blocks);
}

CommandReply outline_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  if (!args.ok()) return args.rejection();
  return records_reply<ipc::resp::Outline>(app, doc, ipc::req::Outline{}, "Outline", write_outline);
}

CommandReply doc_props_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  if (!args.ok()) return args.rejection();
  // The engine's answer and the fields of EngineProcess are read under one entry lock, so no other
  // exchange through with_document can change the document between them. Calling query_document
  // and then reading the fields separately would lose that.
  auto result = with_document(app.state, doc, [](EngineProcess& engine) -> std::expected<DocPropsReply, EngineError> {
    auto info = expect_resp<ipc::resp::Info>(engine_request(engine, ipc::req::Info{}, kQuerySeconds), "Info");
    if (!info) return std::unexpected(info.error());
    // The size is that of the working copy when there is one, while the name is still taken from
    // engine.path. A document with a working copy thus shows its own file name beside the size of
    // the copy.
    const auto& current = engine.working_copy ? *engine.working_copy : engine.path;
    return DocPropsReply{std::move(info->props), file_name_string(engine.path), file_size_or_zero(current),
                         engine.page_total, engine.stamp ? file_fingerprint(*engine.stamp) : std::string()};
  });
  return journaled_reply(app.state, std::move(result), write_props);
}

CommandReply set_doc_props_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  std::string title = args.text("title");
  std::string author = args.text("author");
  std::string subject = args.text("subject");
  std::string keywords = args.text("keywords");
  if (!args.ok()) return args.rejection();
  // Each text is measured alone and in bytes, not characters, so accented letters count more than
  // once in UTF-8. A text of exactly kMaxPropertyBytes passes. The check comes before the edit
  // step, so a refusal leaves the document untouched.
  for (const auto* text : {&title, &author, &subject, &keywords}) {
    if (text->size() > kMaxPropertyBytes) return CommandReply::rejected(EngineError::too_large(kLabelProperties));
  }
  // The edit step journals its own failures.
  auto summary = run_edit_step(
      app.state, doc,
      [&](const std::string& out) {
        // The edit step supplies `out`, the path for the request. The texts are captured by
        // reference and not moved, so building the request again would give the same one; they
        // outlive the call because run_edit_step returns before they go out of scope.
        return ipc::Req(ipc::req::SetInfo{title, author, subject, keywords, out});
      },
      kQuerySeconds);
  // Rejected directly: journaled_reply would record the same failure a second time.
  if (!summary) return CommandReply::rejected(summary.error());
  std::string out;
  write_doc_summary(out, *summary);
  return CommandReply::json(std::move(out));
}

}  // namespace kavro::app
