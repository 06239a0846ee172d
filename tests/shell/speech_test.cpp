// Whether the web view speaks on this computer, told from the libraries the
// process loaded.
#include "app/shell/speech.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace kavro::app::shell {
namespace {

// Checks the speech decision twice: first on fixed library lists, then on the list read from the
// running process, where loading Flite must change what the list holds.
TEST(Speech, FliteSpeaksHereSpielMayNot) {
  struct Case {
    std::vector<std::string> libraries;
    bool here;
  };
  // Flite counts only without Spiel beside it, and libflite_usenglish.so.1 alone does not count
  // although its name begins with libflite.
  const Case cases[] = {
      {{"/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0", "/lib/x86_64-linux-gnu/libflite.so.1"}, true},
      {{"/lib/x86_64-linux-gnu/libflite.so.1", "/lib/x86_64-linux-gnu/libspiel-1.0.so.0"}, false},
      {{"/lib/x86_64-linux-gnu/libflite_usenglish.so.1"}, false},
      {{"/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0"}, false},
      {{}, false},
  };
  // The printed size narrows down a failing row: 0 is the empty list, while 1 and 2 each fit two
  // rows.
  for (const auto& c : cases) EXPECT_EQ(speech_synthesised_here(c.libraries), c.here) << c.libraries.size();
}

TEST(Speech, LoadedLibrariesAreThisProcesssOwn) {
  const auto before = loaded_libraries();
  const auto has = [](const std::vector<std::string>& libraries, const std::string& part) {
    return std::any_of(libraries.begin(), libraries.end(),
                       [&](const std::string& p) { return p.find(part) != p.npos; });
  };
  EXPECT_TRUE(has(before, "libc.so"));
  // The handle stays open until both checks below have read the list, since closing it may unload
  // Flite.
  void* flite = ::dlopen("libflite.so.1", RTLD_NOW | RTLD_LOCAL);
  if (flite == nullptr) GTEST_SKIP() << "no Flite on this computer";
  EXPECT_TRUE(has(loaded_libraries(), "libflite.so"));
  // This also needs a process without Spiel, which would turn the answer to false.
  EXPECT_TRUE(speech_synthesised_here(loaded_libraries()));
  ::dlclose(flite);
}

}  // namespace
}  // namespace kavro::app::shell
