#include "engine/lazy_libraries.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

std::mutex bind_mutex;

[[noreturn]] void fail(const char* soname, const char* name) {
  const char* reason = ::dlerror();
  (void)std::fprintf(stderr, "bibliothèque introuvable (%s%s%s : %s)\n", soname, name ? " " : "", name ? name : "",
                     reason ? reason : "?");
  (void)std::fflush(stderr);
  ::_exit(3);
}

}  // namespace

extern "C" void* kavro_lazy_bind(KavroLazyLibrary* library, std::uint32_t index) {
  const std::lock_guard lock(bind_mutex);
  if (library->handle == nullptr) {
    library->handle = ::dlopen(library->soname, RTLD_LAZY | RTLD_LOCAL);
    if (library->handle == nullptr) fail(library->soname, nullptr);
  }
  void* target = ::dlsym(library->handle, library->names[index]);
  if (target == nullptr) fail(library->soname, library->names[index]);
  // Other threads may jump through the slot meanwhile; they see either the
  // binding path or the function, and both lead to it.
  std::atomic_ref<void*>(library->slots[index]).store(target, std::memory_order_release);
  return target;
}
