// Every test program, like the application, treats a write to an ended
// engine as an error rather than a reason to die; under the sanitizers it also
// knows what the libraries it loads keep until exit.
#include <csignal>

namespace {
const bool kSigpipeIgnored = [] {
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();
}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The recognition runtime's environment lives until the process ends, by
// design; what it still holds then is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }
#endif
