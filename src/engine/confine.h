// Process confinement of the engine: resource limits, no dumps, no new
// privileges, Landlock (writes only in the private directory and /dev/null)
// and a seccomp filter. Best effort; failed steps are named on stderr.
#pragma once

#include <optional>
#include <string>

namespace kavro::engine {

// Runs before any thread exists and before PDFium is loaded.
void confine_process(const std::optional<std::string>& private_dir);

}  // namespace kavro::engine
