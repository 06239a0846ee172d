/*
 * Keeps the limits on open documents and picked images true while the slow work of opening or
 * copying runs outside the locks. An admit call reserves a place under admission_mutex_ and
 * returns an admission. Handing that to register_document or insert_picked_image turns the place
 * into an entry, while destroying it unused gives the place back. A null state_ marks an admission
 * that no longer holds a place. admission_mutex_ is taken before the lock of a part, and that
 * order must stay.
 */
#include "app/state/app_state.h"

#include <algorithm>

#include "app/state/limits.h"
#include "app/state/paths.h"

namespace kavro::app {

AppState::AppState() = default;
AppState::~AppState() = default;

// Emptying `other` leaves its destructor nothing to release; otherwise one move would give the
// place back twice.
DocumentAdmission::DocumentAdmission(DocumentAdmission&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), path_(std::move(other.path_)) {}

DocumentAdmission::~DocumentAdmission() {
  if (state_ != nullptr) state_->release_document_place(path_);
}

ImageAdmission::ImageAdmission(ImageAdmission&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

ImageAdmission::~ImageAdmission() {
  if (state_ != nullptr) state_->release_image_place();
}

std::expected<DocumentAdmission, ipc::EngineError> AppState::admit_document(std::filesystem::path path) {
  std::unique_lock admission(admission_mutex_);
  // The same file being opened on another thread: its outcome decides.
  admission_changed_.wait(admission, [&] {
    // The wait frees the mutex while asleep and tests again on waking. If the other open failed,
    // this one goes on; if it succeeded, the path is found in doc_paths below.
    return std::none_of(opening_.begin(), opening_.end(), [&](const auto& p) { return same_path(p, path); });
  });
  {
    auto paths = lock_state(doc_paths);
    if (!paths) return std::unexpected(paths.error());
    for (const auto& [id, open_path] : **paths) {
      if (same_path(open_path, path)) return std::unexpected(ipc::EngineError::already_open(id));
    }
  }
  std::size_t open_count = 0;
  {
    auto open = lock_state(docs);
    if (!open) return std::unexpected(open.error());
    open_count = (*open)->size();
  }
  // Files still being opened count too: with a limit of 16, 14 open and 2 opening refuse the next.
  if (open_count + opening_.size() >= kMaxOpenDocuments) {
    return std::unexpected(ipc::EngineError::too_large(kLabelOpenDocuments));
  }
  opening_.push_back(path);
  return DocumentAdmission(*this, std::move(path));
}

std::expected<void, ipc::EngineError> AppState::register_document(DocumentAdmission admission, std::uint64_t id,
                                                                  DocHandle handle) {
  std::expected<void, ipc::EngineError> result;
  {
    // Registered under the admission lock, so a waiting open of the same path
    // sees the document once it wakes; the place is given up under the same
    // lock, or an open in between would count the document twice.
    std::lock_guard lock(admission_mutex_);
    if (auto open = lock_state(docs)) {
      (**open)[id] = std::move(handle);
    } else {
      result = std::unexpected(open.error());
    }
    // The path is entered only once the engine is in docs.
    if (result) {
      if (auto paths = lock_state(doc_paths)) {
        (**paths)[id] = admission.path();
      } else {
        result = std::unexpected(paths.error());
      }
    }
    // Must be cleared before the admission is destroyed: a second release could erase the entry
    // that a waiting open of the same path has added since.
    admission.state_ = nullptr;
    forget_opening(admission.path());
  }
  // Needed after a failure as well, or opens waiting on this path would sleep on.
  admission_changed_.notify_all();
  return result;
}

void AppState::release_document_place(const std::filesystem::path& path) {
  {
    std::lock_guard lock(admission_mutex_);
    forget_opening(path);
  }
  admission_changed_.notify_all();
}

void AppState::forget_opening(const std::filesystem::path& path) {
  // One entry at most can match, because admit_document waits until no equal path is left before
  // adding its own.
  const auto it = std::find_if(opening_.begin(), opening_.end(), [&](const auto& p) { return same_path(p, path); });
  if (it != opening_.end()) opening_.erase(it);
}

std::expected<ImageAdmission, ipc::EngineError> AppState::admit_picked_image() {
  std::lock_guard admission(admission_mutex_);
  auto images = lock_state(picked_images);
  if (!images) return std::unexpected(images.error());
  // With a limit of 50, 48 stored and 2 pending images refuse the next.
  if ((*images)->size() + images_pending_ >= kMaxPickedImages) {
    return std::unexpected(ipc::EngineError::too_large(kLabelPickedImages));
  }
  ++images_pending_;
  return ImageAdmission(*this);
}

std::expected<void, ipc::EngineError> AppState::insert_picked_image(ImageAdmission admission, std::uint64_t id,
                                                                    std::filesystem::path path) {
  std::lock_guard lock(admission_mutex_);
  // The place is given up here, under the lock, whatever happens below.
  admission.state_ = nullptr;
  // Lowering the count and storing the image under one lock keeps admit_picked_image from counting
  // the image twice or missing it.
  --images_pending_;
  auto images = lock_state(picked_images);
  if (!images) return std::unexpected(images.error());
  (**images)[id] = std::move(path);
  return {};
}

void AppState::release_image_place() {
  // No notification follows, since admit_picked_image refuses at once instead of waiting.
  std::lock_guard lock(admission_mutex_);
  --images_pending_;
}

}  // namespace kavro::app
