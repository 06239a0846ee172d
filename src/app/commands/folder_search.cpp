// search_folder: a text in every PDF directly inside a chosen folder, each
// file opened by an engine of its own that ends with it, so a file that
// crashes or hangs its engine costs only itself. Several files are searched
// side by side.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/client/engine_request.h"
#include "app/commands/doc_command.h"
#include "app/commands/doc_records.h"
#include "app/commands/limits.h"
#include "app/commands/reading_commands.h"
#include "app/state/paths.h"
#include "ipc/json_writer.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::EngineError;
using ipc::ErrorCode;

struct FileHits {
  std::uint64_t total = 0;
  std::uint16_t first = 0;
};

// The file name ends in ".pdf" in any letter case, after at least one other
// character.
bool has_pdf_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot != 4) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = name[dot + 1 + i];
    if (c != "pdf"[i] && c != "PDF"[i]) return false;
  }
  return true;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

struct PdfFile {
  fs::path path;
  std::uint64_t size = 0;
};

// The PDF files directly in the folder, in byte order of their names, at
// most 300. Symbolic links are not followed; entries that cannot be read,
// names that are not UTF-8, and anything but a regular file are left out.
std::expected<std::vector<PdfFile>, EngineError> list_pdf_files(const fs::path& folder) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return std::unexpected(EngineError::of(ErrorCode::io));
  std::vector<std::pair<std::string, std::uint64_t>> names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (!has_pdf_extension(name)) continue;
    if (!is_valid_utf8((folder / name).native())) continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode)) names.emplace_back(name, static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0)));
  }
  // std::string compares bytes as unsigned values: "B.pdf" before "a.pdf".
  std::sort(names.begin(), names.end());
  if (names.size() > kMaxFolderFiles) names.resize(kMaxFolderFiles);
  std::vector<PdfFile> files;
  files.reserve(names.size());
  for (const auto& [name, size] : names) files.push_back({folder / name, size});
  return files;
}

// The file's hits, or nullopt when it has none or cannot be searched.
std::optional<FileHits> search_file(const fs::path& engine_exe, const fs::path& pdfium_dir, const fs::path& file,
                                    const std::string& query) {
  auto engine = spawn_engine(engine_exe, pdfium_dir);
  if (!engine) return std::nullopt;
  // The record ends the engine when it goes, whatever happened.
  auto opened = engine_request(*engine, ipc::req::Open{file.native(), std::nullopt}, kFileOpenSeconds);
  if (!opened) return std::nullopt;
  const auto* open_json = std::get_if<reply::Json>(&*opened);
  if (open_json == nullptr || !std::holds_alternative<ipc::resp::Opened>(open_json->resp)) return std::nullopt;

  auto found = engine_request(*engine, ipc::req::FindAll{query}, kFileSearchSeconds);
  if (!found) return std::nullopt;
  const auto* json = std::get_if<reply::Json>(&*found);
  const auto* hits = json != nullptr ? std::get_if<ipc::resp::Hits>(&json->resp) : nullptr;
  if (hits == nullptr || hits->items.empty()) return std::nullopt;
  FileHits result{0, hits->items.front().first};
  for (const auto& [page, count] : hits->items) {
    const std::uint64_t capped = std::min(count, kMaxPairCount);
    result.total = result.total > std::numeric_limits<std::uint64_t>::max() - capped
                       ? std::numeric_limits<std::uint64_t>::max()
                       : result.total + capped;
  }
  return result;
}

struct FolderMatch {
  std::string name;
  FileHits hits;
};

// The files several at a time, the largest first so that the longest
// searches overlap the others instead of ending the run alone. A file is
// started only while the budget lasts; the results keep the files' order.
std::vector<std::optional<FileHits>> search_files(const fs::path& engine_exe, const fs::path& pdfium_dir,
                                                  const std::vector<PdfFile>& files, const std::string& query) {
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return files[a].size > files[b].size; });

  std::vector<std::optional<FileHits>> results(files.size());
  const auto start = std::chrono::steady_clock::now();
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (;;) {
      const std::size_t k = next.fetch_add(1);
      if (k >= order.size() || std::chrono::steady_clock::now() - start > kFolderBudget) return;
      results[order[k]] = search_file(engine_exe, pdfium_dir, files[order[k]].path, query);
    }
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t wanted = std::min<std::size_t>({cores, kMaxFolderEngines, files.size()});
  std::vector<std::thread> helpers;
  for (std::size_t k = 1; k < wanted; ++k) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer helpers only make the search slower
    }
  }
  work();
  for (auto& helper : helpers) helper.join();
  return results;
}

std::expected<std::vector<FolderMatch>, EngineError> search_folder_body(AppContext& app, const std::string& query) {
  const auto choice = app.desktop.folder_dialog();
  if (!choice) return std::vector<FolderMatch>{};
  if (!choice->local) return std::unexpected(EngineError::of(ErrorCode::io));
  const fs::path* engine_exe = app.state.engine_exe.get();
  const fs::path* pdfium_dir = app.state.pdfium_dir.get();
  if (engine_exe == nullptr || pdfium_dir == nullptr) {
    return std::unexpected(EngineError::internal("chemins du worker"));
  }
  auto files = list_pdf_files(*choice->local);
  if (!files) return std::unexpected(files.error());

  const auto results = search_files(*engine_exe, *pdfium_dir, *files, query);
  std::vector<FolderMatch> matches;
  std::vector<fs::path> found;
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (!results[i]) continue;
    matches.push_back({file_name_string((*files)[i].path), *results[i]});
    found.push_back((*files)[i].path);
  }
  auto hits = lock_state(app.state.folder_hits);
  if (!hits) return std::unexpected(hits.error());
  **hits = std::move(found);
  return matches;
}

void write_matches(std::string& out, const std::vector<FolderMatch>& matches) {
  ipc::JsonWriter w(out);
  w.begin_array();
  for (std::size_t i = 0; i < matches.size(); ++i) {
    w.begin_object().key("idx").u64(i).key("name").string(matches[i].name);
    w.key("total").u64(matches[i].hits.total).key("first").u64(matches[i].hits.first).end_object();
  }
  w.end_array();
}

}  // namespace

CommandReply search_folder_command(AppContext& app, CommandArgs& args) {
  const std::string query = args.text("query");
  if (!args.ok()) return args.rejection();
  const std::string_view trimmed = trim_white_space(query);
  if (trimmed.empty() || trimmed.size() > kMaxTrimmedQueryBytes) return CommandReply::json("[]");
  return journaled_reply(app.state, search_folder_body(app, std::string(trimmed)), write_matches);
}

}  // namespace kavro::app
