#include "engine/engine_main.h"

#if defined(__SANITIZE_ADDRESS__)
// The leak checker stops the world from a child process that traces this one,
// which confinement forbids; the engine's leaks are found by the in-process
// tests instead.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }
#endif

int main(int argc, char** argv) { return kavro::engine::engine_main(argc, argv); }
