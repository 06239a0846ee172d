#include "app/commands/export_commands.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "app/client/engine_request.h"
#include "app/commands/frame.h"
#include "app/state/output_files.h"
#include "app/state/paths.h"
#include "base/io.h"
#include "base/utf8.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::EngineError;
using ipc::ErrorCode;

// A long document is exported up to this page.
constexpr std::uint64_t kMaxExportPages = 20'000;
constexpr std::uint64_t kPageSeconds = 30;
constexpr std::uint64_t kFromPdfSeconds = 300;
constexpr std::int32_t kImageWidth = 2000;
constexpr std::size_t kTextBuffer = 8192;

std::unexpected<EngineError> fail(ErrorCode code) { return std::unexpected(EngineError::of(code)); }
using MaybeCreated = std::optional<Created>;

// Writes through a fixed buffer so a long text never sits whole in memory.
class BufferedFile {
 public:
  explicit BufferedFile(int fd) : fd_(fd) { buffer_.reserve(kTextBuffer); }
  bool write(std::string_view bytes) {
    if (buffer_.size() + bytes.size() > kTextBuffer && !flush()) return false;
    if (bytes.size() >= kTextBuffer) return write_all(bytes);
    buffer_.append(bytes);
    return true;
  }
  bool flush() {
    const bool ok = write_all(buffer_);
    buffer_.clear();
    return ok;
  }
  // The errno of the write that failed, -1 when it took no byte.
  int failure() const { return failure_; }

 private:
  bool write_all(std::string_view bytes) {
    auto written = base::write_all(fd_, bytes);
    if (!written) failure_ = written.error() != 0 ? written.error() : -1;
    return written.has_value();
  }
  int fd_;
  std::string buffer_;
  int failure_ = 0;
};

// Every page's text followed by two line feeds into `file`; a page whose
// reply is not text adds nothing.
std::expected<void, EngineError> write_page_texts(EngineProcess& engine, int fd) {
  BufferedFile file(fd);
  const std::uint64_t pages = std::min(engine.page_total, kMaxExportPages);
  for (std::uint64_t i = 0; i < pages; ++i) {
    auto reply = engine_request(engine, ipc::req::Text{static_cast<std::uint16_t>(i)}, kPageSeconds);
    if (!reply) return std::unexpected(reply.error());
    const auto* json = std::get_if<reply::Json>(&*reply);
    const auto* text = json != nullptr ? std::get_if<ipc::resp::Text>(&json->resp) : nullptr;
    if (text == nullptr) continue;
    if (!file.write(text->text) || !file.write("\n\n")) return std::unexpected(EngineError::io_failure(file.failure()));
  }
  if (!file.flush()) return std::unexpected(EngineError::io_failure(file.failure()));
  return {};
}

std::expected<MaybeCreated, EngineError> export_text_body(AppContext& app, std::uint64_t doc) {
  auto chosen = ask_export_path(app, doc, document_stem(app.state, doc) + ".txt", "txt");
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return MaybeCreated();
  const fs::path destination = **chosen;
  // Text written over an open document's own file would replace the PDF.
  if (auto free = refuse_open_document_file(app.state, destination, std::nullopt); !free) {
    return std::unexpected(free.error());
  }
  return with_document(app.state, doc, [&](EngineProcess& engine) -> std::expected<MaybeCreated, EngineError> {
    // The whole text of the document: never readable by more people while
    // it is written than the file it replaces.
    auto replacement = Replacement::begin(destination);
    if (!replacement) return std::unexpected(replacement.error());
    if (auto written = write_page_texts(engine, replacement->fd()); !written) return std::unexpected(written.error());
    if (auto placed = replacement->commit(); !placed) return std::unexpected(placed.error());
    return Created{destination};
  });
}

// "{base} - page {n:03}".
std::string page_image_stem(const std::string& base, std::uint64_t number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return base + " - page " + digits;
}

std::expected<MaybeCreated, EngineError> export_images_body(AppContext& app, std::uint64_t doc) {
  const auto choice = app.desktop.folder_dialog();
  if (!choice) return MaybeCreated();
  if (!choice->local) return fail(ErrorCode::io);
  const fs::path folder = *choice->local;
  return with_document(app.state, doc, [&](EngineProcess& engine) -> std::expected<MaybeCreated, EngineError> {
    std::string base = base::lossy_utf8(engine.path.stem().native());
    if (base.empty()) base = "document";
    const std::uint64_t pages = std::min(engine.page_total, kMaxExportPages);
    Created images{{}, pages};
    for (std::uint64_t i = 0; i < pages; ++i) {
      auto reply = engine_request(engine, ipc::req::Render{static_cast<std::uint16_t>(i), kImageWidth}, kPageSeconds);
      if (!reply) return std::unexpected(reply.error());
      const auto* bytes = std::get_if<reply::Bytes>(&*reply);
      if (bytes == nullptr) return std::unexpected(EngineError::internal("rendu"));
      auto target = unique_output_path(folder, page_image_stem(base, i + 1), "jpg");
      if (!target) return std::unexpected(target.error());
      if (auto written = write_chosen_file(*target, bytes->data); !written) return std::unexpected(written.error());
      if (i == 0) images.file = *target;
    }
    return images;
  });
}

}  // namespace

std::expected<MaybeCreated, EngineError> convert_from_pdf_body(AppContext& app, std::optional<std::uint64_t> doc,
                                                               const std::string& kind) {
  auto chosen = ask_save_path(app.desktop, document_stem(app.state, doc) + "." + kind, kind,
                              doc ? document_folder(app.state, *doc) : std::nullopt);
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return MaybeCreated();
  if (!doc) return fail(ErrorCode::no_such_doc);
  auto converted = run_export<ipc::resp::Done>(
      app.state, *doc, **chosen,
      [&](const std::string& out) {
        return ipc::req::FromPdf{kind, out};
      },
      kFromPdfSeconds, "FromPdf");
  if (!converted) return std::unexpected(converted.error());
  return Created{**chosen};
}

CommandReply export_text_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  if (!args.ok()) return args.rejection();
  return journaled_reply(app.state, export_text_body(app, doc), created_writer(app.state));
}

CommandReply export_images_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  if (!args.ok()) return args.rejection();
  return journaled_reply(app.state, export_images_body(app, doc), created_writer(app.state));
}

}  // namespace kavro::app
