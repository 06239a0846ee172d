// Loading and initialising PDFium for the engine program, without exposing
// any PDFium declaration to it.
#pragma once

#include <string>

namespace kavro::pdf {

// Loads the library at `path`, resolves every entry point and initialises it.
// On failure `reason` reads "path : why".
bool load_engine_library(const std::string& path, std::string& reason);

// Shuts PDFium down once its last user goes.
void release_engine_library();

}  // namespace kavro::pdf
