#include "convert/converters.h"
#include "convert/flow/layout.h"
#include "convert/word/docx_reader.h"

namespace kavro::convert {

std::expected<void, ipc::EngineError> convert_docx(PdfOutput& output, const std::string& path) {
  auto package = open_package(path);
  if (!package) return std::unexpected(package.error());
  auto document = read_docx(*package);
  // The document holds no view into the package: close it before layout.
  close_package(*package);
  if (!document) return std::unexpected(document.error());
  return paginate_flow(*document, output);
}

}  // namespace kavro::convert
