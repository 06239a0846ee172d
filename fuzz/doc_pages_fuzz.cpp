// Writes new files from arbitrary documents, through the engine in-process:
// every page operation (turn, delete, blank, move, crop, insert, extract,
// join, split), compression, protection and its removal, imposition, page
// stamps, new properties, a document file with cover and contents, the
// privacy clean-up and an earlier revision. The document is joined with
// itself where a second file is wanted. Only the sanitizers check the run;
// every error is an answer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine_session.h"
#include "pdf/privacy/privacy.h"

namespace {

using namespace kavro;
namespace req = ipc::req;

// A file key for the protection, as the window draws one at random.
const std::vector<std::uint8_t> kKey = {0x4B, 0x61, 0x76, 0x72, 0x6F, 0x00, 0xFF, 0x10, 0x20, 0x30, 0x40,
                                        0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0,
                                        0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

// Split parts per input, at most, each a full write of its pages.
constexpr std::uint16_t kMostParts = 3;

void write_from(fuzz::EngineSession& session, std::uint16_t pages, std::string_view bytes) {
  const auto last = static_cast<std::uint16_t>(pages - 1);
  const std::string& self = session.source();
  const auto out = [&](std::string_view name) { return session.output(std::string(name) + ".pdf"); };

  const auto every = static_cast<std::uint16_t>((pages + kMostParts - 1) / kMostParts);
  std::vector<std::string> parts;
  for (std::uint16_t first = 0; first < pages; first = static_cast<std::uint16_t>(first + every)) {
    parts.push_back(session.output("part-" + std::to_string(parts.size()) + ".pdf"));
  }
  const ipc::Decor numbers{"text", "Page {n} / {total}", "br", 0, "#336699", 1, 3, true};
  const ipc::Decor watermark{"watermark", "CONFIDENTIEL \xC3\xA9", "", 0, "", 0.3F, 1, false};
  const ipc::Options cover{"Dossier", "Annexes", "Kavro", "2024-05-01", true, true, true, "fr"};

  const ipc::Req requests[] = {
      req::PageOp{"rotate", {0, last}, 0, {}, out("rotated")},
      req::PageOp{"delete", {0}, 0, {}, out("deleted")},
      req::PageOp{"blank", {}, 1, {}, out("blank")},
      req::PageOp{"move", {0}, last, {}, out("moved")},
      req::PageOp{"crop", {0}, 0, {10, 20, 30, 40}, out("cropped")},
      req::Insert{self, 1, out("inserted")},
      req::Extract{{last, 0}, out("extracted")},
      req::Merge{{self}, out("merged")},
      req::Split{every, parts},
      req::Compress{2, out("compressed")},
      req::Protect{"u", "o", kKey, out("protected")},
      req::Unprotect{out("unprotected")},
      req::Impose{"booklet", false, out("booklet")},
      req::Impose{"4up", true, out("4up")},
      req::Decorate{numbers, {}, out("numbered")},
      req::Decorate{watermark, {last}, out("watermarked")},
      req::SetInfo{"Titre \xC3\xA9", "Auteur", "", "mots", out("info")},
      req::Dossier{{{self, "Premier"}, {self, "Second"}}, cover, out("dossier")},
      req::Sanitize{{"metadata", "appdata", "layers", "actions", "authors", "attachments", "thumbs", "exif"},
                    out("cleaned")},
  };
  for (const ipc::Req& request : requests) (void)session.run(request);
  const auto revisions = pdf::find_revisions(bytes);
  if (!revisions.empty()) (void)session.run(req::PrevVersion{revisions.front(), out("earlier")});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::EngineSession session;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto pages = session.open(bytes)) {
    if (*pages > 0) write_from(session, *pages, bytes);
    session.close();
  }
  return 0;
}
