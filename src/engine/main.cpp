#include "engine/engine_main.h"

#if defined(KAVRO_MIMALLOC)
#include <mimalloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
// The leak checker stops the world from a child process that traces this one,
// which confinement forbids; the engine's leaks are found by the in-process
// tests instead.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }
#endif

int main(int argc, char** argv) {
  return kavro::engine::engine_main(argc, argv, [] {
#if defined(KAVRO_MIMALLOC)
    // mimalloc then takes its memory on transparent huge pages where the
    // system offers them on request. The application gives the setting in
    // the environment, so that it serves from the first allocation, only on
    // a host that reserves no huge pages: the allocator tries those first
    // and keeps what it gets for the engine's whole life, and only the
    // confinement refuses them.
    mi_option_enable(mi_option_large_os_pages);
#endif
  });
}
