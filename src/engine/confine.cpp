#include "engine/confine.h"

namespace kavro::engine {

// The confinement steps land with the confinement work.
void confine_process(const std::optional<std::string>&) {}

}  // namespace kavro::engine
