#include "engine/dispatch.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

#include "fonts/system_fonts.h"
#include "pdf/blocks.h"
#include "pdf/document.h"
#include "pdf/limits.h"
#include "pdf/listing.h"
#include "pdf/outline.h"
#include "pdf/props.h"
#include "pdf/render.h"
#include "pdf/search.h"
#include "pdf/text.h"
#include "pdf/write.h"

namespace kavro::engine {
namespace {

using ipc::EngineError;
using ipc::ErrorCode;
namespace req = ipc::req;
namespace resp = ipc::resp;

EngineReply error_reply(const EngineError& error) { return ipc::Resp(resp::Err{ipc::error_wire_text(error)}); }
EngineReply error_reply(ErrorCode code) { return error_reply(EngineError::of(code)); }
EngineReply done() { return ipc::Resp(resp::Done{}); }

// Arms whose operation has not been built answer this instead of pretending.
EngineReply unavailable() { return error_reply(EngineError::internal("opération non disponible")); }

template <class T>
EngineReply reply_of(pdf::Result<T>&& result) {
  if (!result) return error_reply(result.error());
  return ipc::Resp(std::move(*result));
}

// Wraps a list result in its reply variant.
template <class R, class T>
EngineReply reply_as(pdf::Result<T>&& result) {
  if (!result) return error_reply(result.error());
  return ipc::Resp(R{std::move(*result)});
}

EngineReply status_reply(const pdf::Status& status) {
  if (!status) return error_reply(status.error());
  return done();
}

// Both paths made canonical through the operating system; a path that cannot
// be (it does not exist yet) is never the same file.
bool is_same_file(const std::string& a, const std::string& b) {
  char* ca = ::realpath(a.c_str(), nullptr);
  if (ca == nullptr) return false;
  char* cb = ::realpath(b.c_str(), nullptr);
  const bool same = cb != nullptr && std::string_view(ca) == std::string_view(cb);
  std::free(ca);
  std::free(cb);
  return same;
}

bool empties_cache(const ipc::Req& request) {
  return std::holds_alternative<req::Open>(request) || std::holds_alternative<req::Reopen>(request) ||
         std::holds_alternative<req::Save>(request) || std::holds_alternative<req::PageOp>(request) ||
         std::holds_alternative<req::Scan>(request) || std::holds_alternative<req::Decorate>(request) ||
         std::holds_alternative<req::SetInfo>(request) || std::holds_alternative<req::Insert>(request) ||
         std::holds_alternative<req::Protect>(request) || std::holds_alternative<req::Unprotect>(request) ||
         std::holds_alternative<req::QrAdd>(request) || std::holds_alternative<req::Sanitize>(request) ||
         std::holds_alternative<req::Close>(request);
}

std::uint16_t saturate(long value) { return static_cast<std::uint16_t>(std::clamp(value, 0L, 65535L)); }

class Dispatcher {
 public:
  explicit Dispatcher(EngineState& state) : state_(state) {}

  EngineReply operator()(req::Open& r) { return open(r.path, r.password); }
  EngineReply operator()(req::Reopen& r) { return open(r.path, r.password); }
  EngineReply operator()(req::Render& r) {
    if (!state_.doc) return error_reply(ErrorCode::no_such_doc);
    auto jpeg = pdf::render_page_jpeg(*state_.doc, r.index, r.width);
    if (!jpeg) return error_reply(jpeg.error());
    return RawBytes{std::move(*jpeg)};
  }
  EngineReply operator()(req::Text& r) {
    if (!state_.doc) return error_reply(ErrorCode::no_such_doc);
    auto text = pdf::page_text(*state_.doc, r.index);
    return ipc::Resp(resp::Text{text ? std::move(*text) : std::string()});
  }
  EngineReply operator()(req::Save&) {
    if (!state_.source) return error_reply(ErrorCode::no_such_doc);
    return unavailable();
  }
  EngineReply operator()(req::TextBlocks& r) {
    if (!state_.doc) return error_reply(ErrorCode::no_such_doc);
    return reply_as<resp::Blocks>(pdf::read_text_blocks(*state_.doc, r.page));
  }
  EngineReply operator()(req::PageChars& r) {
    if (!state_.doc) return error_reply(ErrorCode::no_such_doc);
    return reply_as<resp::Chars>(pdf::read_page_chars(*state_.doc, r.page, pdf::kPageCharsCap));
  }
  EngineReply operator()(req::FindAll& r) {
    if (!state_.doc) return error_reply(ErrorCode::no_such_doc);
    return ipc::Resp(pdf::find_all(*state_.doc, state_.cache, r.query));
  }
  EngineReply operator()(req::ToPdf& r) {
    for (const auto& file : r.files) {
      if (is_same_file(file, r.dest)) return error_reply(ErrorCode::same_file);
    }
    return unavailable();
  }
  EngineReply operator()(req::FromPdf& r) {
    if (!state_.doc) return error_reply(ErrorCode::no_such_doc);
    if (state_.source && is_same_file(state_.source->path, r.dest)) return error_reply(ErrorCode::same_file);
    return unavailable();
  }
  EngineReply operator()(req::ListAnnots&) {
    if (!state_.source) return error_reply(ErrorCode::no_such_doc);
    return reply_as<resp::Annots>(pdf::list_annots(state_.source->path, state_.source->password));
  }
  EngineReply operator()(req::ListForms&) {
    if (!state_.source) return error_reply(ErrorCode::no_such_doc);
    return reply_as<resp::Forms>(pdf::list_forms(state_.source->path, state_.source->password));
  }
  EngineReply operator()(req::SearchNotes& r) {
    if (!state_.source) return error_reply(ErrorCode::no_such_doc);
    return reply_of(pdf::search_notes_arm(state_.source->path, state_.cache, r.query, state_.source->password));
  }
  EngineReply operator()(req::PageOp& r) {
    if (!state_.source) return error_reply(ErrorCode::no_such_doc);
    const long n = open_page_count();
    long expected = n;
    if (r.op == "blank") {
      expected = n + 1;
    } else if (r.op == "delete") {
      auto distinct = r.indices;
      std::sort(distinct.begin(), distinct.end());
      distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
      expected = n - static_cast<long>(distinct.size());
    }
    (void)saturate(expected);
    return close_after(unavailable());
  }
  EngineReply operator()(req::Compress& r) {
    if (!state_.source) return error_reply(ErrorCode::no_such_doc);
    if (is_same_file(state_.source->path, r.dest)) return error_reply(ErrorCode::same_file);
    return unavailable();
  }
  EngineReply operator()(req::Extract& r) {
    if (!state_.source) return error_reply(ErrorCode::no_such_doc);
    if (is_same_file(state_.source->path, r.dest)) return error_reply(ErrorCode::same_file);
    return unavailable();
  }
  EngineReply operator()(req::Merge& r) {
    if (!state_.source) return error_reply(ErrorCode::no_such_doc);
    if (is_same_file(state_.source->path, r.dest)) return error_reply(ErrorCode::same_file);
    for (const auto& other : r.others) {
      if (is_same_file(other, r.dest)) return error_reply(ErrorCode::same_file);
    }
    return unavailable();
  }
  EngineReply operator()(req::Scan&) {
    if (!state_.source || !state_.doc) return error_reply(ErrorCode::no_such_doc);
    return unavailable();
  }
  EngineReply operator()(req::SystemFonts&) { return ipc::Resp(resp::Fonts{fonts::system_font_families()}); }
  EngineReply operator()(req::Outline&) {
    if (!state_.source) return error_reply(ErrorCode::no_such_doc);
    return reply_as<resp::Outline>(pdf::read_outline(state_.source->path, state_.source->password));
  }
  EngineReply operator()(req::Decorate&) {
    if (!state_.source) return error_reply(ErrorCode::no_such_doc);
    return close_after(unavailable());
  }
  EngineReply operator()(req::Info&) {
    if (!state_.doc) return error_reply(ErrorCode::no_such_doc);
    return ipc::Resp(resp::Info{pdf::document_info(*state_.doc)});
  }
  EngineReply operator()(req::SetInfo& r) {
    if (!state_.source) return error_reply(ErrorCode::no_such_doc);
    const auto expected = saturate(open_page_count());
    const std::string& source = state_.source->path;
    auto written = pdf::write_verified(r.out, expected, [&](const std::string& tmp) {
      return pdf::run_set_info(source, r.title, r.author, r.subject, r.keywords, tmp);
    });
    return close_after(status_reply(written));
  }
  EngineReply operator()(req::Insert& r) {
    if (!state_.source) return error_reply(ErrorCode::no_such_doc);
    if (is_same_file(state_.source->path, r.out) || is_same_file(r.other, r.out)) {
      return error_reply(ErrorCode::same_file);
    }
    return close_after(unavailable());
  }
  EngineReply operator()(req::Split& r) {
    if (!state_.source) return error_reply(ErrorCode::no_such_doc);
    for (const auto& out : r.outs) {
      if (is_same_file(state_.source->path, out)) return error_reply(ErrorCode::same_file);
    }
    return unavailable();
  }
  EngineReply operator()(req::Protect&) {
    if (!state_.source) return error_reply(ErrorCode::no_such_doc);
    return close_after(unavailable());
  }
  EngineReply operator()(req::Unprotect&) {
    if (!state_.source) return error_reply(ErrorCode::no_such_doc);
    return close_after(unavailable());
  }
  EngineReply operator()(req::QrRead&) {
    if (!state_.doc) return error_reply(ErrorCode::no_such_doc);
    return unavailable();
  }
  EngineReply operator()(req::QrAdd&) {
    if (!state_.source) return error_reply(ErrorCode::no_such_doc);
    return close_after(unavailable());
  }
  EngineReply operator()(req::Privacy&) {
    if (!state_.doc || !state_.source) return error_reply(ErrorCode::no_such_doc);
    return unavailable();
  }
  EngineReply operator()(req::Sanitize&) {
    if (!state_.source) return error_reply(ErrorCode::no_such_doc);
    return close_after(unavailable());
  }
  EngineReply operator()(req::PrevVersion& r) {
    if (!state_.source) return error_reply(ErrorCode::no_such_doc);
    if (is_same_file(state_.source->path, r.dest)) return error_reply(ErrorCode::same_file);
    return unavailable();
  }
  EngineReply operator()(req::Dossier& r) {
    for (const auto& part : r.parts) {
      if (is_same_file(part.path, r.dest)) return error_reply(ErrorCode::same_file);
    }
    return unavailable();
  }
  EngineReply operator()(req::PhotoPreview&) { return unavailable(); }
  EngineReply operator()(req::Photos& r) {
    for (const auto& item : r.items) {
      if (is_same_file(item.path, r.dest)) return error_reply(ErrorCode::same_file);
    }
    return unavailable();
  }
  EngineReply operator()(req::Impose& r) {
    if (!state_.source) return error_reply(ErrorCode::no_such_doc);
    if (is_same_file(state_.source->path, r.dest)) return error_reply(ErrorCode::same_file);
    return unavailable();
  }
  EngineReply operator()(req::Close&) {
    state_.doc.reset();
    return done();
  }

 private:
  // The open document's page count, 0 when none is open.
  long open_page_count() const { return state_.doc ? pdf::page_count(*state_.doc) : 0; }

  // Rewriting requests close the open document once their operation ran.
  EngineReply close_after(EngineReply reply) {
    state_.doc.reset();
    return reply;
  }

  EngineReply open(const std::string& path, const std::optional<std::string>& password) {
    auto opened = pdf::open_with_pdfium(path, password);
    if (!opened) return error_reply(opened.error());
    auto sizes = pdf::page_sizes(*opened);
    if (!sizes) return error_reply(sizes.error());
    const bool locked = pdf::document_info(*opened).locked;
    state_.doc.reset();
    state_.doc = std::move(*opened);
    state_.source = Source{path, password};
    return ipc::Resp(resp::Opened{std::move(*sizes), locked});
  }

  EngineState& state_;
};

}  // namespace

EngineReply handle_request(EngineState& state, ipc::Req&& request) {
  if (empties_cache(request)) state.cache.clear();
  const bool opens = std::holds_alternative<req::Open>(request) || std::holds_alternative<req::Reopen>(request);
  try {
    return std::visit(Dispatcher(state), request);
  } catch (const std::bad_alloc&) {
    // A document too big for the engine's memory is a limit the user can
    // understand, not an internal fault.
    if (opens) return error_reply(EngineError::too_large("mémoire"));
    return error_reply(EngineError::internal("mémoire insuffisante"));
  }
}

}  // namespace kavro::engine
