// Starting a desktop helper program (the browser opener) and forgetting it:
// behind an interface so that tests never launch anything.
#pragma once

#include <string>
#include <vector>

namespace kavro::app {

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts `argv[0]`, found through PATH, with exactly these arguments (no
  // shell), the given environment ("NAME=value" entries) and the null device
  // as standard input, output and error. A detached thread reaps it. False
  // when the program cannot be started.
  virtual bool launch_detached(const std::vector<std::string>& argv, const std::vector<std::string>& environment) = 0;
};

// The real one, through posix_spawnp.
ProcessLauncher& system_launcher();

}  // namespace kavro::app
