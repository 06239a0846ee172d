// The headless application with the real engine (or the fake one) for the
// document commands' tests: opening files through open_pdf, reading replies,
// registering a fake engine as a document, and fixtures.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/commands/driver.h"
#include "app/state/journal.h"
#include "engine_fakes.h"
#include "ipc/json_writer.h"
#include "pdf_builder.h"
#include "state_support.h"

namespace kavro::test {

// A driver whose engine is the staged doc-engine (or another program).
class EngineDriver {
 public:
  explicit EngineDriver(const std::string& engine = engine_path(), const std::string& pdfium = pdfium_dir()) {
    ignore_sigpipe();
    driver.state().engine_exe.set(engine);
    driver.state().pdfium_dir.set(pdfium);
  }

  // open_pdf through the open dialog with `path` chosen.
  app::CommandReply open(const std::filesystem::path& path, const std::string& password_json = "null") {
    driver.desktop().choose_open(path);
    return *driver.run("open_pdf", R"({"password":)" + password_json + R"(,"retry":false,"found":null,"recent":null})");
  }

  app::CommandReply run(std::string_view name, std::string args = "{}") { return *driver.run(name, std::move(args)); }

  std::vector<std::string> journal() {
    auto lines = driver.state().journal.lock();
    return {(*lines)->begin(), (*lines)->end()};
  }

  app::AppState& state() { return driver.state(); }

  app::CommandDriver driver;
};

inline bool is_json(const app::CommandReply& reply) { return reply.kind == app::CommandReply::Kind::json; }
inline bool is_rejected(const app::CommandReply& reply) { return reply.kind == app::CommandReply::Kind::rejected; }

// The "code" of a rejection object; empty when there is none.
inline std::string code_of(const app::CommandReply& reply) {
  if (!is_rejected(reply)) return {};
  const auto at = reply.body.find(R"("code":")");
  if (at == std::string::npos) return {};
  const auto start = at + 8;
  return reply.body.substr(start, reply.body.find('"', start) - start);
}

// The reply of a command that created `file` (or the first of `files`),
// kept at position `out` of the session's created files.
inline std::string created_reply(const std::filesystem::path& file, std::uint64_t out, std::uint64_t files = 1) {
  std::string text;
  ipc::JsonWriter json(text);
  json.begin_object()
      .key("name")
      .string(file.filename().string())
      .key("folder")
      .string(file.parent_path().filename().string());
  json.key("files").u64(files).key("out").u64(out).end_object();
  return text;
}

// Registers `engine` as open document `id` under `path` (no Open is sent).
inline void register_engine(app::AppState& state, std::uint64_t id, app::EngineProcess engine,
                            const std::filesystem::path& path, std::uint64_t pages = 1) {
  engine.path = path;
  engine.page_total = pages;
  auto admission = state.admit_document(path);
  if (!admission) throw std::runtime_error("admission");
  auto handle = std::make_shared<app::Locked<app::EngineProcess>>(std::in_place, std::move(engine));
  if (!state.register_document(std::move(*admission), id, std::move(handle))) throw std::runtime_error("register");
  state.next_doc_id = std::max<std::uint64_t>(state.next_doc_id, id);
}

// Waits up to five seconds (times the tests' time factor) for `done()`.
template <class Done>
bool eventually(Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms(5'000));
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Encrypts `plain` with AES-256 and user password `password` through qpdf.
inline bool encrypt_pdf(const std::filesystem::path& plain, const std::filesystem::path& out,
                        const std::string& password) {
  const std::string command = "qpdf --encrypt '" + password + "' owner-secret 256 -- '" + plain.string() + "' '" +
                              out.string() + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// Width and height of a baseline or progressive JPEG, from its frame header.
inline std::optional<std::pair<int, int>> jpeg_size(const std::string& bytes) {
  if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
      static_cast<unsigned char>(bytes[1]) != 0xD8) {
    return std::nullopt;
  }
  std::size_t i = 2;
  while (i + 9 < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) != 0xFF) return std::nullopt;
    const auto marker = static_cast<unsigned char>(bytes[i + 1]);
    const std::size_t length = static_cast<std::size_t>(static_cast<unsigned char>(bytes[i + 2]) << 8 |
                                                        static_cast<unsigned char>(bytes[i + 3]));
    if (marker >= 0xC0 && marker <= 0xC2) {
      const auto at = [&](std::size_t k) { return static_cast<int>(static_cast<unsigned char>(bytes[i + k])); };
      return std::pair<int, int>{at(7) << 8 | at(8), at(5) << 8 | at(6)};
    }
    i += 2 + length;
  }
  return std::nullopt;
}

}  // namespace kavro::test
