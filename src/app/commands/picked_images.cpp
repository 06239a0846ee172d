// Images chosen for image stamps: pick_image copies the chosen file into the
// private temporary root under a new id, image_bytes hands the copy back.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "app/client/pipes.h"
#include "app/client/temp_root.h"
#include "app/commands/doc_command.h"
#include "app/commands/limits.h"
#include "app/commands/reading_commands.h"
#include "base/io.h"
#include "ipc/json_writer.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::EngineError;
using ipc::ErrorCode;

EngineError io_error() { return EngineError::of(ErrorCode::io); }

std::expected<std::string, EngineError> read_up_to(int fd, std::size_t limit) {
  auto bytes = base::read_up_to(fd, limit);
  if (!bytes) return std::unexpected(io_error());
  return std::move(*bytes);
}

std::expected<std::string, EngineError> read_image_file(const fs::path& path, std::size_t limit) {
  const UniqueFd fd = base::open_regular_file(path.native());
  if (!fd) return std::unexpected(io_error());
  return read_up_to(fd.get(), limit);
}

std::expected<void, EngineError> write_new_file(const fs::path& path, std::string_view bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) return std::unexpected(io_error());
  if (!base::write_all(fd.get(), bytes)) {
    std::error_code ignored;
    fs::remove(path, ignored);
    return std::unexpected(io_error());
  }
  return {};
}

std::expected<std::optional<std::uint64_t>, EngineError> pick_image_body(AppContext& app) {
  // The place among the 50 images is held from before the dialog until the
  // image is entered, so two picks at once cannot both take the last one.
  auto place = app.state.admit_picked_image();
  if (!place) return std::unexpected(place.error());
  const auto choice = app.desktop.open_dialog(FileFilter{"Image", {"png", "jpg", "jpeg"}});
  if (!choice) return std::nullopt;
  if (!choice->local) return std::unexpected(io_error());
  // One byte more than allowed tells a larger file apart.
  auto bytes = read_image_file(*choice->local, kMaxImageBytes + 1);
  if (!bytes) return std::unexpected(bytes.error());
  if (bytes->size() > kMaxImageBytes) return std::unexpected(EngineError::too_large(kLabelImage));

  const std::uint64_t id = app.state.next_doc_id.fetch_add(1) + 1;
  auto root = session_temp_root();
  if (!root) return std::unexpected(root.error());
  const fs::path copy = *root / ("img-" + std::to_string(id) + ".bin");
  if (auto written = write_new_file(copy, *bytes); !written) return std::unexpected(written.error());
  if (auto entered = app.state.insert_picked_image(std::move(*place), id, copy); !entered) {
    return std::unexpected(entered.error());
  }
  return id;
}

std::expected<std::string, EngineError> image_bytes_body(AppState& state, std::uint64_t id) {
  fs::path copy;
  {
    auto images = lock_state(state.picked_images);
    if (!images) return std::unexpected(images.error());
    const auto it = (*images)->find(id);
    if (it == (*images)->end()) return std::unexpected(EngineError::of(ErrorCode::no_such_doc));
    copy = it->second;
  }
  UniqueFd fd(::open(copy.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(io_error());
  return read_up_to(fd.get(), std::numeric_limits<std::size_t>::max());
}

}  // namespace

CommandReply pick_image_command(AppContext& app, CommandArgs& args) {
  if (!args.ok()) return args.rejection();
  return journaled_reply(app.state, pick_image_body(app), [](std::string& out, const std::optional<std::uint64_t>& id) {
    if (id) {
      ipc::append_json_u64(out, *id);
    } else {
      out = "null";
    }
  });
}

CommandReply image_bytes_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t id = args.u64("id");
  if (!args.ok()) return args.rejection();
  // Not journaled: the page asks for images it shows, not the user.
  auto bytes = image_bytes_body(app.state, id);
  if (!bytes) return CommandReply::rejected(bytes.error());
  return CommandReply::bytes(std::move(*bytes));
}

}  // namespace kavro::app
