// Page images: render_page for the screen, where only the newest request for
// a page at a width still matters, and render_print for printing.
#include <cstdint>
#include <string>

#include "app/commands/doc_command.h"
#include "app/commands/limits.h"
#include "app/commands/reading_commands.h"

namespace kavro::app {
namespace {

using ipc::EngineError;
using ipc::ErrorCode;


// Records `req` as the newest request for the key.
std::expected<void, EngineError> write_ticket(AppState& state, const RenderKey& key, std::uint64_t req) {
  auto tickets = lock_state(state.render_tickets);
  if (!tickets) return std::unexpected(tickets.error());
  (**tickets)[key] = req;
  return {};
}

// Whether `req` is still the newest request for the key.
std::expected<bool, EngineError> ticket_holds(AppState& state, const RenderKey& key, std::uint64_t req) {
  auto tickets = lock_state(state.render_tickets);
  if (!tickets) return std::unexpected(tickets.error());
  const auto it = (*tickets)->find(key);
  return it != (*tickets)->end() && it->second == req;
}

// Removes the ticket unless a newer request overwrote it; a broken lock
// leaves it.
void drop_ticket(AppState& state, const RenderKey& key, std::uint64_t req) {
  auto tickets = state.render_tickets.lock();
  if (!tickets) return;
  const auto it = (*tickets)->find(key);
  if (it != (*tickets)->end() && it->second == req) (*tickets)->erase(it);
}

std::expected<std::string, EngineError> render_page_body(AppState& state, const RenderKey& key, std::uint64_t req) {
  if (auto open = find_document(state, key.doc); !open) return std::unexpected(open.error());
  if (auto written = write_ticket(state, key, req); !written) return std::unexpected(written.error());
  // The ticket is read after waiting for the document, just before sending:
  // a request overtaken meanwhile never reaches the engine.
  auto image = with_document(state, key.doc, [&](EngineProcess& engine) -> std::expected<std::string, EngineError> {
    auto newest = ticket_holds(state, key, req);
    if (!newest) return std::unexpected(newest.error());
    if (!*newest) return std::unexpected(EngineError::of(ErrorCode::cancelled));
    return expect_bytes(engine_request(engine, ipc::req::Render{key.page, key.width}, kRenderSeconds), "Render");
  });
  drop_ticket(state, key, req);
  return image;
}

}  // namespace

CommandReply render_page_command(AppContext& app, CommandArgs& args) {
  RenderKey key;
  key.doc = args.u64("docId");
  key.page = args.u16("index");
  key.width = args.i32("widthPx");
  const std::uint64_t req = args.u64("req");
  if (!args.ok()) return args.rejection();
  return journaled_bytes(app.state, render_page_body(app.state, key, req));
}

CommandReply render_print_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  const std::uint16_t index = args.u16("index");
  const std::int32_t width = args.i32("widthPx");
  if (!args.ok()) return args.rejection();
  if (width < kMinPrintWidth || width > kMaxPrintWidth) {
    return CommandReply::rejected(EngineError::too_large(kLabelPrintWidth));
  }
  // No ticket: a print page is never overtaken and overtakes nothing.
  auto image = with_document(app.state, doc, [&](EngineProcess& engine) {
    return expect_bytes(engine_request(engine, ipc::req::Render{index, width}, kRenderSeconds), "Render");
  });
  return journaled_bytes(app.state, std::move(image));
}

}  // namespace kavro::app
