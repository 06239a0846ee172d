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
#include <deque>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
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
#include "app/commands/search_progress.h"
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

// One engine's share of a file: pages [from, to) of the file. The first
// share of every file covers the whole file until its engine, having opened
// it, hands the pages beyond the first range to other engines.
struct Share {
  std::size_t file = 0;
  std::optional<std::uint16_t> from;
  std::optional<std::uint16_t> to;  // none: to the file's last page
};

// What the shares of one file found so far.
struct FileRun {
  std::size_t shares_left = 1;
  bool failed = false;
  FileHits hits;
  bool any = false;
};

struct FolderMatch {
  std::string name;
  FileHits hits;
};

// The files several at a time, each by an engine started for it, the largest
// first so that the longest searches overlap the others instead of ending
// the run alone; a file much longer than the rest is cut into page ranges
// searched side by side. A file is started only while the budget lasts and
// the ticket holds; the results keep the files' order.
class FolderRun {
 public:
  FolderRun(const fs::path& engine_exe, const fs::path& pdfium_dir, const std::vector<PdfFile>& files,
            const std::string& query, const SearchTicket& ticket, SearchProgress& progress)
      : engine_exe_(engine_exe),
        pdfium_dir_(pdfium_dir),
        files_(files),
        query_(query),
        ticket_(ticket),
        progress_(progress),
        runs_(files.size()),
        start_(std::chrono::steady_clock::now()) {
    order_.resize(files.size());
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::stable_sort(order_.begin(), order_.end(),
                     [&](std::size_t a, std::size_t b) { return files[a].size > files[b].size; });
  }

  std::expected<std::vector<std::optional<FileHits>>, EngineError> run() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t wanted = files_.empty() ? 0 : std::min<std::size_t>(cores, kMaxFolderEngines);
    std::vector<std::thread> helpers;
    for (std::size_t k = 1; k < wanted; ++k) {
      try {
        helpers.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // fewer helpers only make the search slower
      }
    }
    work();
    for (auto& helper : helpers) helper.join();
    if (stopped_) return std::unexpected(*stopped_);
    std::vector<std::optional<FileHits>> results(files_.size());
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      if (runs_[i].shares_left == 0 && !runs_[i].failed && runs_[i].any) results[i] = runs_[i].hits;
    }
    return results;
  }

 private:
  void work() {
    for (;;) {
      std::optional<Share> share = next_share();
      if (!share) return;
      if (auto held = ticket_.check(); !held) {
        std::lock_guard lock(mutex_);
        if (!stopped_) stopped_ = held.error();
        return;
      }
      const std::optional<ipc::resp::Hits> hits = search_share(*share);
      finish_share(*share, hits);
    }
  }

  // Ranges of files already started come before files not yet started.
  std::optional<Share> next_share() {
    std::lock_guard lock(mutex_);
    if (stopped_) return std::nullopt;
    if (!ranges_.empty()) {
      const Share share = ranges_.front();
      ranges_.pop_front();
      return share;
    }
    if (next_ >= order_.size() || std::chrono::steady_clock::now() - start_ > kFolderBudget) return std::nullopt;
    return Share{order_[next_++]};
  }

  // The share's hits; nullopt when the file cannot be opened or searched.
  std::optional<ipc::resp::Hits> search_share(Share share) {
    auto engine = spawn_engine(engine_exe_, pdfium_dir_);
    if (!engine) return std::nullopt;
    // The record ends the engine when it goes, whatever happened.
    const fs::path& file = files_[share.file].path;
    auto opened = engine_request(*engine, ipc::req::Open{file.native(), std::nullopt}, kFileOpenSeconds);
    if (!opened) return std::nullopt;
    const auto* open_json = std::get_if<reply::Json>(&*opened);
    const auto* open = open_json != nullptr ? std::get_if<ipc::resp::Opened>(&open_json->resp) : nullptr;
    if (open == nullptr) return std::nullopt;
    if (!share.from) share.to = hand_out_ranges(share.file, open->pages.size());

    auto found = engine_request(*engine, ipc::req::FindAll{query_, share.from, share.to}, kFileSearchSeconds);
    if (!found) return std::nullopt;
    const auto* json = std::get_if<reply::Json>(&*found);
    const auto* hits = json != nullptr ? std::get_if<ipc::resp::Hits>(&json->resp) : nullptr;
    if (hits == nullptr) return std::nullopt;
    return *hits;
  }

  // For a file above kSplitPages, queues its pages beyond the first range
  // for other engines (the last range runs to the end, as a whole-file
  // search does) and gives the end of the first range; else the whole file.
  std::optional<std::uint16_t> hand_out_ranges(std::size_t file, std::size_t pages) {
    if (pages <= kSplitPages) return std::nullopt;
    std::lock_guard lock(mutex_);
    for (std::size_t from = kRangePages; from < pages; from += kRangePages) {
      Share range{file, static_cast<std::uint16_t>(from), std::nullopt};
      if (from + kRangePages < pages) range.to = static_cast<std::uint16_t>(from + kRangePages);
      ranges_.push_back(range);
      ++runs_[file].shares_left;
    }
    return static_cast<std::uint16_t>(kRangePages);
  }

  void finish_share(const Share& share, const std::optional<ipc::resp::Hits>& hits) {
    bool file_done = false;
    {
      std::lock_guard lock(mutex_);
      FileRun& run = runs_[share.file];
      if (!hits) {
        run.failed = true;
      } else if (!hits->items.empty()) {
        const std::uint16_t first = hits->items.front().first;
        run.hits.first = run.any ? std::min(run.hits.first, first) : first;
        run.any = true;
        for (const auto& [page, count] : hits->items) {
          const std::uint64_t capped = std::min(count, kMaxPairCount);
          run.hits.total = run.hits.total > std::numeric_limits<std::uint64_t>::max() - capped
                               ? std::numeric_limits<std::uint64_t>::max()
                               : run.hits.total + capped;
        }
      }
      file_done = --run.shares_left == 0;
    }
    if (file_done) progress_.advance(1);
  }

  const fs::path& engine_exe_;
  const fs::path& pdfium_dir_;
  const std::vector<PdfFile>& files_;
  const std::string& query_;
  const SearchTicket& ticket_;
  SearchProgress& progress_;

  std::mutex mutex_;
  std::vector<std::size_t> order_;
  std::size_t next_ = 0;  // into order_
  std::deque<Share> ranges_;
  std::vector<FileRun> runs_;
  std::optional<EngineError> stopped_;
  const std::chrono::steady_clock::time_point start_;
};

std::expected<std::vector<FolderMatch>, EngineError> search_folder_body(AppContext& app, const std::string& query,
                                                                        const SearchTicket& ticket, std::uint64_t req) {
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

  SearchProgress progress(app.desktop, "search_folder", req, std::nullopt, files->size());
  progress.announce();
  auto results = FolderRun(*engine_exe, *pdfium_dir, *files, query, ticket, progress).run();
  if (!results) return std::unexpected(results.error());
  std::vector<FolderMatch> matches;
  std::vector<fs::path> found;
  for (std::size_t i = 0; i < results->size(); ++i) {
    if (!(*results)[i]) continue;
    matches.push_back({file_name_string((*files)[i].path), *(*results)[i]});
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
  const std::optional<std::uint64_t> req = args.optional_u64("req");
  if (!args.ok()) return args.rejection();
  // Taken before anything else, so that a blank query cancels a running search.
  auto ticket = SearchTicket::take(app.state, SearchTicket::kFolderSearchKey, req);
  const std::string_view trimmed = trim_white_space(query);
  std::expected<std::vector<FolderMatch>, EngineError> matches;
  if (!ticket) {
    matches = std::unexpected(ticket.error());
  } else if (trimmed.empty() || trimmed.size() > kMaxTrimmedQueryBytes) {
    return CommandReply::json("[]");
  } else {
    matches = search_folder_body(app, std::string(trimmed), *ticket, req.value_or(0));
  }
  return journaled_reply(app.state, std::move(matches), write_matches);
}

}  // namespace kavro::app
