/*
 * Maps request names to variant numbers and back by position in kReqNames; a name that is not
 * there gives nullopt.
 */
#include "ipc/req.h"

#include "ipc/schema.h"

namespace kavro::ipc {

std::optional<std::size_t> req_variant_index(std::string_view name) {
  for (std::size_t i = 0; i < schema::kReqNames.size(); ++i) {
    if (schema::kReqNames[i] == name) return i;
  }
  return std::nullopt;
}

std::string_view req_variant_name(std::size_t index) {
  return index < schema::kReqNames.size() ? schema::kReqNames[index] : "";
}

}  // namespace kavro::ipc
