#include "convert/converters.h"

namespace kavro::convert {

// Not read yet: Word documents are refused like any unknown format.
std::expected<void, ipc::EngineError> convert_docx(PdfOutput&, const std::string&) {
  return std::unexpected(ipc::EngineError::of(ipc::ErrorCode::unsupported));
}

}  // namespace kavro::convert
