#include "convert/converters.h"

namespace kavro::convert {

// Not read yet: workbooks are refused like any unknown format.
std::expected<void, ipc::EngineError> convert_xlsx(PdfOutput&, const std::string&, const std::string&) {
  return std::unexpected(ipc::EngineError::of(ipc::ErrorCode::unsupported));
}

}  // namespace kavro::convert
