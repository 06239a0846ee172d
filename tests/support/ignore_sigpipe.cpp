// Every test program, like the application, treats a write to an ended
// engine as an error rather than a reason to die.
#include <csignal>

namespace {
const bool kSigpipeIgnored = [] {
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();
}  // namespace
