// Whether the web view's speech synthesis runs on this computer. The web
// engine's library is the one this process links, so the speech library it
// was built with is among the libraries loaded here: Flite synthesises in
// the engine's own process, while Spiel hands the text to speech providers
// over the session bus, which may be anything.
#pragma once

#include <string>
#include <vector>

namespace kavro::app::shell {

// The paths of the shared objects loaded in this process.
std::vector<std::string> loaded_libraries();

// Flite among `libraries` and Spiel not.
bool speech_synthesised_here(const std::vector<std::string>& libraries);

}  // namespace kavro::app::shell
