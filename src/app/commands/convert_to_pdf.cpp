// The to-PDF direction of convert_file: answered as a command not yet built
// until the office readers land.
#include "app/commands/export_commands.h"

namespace kavro::app {

std::expected<bool, ipc::EngineError> convert_to_pdf_body(AppContext&, const std::string&) {
  return std::unexpected(ipc::EngineError::internal("commande non disponible"));
}

}  // namespace kavro::app
