#include "app/client/engine_errors.h"

#include <algorithm>
#include <array>

#include "app/client/limits.h"

namespace kavro::app {
namespace {

using ipc::ErrorCode;

// The codes an engine may send; the others are the application's alone.
constexpr std::array<ErrorCode, 14> kEngineCodes{
    ErrorCode::password_required, ErrorCode::bad_password, ErrorCode::corrupted,   ErrorCode::io,
    ErrorCode::no_such_doc,       ErrorCode::too_large,    ErrorCode::unsupported, ErrorCode::bad_range,
    ErrorCode::bad_url,           ErrorCode::bad_image,    ErrorCode::edit_failed, ErrorCode::same_file,
    ErrorCode::read_only,         ErrorCode::not_scanned,
};

constexpr std::string_view kInternalPrefix = "internal:";

bool engine_may_send(ErrorCode code) {
  return std::find(kEngineCodes.begin(), kEngineCodes.end(), code) != kEngineCodes.end();
}

}  // namespace

ipc::EngineError parse_error_code(std::string_view text) {
  for (ErrorCode code : kEngineCodes) {
    if (ipc::wire_code(code) != text) continue;
    if (code == ErrorCode::too_large) return ipc::EngineError::too_large(std::string(kEngineTooLargeLabel));
    return ipc::EngineError::of(code);
  }
  // A code with what happened ("io:no_space"), for the codes an engine sends.
  if (auto refined = ipc::refined_error_from_wire(text); refined && engine_may_send(refined->code)) return *refined;
  if (text.starts_with(kInternalPrefix)) {
    return ipc::EngineError::internal(truncate_chars(text.substr(kInternalPrefix.size()), kInternalTextChars));
  }
  return ipc::EngineError::internal("code du worker : " + truncate_chars(text, kUnknownCodeChars));
}

std::string truncate_chars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A character starts at every byte that is not a continuation byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == count) return std::string(text.substr(0, i));
    ++seen;
  }
  return std::string(text);
}

std::string error_message(const ipc::EngineError& error) { return ipc::engine_error_message(error); }

std::string_view error_code_text(const ipc::EngineError& error) { return ipc::wire_code(error.code); }

}  // namespace kavro::app
