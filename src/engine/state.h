// What the engine keeps between requests.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ipc/resp.h"
#include "pdf/document.h"
#include "pdf/objects.h"
#include "pdf/search.h"
#include "scan/ocr/engine.h"

namespace kavro::engine {

// Path and password of the last successful Open or Reopen.
struct Source {
  std::string path;
  std::optional<std::string> password;
};

using scan::OcrContext;

struct EngineState {
  std::optional<pdf::PdfiumDocument> doc;
  std::optional<Source> source;
  OcrContext ocr;
  pdf::PageTextCache cache;
  // Models a request is done with: freeing a large one takes as long as a
  // good part of the work, and is done once the reply is sent.
  std::vector<pdf::PdfObjects> spent;
};

// What a request is answered with: a JSON reply, or raw bytes.
struct RawBytes {
  std::string bytes;
};
using EngineReply = std::variant<ipc::Resp, RawBytes>;

}  // namespace kavro::engine
