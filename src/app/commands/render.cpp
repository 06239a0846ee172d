// Page images: render_page for the screen, where only the newest request for
// a page at a width still matters, and render_print for printing.
#include <cstdint>
#include <string>

#include "app/commands/doc_command.h"
#include "app/commands/limits.h"
#include "app/commands/reading_commands.h"
#include "app/commands/tickets.h"

namespace kavro::app {
namespace {

using ipc::EngineError;

// The ticket was written when the request was queued; it is read when its
// turn comes and again after waiting for the document, just before sending,
// so a request overtaken meanwhile (or whose document closed) never reaches
// the engine.
std::expected<std::string, EngineError> render_page_body(AppState& state, const RenderKey& key, std::uint64_t req) {
  if (auto newest = check_ticket(state.render_tickets, key, req); !newest) return std::unexpected(newest.error());
  auto image = with_document(state, key.doc, [&](EngineProcess& engine) -> std::expected<std::string, EngineError> {
    if (auto newest = check_ticket(state.render_tickets, key, req); !newest) return std::unexpected(newest.error());
    return expect_bytes(engine_request(engine, ipc::req::Render{key.page, key.width}, kRenderSeconds), "Render");
  });
  drop_ticket(state.render_tickets, key, req);
  return image;
}

struct RenderRequest {
  RenderKey key;
  std::uint64_t req = 0;
};

RenderRequest read_render_request(CommandArgs& args) {
  RenderRequest request;
  request.key.doc = args.u64("docId");
  request.key.page = args.u16("index");
  request.key.width = args.i32("widthPx");
  request.req = args.u64("req");
  return request;
}

}  // namespace

void render_page_queued(AppContext& app, CommandArgs& args) {
  const RenderRequest request = read_render_request(args);
  // A broken lock is reported when the request runs and finds no ticket.
  if (args.ok()) (void)write_ticket(app.state.render_tickets, request.key, request.req);
}

CommandReply render_page_command(AppContext& app, CommandArgs& args) {
  const RenderRequest request = read_render_request(args);
  if (!args.ok()) return args.rejection();
  return journaled_bytes(app.state, render_page_body(app.state, request.key, request.req));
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
