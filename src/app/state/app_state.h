// The application's one shared state, kept between commands. Each part has
// its own lock and none covers the whole record; a document's engine has a
// further lock of its own, held for a whole exchange with it.
#pragma once

#include <atomic>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/client/engine_process.h"
#include "app/client/locked.h"
#include "app/state/limits.h"
#include "app/state/preview_engines.h"
#include "app/state/set_once.h"
#include "ipc/error.h"

namespace kavro::app {

// An open document's engine behind the lock that serialises its exchanges.
// The engine ends when the last handle goes.
using DocHandle = std::shared_ptr<Locked<EngineProcess>>;

// One state an undo can return to. The undo list owns the file: an entry that
// leaves the list unused has its file deleted, unless `own_file` is set.
struct UndoSnapshot {
  std::filesystem::path path;  // "undo-{id}-{hex}.pdf" in the temporary root; empty when own_file
  std::uint64_t size = 0;      // bytes of the working copy when copied; 0 when own_file
  std::uint64_t sequence = 0;  // snapshot counter taken when the edit step began
  bool own_file = false;       // stands for the document's own file: undoing drops the working copy
  // The password that opens the state kept here: a change that removed the
  // protection is undone back to a file that needs it again.
  std::optional<std::string> password;

  friend bool operator==(const UndoSnapshot&, const UndoSnapshot&) = default;
};

// Files from outside the page waiting until the front end takes them.
struct LaunchQueue {
  bool ready = false;                        // the front end has taken the launch files once
  std::vector<std::filesystem::path> paths;  // oldest first, at most kMaxLaunchFiles
};

// The newest render request per page and width.
struct RenderKey {
  std::uint64_t doc = 0;
  std::uint16_t page = 0;
  std::int32_t width = 0;
  friend auto operator<=>(const RenderKey&, const RenderKey&) = default;
};

class AppState;

// A place among the open documents, held while an engine opens the file, so
// that the already-open check, the document limit and the registration are
// one decision. Dropping it unused gives the place back.
class DocumentAdmission {
 public:
  DocumentAdmission(DocumentAdmission&& other) noexcept;
  DocumentAdmission(const DocumentAdmission&) = delete;
  DocumentAdmission& operator=(const DocumentAdmission&) = delete;
  DocumentAdmission& operator=(DocumentAdmission&&) = delete;
  ~DocumentAdmission();

  const std::filesystem::path& path() const { return path_; }

 private:
  friend class AppState;
  DocumentAdmission(AppState& state, std::filesystem::path path) : state_(&state), path_(std::move(path)) {}

  AppState* state_;
  std::filesystem::path path_;
};

// A place among the picked images, held while the image is copied.
class ImageAdmission {
 public:
  ImageAdmission(ImageAdmission&& other) noexcept;
  ImageAdmission(const ImageAdmission&) = delete;
  ImageAdmission& operator=(const ImageAdmission&) = delete;
  ImageAdmission& operator=(ImageAdmission&&) = delete;
  ~ImageAdmission();

 private:
  friend class AppState;
  explicit ImageAdmission(AppState& state) : state_(&state) {}

  AppState* state_;
};

class AppState {
 public:
  AppState();
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // The open documents, one engine each.
  Locked<std::map<std::uint64_t, DocHandle>> docs;
  // The canonical path each open document was opened under.
  Locked<std::map<std::uint64_t, std::filesystem::path>> doc_paths;
  // New documents and picked images take the value after increment (first: 1).
  std::atomic<std::uint64_t> next_doc_id{0};
  // The files whose open failed for want of a (right) password, each once,
  // newest last, at most kMaxPendingPasswords.
  Locked<std::vector<std::filesystem::path>> pending_password_paths;
  Locked<std::map<RenderKey, std::uint64_t>> render_tickets;
  // The newest search per document id; key 0 (no document has it) is the
  // folder search.
  Locked<std::map<std::uint64_t, std::uint64_t>> search_tickets;
  // The last command failures, oldest first, at most kMaxJournalLines.
  Locked<std::deque<std::string>> journal;
  // Most recent first, at most kMaxRecentFiles, no two equal.
  Locked<std::vector<std::filesystem::path>> recent;
  // Where "recent.json" lives; unset when the data directory is unknown.
  SetOnce<std::filesystem::path> recent_file;
  // The files of the last folder search, by position.
  Locked<std::vector<std::filesystem::path>> folder_hits;
  // The files the commands created this session, by position (at most kMaxCreatedFiles).
  Locked<std::vector<std::filesystem::path>> created;
  // Image id to the private copy of the picked image.
  Locked<std::map<std::uint64_t, std::filesystem::path>> picked_images;
  SetOnce<std::filesystem::path> engine_exe;
  SetOnce<std::filesystem::path> pdfium_dir;
  Locked<LaunchQueue> launch;
  // Per document, oldest first.
  Locked<std::map<std::uint64_t, std::vector<UndoSnapshot>>> undo;
  // The states undo left, per document, the one to redo first last; a new
  // change drops them. Their files count in the undo states' disk budget;
  // whoever holds both locks takes `undo` first.
  Locked<std::map<std::uint64_t, std::vector<UndoSnapshot>>> redo;
  Locked<std::vector<std::filesystem::path>> dossier;
  Locked<std::vector<std::filesystem::path>> photos;
  // Engines kept between photo previews, at most two at once.
  PreviewEngines preview_engines{kMaxPreviewEngines};
  // The system's font family names, from the first inventory an engine
  // answered; set once.
  SetOnce<std::vector<std::string>> font_inventory;
  // Set while an inventory runs: a second call does not start another.
  std::atomic<bool> font_inventory_running{false};
  // Orders undo snapshots across documents; taken once per edit step.
  std::atomic<std::uint64_t> snapshot_sequence{0};

  // Refuses a path already open (already_open with its id; a concurrent open
  // of the same path is waited for first) and a 17th document (too_large),
  // and holds a place until register_document or the admission's end.
  // Poisoned maps give internal "verrou empoisonné".
  [[nodiscard]] std::expected<DocumentAdmission, ipc::EngineError> admit_document(std::filesystem::path path);
  // Enters the document in docs and doc_paths and gives the place up.
  [[nodiscard]] std::expected<void, ipc::EngineError> register_document(DocumentAdmission admission, std::uint64_t id,
                                                                        DocHandle handle);

  // Refuses a 51st image (too_large "images") and holds a place until
  // insert_picked_image or the admission's end.
  [[nodiscard]] std::expected<ImageAdmission, ipc::EngineError> admit_picked_image();
  [[nodiscard]] std::expected<void, ipc::EngineError> insert_picked_image(ImageAdmission admission, std::uint64_t id,
                                                                          std::filesystem::path path);

 private:
  friend class DocumentAdmission;
  friend class ImageAdmission;
  void release_document_place(const std::filesystem::path& path);
  // Under admission_mutex_.
  void forget_opening(const std::filesystem::path& path);
  void release_image_place();

  // Paths being opened, and images being copied, not yet registered.
  std::mutex admission_mutex_;
  std::condition_variable admission_changed_;
  std::vector<std::filesystem::path> opening_;
  std::size_t images_pending_ = 0;
};

// Locks one part for a command: a broken lock gives internal
// "verrou empoisonné" instead of a guard.
template <class T>
[[nodiscard]] std::expected<typename Locked<T>::Guard, ipc::EngineError> lock_state(Locked<T>& part) {
  auto guard = part.lock();
  if (!guard) return std::unexpected(ipc::EngineError::internal("verrou empoisonné"));
  return std::move(*guard);
}

}  // namespace kavro::app
