// Libraries that showing pages never calls are opened on their first call:
// an engine that opens and renders maps none of them, and later requests open
// theirs and answer as before.
#include "engine/lazy_libraries.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine_harness.h"
#include "pdf_builder.h"

namespace kavro::test {
namespace {

// Sanitizer builds load every library at start.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
const char* const kLate[] = {"libqpdf.so",  "libcrypto.so",          "libzip.so",      "libicuuc.so",  "libqrencode.so",
                             "libZXing.so", "libharfbuzz-subset.so", "libharfbuzz.so", "libgnutls.so", "libglib-2.0.so",
                             "libgif.so",   "libpolyclipping.so"};

// Gives the names in kLate's order, each with a space after it, so an engine with none mapped
// yields "". The leading slash ties a match to the start of a file name, and the open end lets
// "/libqpdf.so" match a versioned file too.
std::string mapped_late_libraries(pid_t pid) {
  const std::string maps = read_file("/proc/" + std::to_string(pid) + "/maps");
  std::string found;
  for (const char* name : kLate) {
    if (maps.find(std::string("/") + name) != std::string::npos) found += std::string(name) + " ";
  }
  return found;
}

TEST(LazyLibraries, ReadingMapsNoneAndSavingOpensQpdf) {
  // readelf prints each needed library in brackets, so "[" plus a name finds one linked in
  // directly, which the loader would map before any request.
  const std::string needed = command_output("readelf -d " + engine_path());
  for (const char* name : kLate) EXPECT_EQ(needed.find(std::string("[") + name), std::string::npos) << name;

  const std::string dir = make_temp_dir();
  write_file(dir + "/in.pdf", simple_pdf({PageSpec{}, PageSpec{}}));
  EngineProcess engine;
  const std::string opened = engine.request(open_request(dir + "/in.pdf"));
  ASSERT_EQ(opened.rfind("{\"Opened\":", 0), 0u) << opened;
  ASSERT_EQ(engine.request("{\"Render\":{\"index\":0,\"width\":400}}").rfind("{\"Err\"", 0), std::string::npos);
  EXPECT_EQ(mapped_late_libraries(engine.pid()), "");
  // Search folds case through ICU, opened now.
  EXPECT_EQ(engine.request("{\"FindAll\":{\"query\":\"page\"}}").rfind("{\"Err\"", 0), std::string::npos);
  // Equality, not a search: ICU must be the only listed library that the search brought in.
  EXPECT_EQ(mapped_late_libraries(engine.pid()), "libicuuc.so ");

  const std::string out = engine.private_dir() + "/out.pdf";
  const std::string saved = engine.request("{\"Save\":{\"out\":" + json_quote(out) +
                                           ",\"add\":[],\"remove\":[],\"fields\":[],\"images\":[],\"texts\":[]}}");
  EXPECT_EQ(saved.rfind("{\"Err\"", 0), std::string::npos) << saved;
  // Only searched for, since a save may map other listed libraries beside qpdf.
  EXPECT_NE(mapped_late_libraries(engine.pid()).find("libqpdf.so"), std::string::npos);
  // The shell discards qpdf's own output and echoes its exit status, so "0\n" means the check
  // passed.
  EXPECT_EQ(command_output("qpdf --check " + out + " >/dev/null 2>&1; echo $?"), "0\n");
  engine.close_input();
  EXPECT_EQ(engine.wait_exit(), 0);
  // The word kavro_lazy_bind prints when it fails, as the next test shows.
  EXPECT_EQ(engine.stderr_text().find("introuvable"), std::string::npos) << engine.stderr_text();
}
#endif

// Names and slots run in parallel: index 0 picks both the function to look up and the slot that
// receives its address.
TEST(LazyLibraries, BindFillsTheSlotOrEndsWithThree) {
  using Version = const char* (*)();
  const char* names[] = {"zlibVersion"};
  void* slots[] = {nullptr};
  KavroLazyLibrary zlib{"libz.so.1", names, slots, nullptr, 1};
  void* bound = kavro_lazy_bind(&zlib, 0);
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(slots[0], bound);
  // Calling through the pointer shows that it really leads to zlibVersion.
  EXPECT_STRNE(reinterpret_cast<Version>(bound)(), "");

  // EXPECT_EXIT runs the call in a child process, so the exit leaves this test running. The slot
  // is still filled from the first bind, yet the missing library must end the process.
  KavroLazyLibrary missing{"libkavro-nothing.so.1", names, slots, nullptr, 1};
  EXPECT_EXIT(kavro_lazy_bind(&missing, 0), ::testing::ExitedWithCode(3),
              "bibliothèque introuvable \\(libkavro-nothing.so.1 : ");
  // Here the library opens but lacks the function, so the message names both.
  const char* absent[] = {"kavro_no_such_function"};
  KavroLazyLibrary unknown{"libz.so.1", absent, slots, nullptr, 1};
  EXPECT_EXIT(kavro_lazy_bind(&unknown, 0), ::testing::ExitedWithCode(3),
              "bibliothèque introuvable \\(libz.so.1 kavro_no_such_function : ");
}

}  // namespace
}  // namespace kavro::test
