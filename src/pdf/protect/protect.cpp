#include "pdf/protect/protect.h"

namespace kavro::pdf {

Status protect_document(const std::string&, const std::string&, const std::string&, const std::string&,
                        std::span<const std::uint8_t>) {
  return fail(EngineError::internal("opération non disponible"));
}
Status verify_protected(const std::string&, const std::string&, std::uint16_t, const std::string&) {
  return fail(EngineError::internal("opération non disponible"));
}
Status run_protect(const std::string&, std::uint16_t, const std::string&, const std::string&, const std::string&,
                   std::span<const std::uint8_t>) {
  return fail(EngineError::internal("opération non disponible"));
}
Status run_unprotect(const std::string&, std::uint16_t, const std::string&, const std::optional<std::string>&) {
  return fail(EngineError::internal("opération non disponible"));
}

}  // namespace kavro::pdf
