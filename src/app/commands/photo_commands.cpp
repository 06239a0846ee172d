/*
 * Keeps a shared list of chosen photo paths and turns it into previews and one PDF. A photo's id
 * is its position in that list: adding photos returns the whole list with these positions, and
 * previews and builds look ids up through photo_at. Previews borrow engines that stay available
 * between calls, while a build starts from a fresh one. A finished build and an explicit clear
 * both empty the list and drop the preview engines, so earlier ids stop being valid. A cancelled
 * or failed build leaves the list for another try.
 */
#include "app/commands/photo_commands.h"

#include <string>
#include <system_error>
#include <vector>

#include "app/client/engine_request.h"
#include "app/commands/choices.h"
#include "app/commands/created_files.h"
#include "app/commands/frame.h"
#include "app/commands/limits.h"
#include "app/state/limits.h"
#include "app/state/output_files.h"
#include "app/state/paths.h"
#include "ipc/json_writer.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::EngineError;
using ipc::ErrorCode;

std::unexpected<EngineError> fail(ErrorCode code) { return std::unexpected(EngineError::of(code)); }

// Accepts 0, 90, 180 and 270; a full turn of 360 is refused, not read as 0.
bool valid_turn(std::uint16_t rotate) { return rotate <= 359 && rotate % 90 == 0; }

// One entry of a build request. The defaults do not stand in for missing keys, since read_choices
// insists on all three.
struct PhotoChoice {
  std::uint64_t id = 0;
  bool straighten = true;
  std::uint16_t rotate = 0;
};

// [{id, straighten, rotate}, ...], every key required.
bool read_choices(ipc::JsonReader& r, std::vector<PhotoChoice>& out) {
  if (!r.begin_array()) return false;
  while (r.next_element()) {
    PhotoChoice choice;
    // Reset for each object, so a key missing from one item is not hidden by the item before it.
    bool has_id = false, has_straighten = false, has_rotate = false;
    std::string key;
    if (!r.begin_object()) return false;
    while (r.next_member(key)) {
      if (key == "id") {
        if (!r.read_u64(choice.id)) return false;
        has_id = true;
      } else if (key == "straighten") {
        if (!r.read_bool(choice.straighten)) return false;
        has_straighten = true;
      } else if (key == "rotate") {
        if (!r.read_u16(choice.rotate)) return false;
        has_rotate = true;
      } else if (!r.skip_value()) {
        // Unknown keys are passed over; only a value that cannot be skipped ends the read.
        return false;
      }
    }
    // The member loop also stops when the reader fails, so that case is told apart from the end of
    // the object before missing keys are reported.
    if (r.failed()) return false;
    if (!has_id || !has_straighten || !has_rotate) return r.fail("id, straighten et rotate sont requis");
    out.push_back(choice);
  }
  return !r.failed();
}

// Returns a copy of the path, so callers hold no lock while a dialog or an engine runs. An id past
// the end, as after a clear, gives bad_range.
std::expected<fs::path, EngineError> photo_at(AppState& state, std::uint64_t id) {
  auto photos = lock_state(state.photos);
  if (!photos) return std::unexpected(photos.error());
  if (id >= (*photos)->size()) return fail(ErrorCode::bad_range);
  return (**photos)[id];
}

// The dialog and path checks come before the lock, so the list stays usable by other commands
// while the user chooses. Cancelling adds nothing and still returns the current list.
std::expected<std::vector<std::string>, EngineError> photos_add_body(AppContext& app) {
  const auto chosen = app.desktop.open_files_dialog(FileFilter{"Photos", {"jpg", "jpeg", "png"}});
  std::vector<fs::path> adding;
  for (const DialogChoice& choice : chosen) {
    // A choice without a local path is skipped, whereas one path that is not UTF-8 refuses the
    // whole pick.
    if (!choice.local) continue;
    if (!is_valid_utf8(choice.local->native())) return fail(ErrorCode::io);
    adding.push_back(*choice.local);
  }
  auto photos = lock_state(app.state.photos);
  if (!photos) return std::unexpected(photos.error());
  // All or nothing: with two places left, a pick of three adds none.
  if ((*photos)->size() + adding.size() > kMaxPhotos) return std::unexpected(EngineError::too_large(kLabelPhotos));
  (*photos)->insert((*photos)->end(), adding.begin(), adding.end());
  std::vector<std::string> names;
  // Collected under the same lock as the insertion, so each name's index matches its photo's id.
  for (const fs::path& path : **photos) names.push_back(file_name_string(path));
  return names;
}

// The engine's raw preview bytes; an engine whose exchange failed is not kept.
std::expected<std::string, EngineError> photos_preview_body(AppState& state, std::uint64_t id, ipc::Item item,
                                                            PhotoMode mode) {
  auto path = photo_at(state, id);
  if (!path) return std::unexpected(path.error());
  item.path = path_text(*path);
  PreviewLease lease = state.preview_engines.acquire();
  // A lease may come without an engine; one is started then and stored in the lease for later
  // previews to reuse.
  if (!lease.engine()) {
    auto started = spawn_engine_for_state(state);
    if (!started) return std::unexpected(started.error());
    lease.engine() = std::make_unique<EngineProcess>(std::move(*started));
  }
  auto reply = engine_request(*lease.engine(), ipc::req::PhotoPreview{std::move(item), std::string(choice_name(mode))},
                              kPhotoPreviewSeconds);
  if (!reply) {
    lease.discard();
    attribute_to_task(reply.error());
    return std::unexpected(reply.error());
  }
  if (auto* bytes = std::get_if<reply::Bytes>(&*reply)) {
    // A payload of four bytes or fewer is answered as an internal error, not passed on as a
    // preview.
    if (bytes->data.size() > 4) return std::move(bytes->data);
    return std::unexpected(EngineError::internal("réponse inattendue"));
  }
  const auto& resp = std::get<reply::Json>(*reply).resp;
  // An Err reply is still a completed exchange, so the lease is not discarded here.
  if (const auto* err = std::get_if<ipc::resp::Err>(&resp)) return std::unexpected(parse_error_code(err->text));
  return std::unexpected(EngineError::internal("réponse inattendue"));
}

std::expected<std::optional<Created>, EngineError> photos_build_body(AppContext& app,
                                                                     const std::vector<PhotoChoice>& choices,
                                                                     PhotoMode mode, bool ocr) {
  std::vector<ipc::Item> items;
  // Ids are resolved before the dialog, so a stale one fails without asking for a file. Items keep
  // the order of the request, and a photo listed twice is sent twice.
  for (const PhotoChoice& choice : choices) {
    auto path = photo_at(app.state, choice.id);
    if (!path) return std::unexpected(path.error());
    items.push_back({path_text(*path), choice.straighten, choice.rotate});
  }
  auto chosen = ask_save_path(app.desktop, "photos.pdf", "pdf", std::nullopt);
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return std::optional<Created>();
  const fs::path destination = **chosen;
  if (auto free = refuse_open_document_file(app.state, destination, std::nullopt); !free) {
    return std::unexpected(free.error());
  }
  auto built = build_on_fresh_engine(
      app.state, destination,
      [&](const std::string& out) {
        // Moves the items out, so this callback can serve only one request.
        return ipc::req::Photos{std::move(items), std::string(choice_name(mode)), ocr, out};
      },
      kPhotosSeconds, "Photos");
  if (!built) return std::unexpected(built.error());
  {
    auto photos = lock_state(app.state.photos);
    if (!photos) return std::unexpected(photos.error());
    (*photos)->clear();
  }
  // Called once the block above has released the photo lock.
  app.state.preview_engines.clear();
  return Created{destination};
}

}  // namespace

CommandReply photos_add_command(AppContext& app, CommandArgs& args) {
  if (!args.ok()) return args.rejection();
  return journaled_reply(app.state, photos_add_body(app), [](std::string& out, const std::vector<std::string>& names) {
    ipc::JsonWriter json(out);
    json.begin_array();
    for (std::size_t i = 0; i < names.size(); ++i) {
      json.begin_object();
      json.key("id");
      // The index written here is the id that previews and builds send back.
      json.u64(i);
      json.key("name");
      json.string(names[i]);
      json.end_object();
    }
    json.end_array();
  });
}

CommandReply photos_preview_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t id = args.u64("id");
  ipc::Item item;
  item.straighten = args.boolean("straighten");
  item.rotate = args.u16("rotate");
  const std::optional<PhotoMode> mode = decode_choice<PhotoMode>(args.text("mode"));
  if (!args.ok()) return args.rejection();
  // The item still has no path at this point; photos_preview_body fills it in from the id.
  if (!mode || !valid_turn(item.rotate)) return CommandReply::rejected(EngineError::of(ErrorCode::bad_range));
  return journaled_bytes(app.state, photos_preview_body(app.state, id, std::move(item), *mode));
}

CommandReply photos_build_command(AppContext& app, CommandArgs& args) {
  std::vector<PhotoChoice> choices;
  args.read("items", [&](ipc::JsonReader& r) { return read_choices(r, choices); });
  const std::optional<PhotoMode> mode = decode_choice<PhotoMode>(args.text("mode"));
  const bool ocr = args.boolean("ocr");
  if (!args.ok()) return args.rejection();
  // An empty request is refused, and so is one longer than the photo list may be.
  bool valid = !choices.empty() && choices.size() <= kMaxPhotos && mode;
  for (const PhotoChoice& choice : choices) valid = valid && valid_turn(choice.rotate);
  if (!valid) return CommandReply::rejected(EngineError::of(ErrorCode::bad_range));
  return journaled_reply(app.state, photos_build_body(app, choices, *mode, ocr), created_writer(app.state));
}

CommandReply photos_clear_command(AppContext& app, CommandArgs& args) {
  if (!args.ok()) return args.rejection();
  {
    auto photos = lock_state(app.state.photos);
    if (!photos) return CommandReply::rejected(photos.error());
    (*photos)->clear();
  }
  // Same order as after a build: the list is emptied first, then the engines go without its lock
  // held.
  app.state.preview_engines.clear();
  return CommandReply::json("null");
}

}  // namespace kavro::app
