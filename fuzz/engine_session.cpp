#include "engine_session.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <variant>

#include "engine/dispatch.h"
#include "fonts/font_dirs.h"
#include "pdf/engine_library.h"

namespace kavro::fuzz {

EngineSession::EngineSession() {
  static const bool ready = [] {
    std::string reason;
    if (!pdf::load_engine_library(KAVRO_FUZZ_PDFIUM, reason)) {
      (void)std::fprintf(stderr, "PDFium: %s\n", reason.c_str());
      std::abort();
    }
    fonts::set_font_dirs({KAVRO_FUZZ_FONT_DIR});
    return true;
  }();
  (void)ready;
}

std::optional<std::uint16_t> EngineSession::open(std::string_view bytes) {
  state_.emplace();
  source_ = folder_.write("document.pdf", bytes);
  password_.reset();
  ipc::Resp opened = run(ipc::req::Open{source_, std::nullopt});
  const auto* refused = std::get_if<ipc::resp::Err>(&opened);
  if (refused != nullptr && refused->text.starts_with("password_required")) {
    password_ = std::string(kSeedPassword);
    opened = run(ipc::req::Open{source_, password_});
  }
  const auto* pages = std::get_if<ipc::resp::Opened>(&opened);
  if (pages == nullptr) {
    close();
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(pages->pages.size());
}

ipc::Resp EngineSession::run(ipc::Req request) {
  if (state_->source && !state_->doc) {
    (void)engine::handle_request(*state_, ipc::req::Reopen{source_, password_});
  }
  engine::EngineReply reply = engine::handle_request(*state_, std::move(request));
  // The engine frees what a request is done with once its reply is sent.
  state_->spent.clear();
  if (auto* resp = std::get_if<ipc::Resp>(&reply)) return std::move(*resp);
  return ipc::resp::Done{};
}

}  // namespace kavro::fuzz
