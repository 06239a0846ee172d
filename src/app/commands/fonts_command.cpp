// system_fonts: the family names of the system's fonts, from an engine of its
// own. An inventory is slow, so the first answer is kept for the whole run and
// at most one inventory runs at a time.
#include <atomic>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/client/engine_request.h"
#include "app/commands/frame.h"
#include "app/commands/limits.h"
#include "app/commands/page_commands.h"
#include "ipc/json_writer.h"

namespace kavro::app {
namespace {

using ipc::EngineError;
using Families = std::vector<std::string>;

// Clears the inventory flag however the call ends.
class InventoryTurn {
 public:
  explicit InventoryTurn(std::atomic<bool>& running) : running_(running) {}
  ~InventoryTurn() { running_.store(false); }
  InventoryTurn(const InventoryTurn&) = delete;
  InventoryTurn& operator=(const InventoryTurn&) = delete;

 private:
  std::atomic<bool>& running_;
};

// Any reply is an inventory (Err or another kind: none); only a failed start
// or exchange is an error, and leaves the cache unset for the next call.
std::expected<Families, EngineError> system_fonts_body(AppState& state) {
  return with_fresh_engine(state, [](EngineProcess& engine) -> std::expected<Families, EngineError> {
    auto reply = engine_request(engine, ipc::req::SystemFonts{}, kSystemFontsSeconds);
    if (!reply) return std::unexpected(reply.error());
    if (auto* json = std::get_if<reply::Json>(&*reply)) {
      if (auto* fonts = std::get_if<ipc::resp::Fonts>(&json->resp)) return std::move(fonts->items);
    }
    return Families{};
  });
}

CommandReply families_reply(const Families& families) {
  std::string out;
  ipc::JsonWriter json(out);
  json.begin_array();
  for (const auto& family : families) json.string(family);
  json.end_array();
  return CommandReply::json(std::move(out));
}

}  // namespace

CommandReply system_fonts_command(AppContext& app, CommandArgs& args) {
  if (!args.ok()) return args.rejection();
  AppState& state = app.state;
  if (const Families* cached = state.font_inventory.get()) return families_reply(*cached);
  if (state.font_inventory_running.exchange(true)) return families_reply({});
  const InventoryTurn turn(state.font_inventory_running);
  if (!state.engine_exe.get() || !state.pdfium_dir.get()) {
    return CommandReply::rejected(EngineError::internal("chemins du worker"));
  }
  std::expected<Families, EngineError> result;
  try {
    result = system_fonts_body(state);
  } catch (...) {
    return CommandReply::rejected(EngineError::internal("inventaire des polices"));
  }
  // Not journaled: an empty font list is no failure the user acted on.
  if (!result) return CommandReply::rejected(result.error());
  if (result->size() > kMaxFontFamilies) result->resize(kMaxFontFamilies);
  state.font_inventory.set(std::move(*result));
  return families_reply(*state.font_inventory.get());
}

}  // namespace kavro::app
