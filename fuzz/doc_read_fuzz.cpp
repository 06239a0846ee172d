// Opens arbitrary files as the engine does and serves what the window asks
// of every opened document: its properties, the annotation and form
// listings, the bookmarks, a search of the notes, the text, characters and
// blocks of the first pages, a search of their text, and the privacy
// report. Only the sanitizers check the run; every error is an answer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine_session.h"

namespace {

using namespace kavro;
namespace req = ipc::req;

void read_document(fuzz::EngineSession& session, std::uint16_t pages) {
  // The window reads a few pages ahead of what it shows.
  const std::uint16_t read = std::min<std::uint16_t>(pages, 3);
  const ipc::Req requests[] = {
      req::Info{},
      req::ListAnnots{},
      req::ListForms{},
      req::Outline{},
      req::SearchNotes{"secret"},
      req::FindAll{"e", std::nullopt, read},
      req::FindAll{"caf\xC3\xA9 2024", std::nullopt, read},
      req::Privacy{},
  };
  for (const ipc::Req& request : requests) (void)session.run(request);
  for (std::uint16_t page = 0; page < read; ++page) {
    (void)session.run(req::Text{page});
    (void)session.run(req::PageChars{page});
    (void)session.run(req::TextBlocks{page});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::EngineSession session;
  if (const auto pages = session.open(std::string_view(reinterpret_cast<const char*>(data), size))) {
    read_document(session, *pages);
    session.close();
  }
  return 0;
}
