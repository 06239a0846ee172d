// The limits that pending page edits must keep before they are sent, and the
// picked image files that their image stamps use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <vector>

#include "app/client/limits.h"
#include "app/client/locked.h"
#include "ipc/error.h"
#include "ipc/req.h"

namespace kavro::app {

// too_large "annotations" when a list, the ink weight or the text weight is
// above its limit.
std::expected<void, ipc::EngineError> check_edit_limits(const std::vector<ipc::Ann>& add, std::size_t removals,
                                                        const std::vector<ipc::FieldValue>& fields,
                                                        const std::vector<ipc::TextEdit>& texts);

// The picked image files that the image stamps of `add` name, sorted by id
// and each once; stamps of ids never picked get no entry. internal "verrou
// empoisonné" when the picked images' lock is poisoned.
std::expected<std::vector<ipc::ImageFile>, ipc::EngineError> collect_edit_images(
    Locked<std::map<std::uint64_t, std::filesystem::path>>& picked_images, const std::vector<ipc::Ann>& add);

}  // namespace kavro::app
