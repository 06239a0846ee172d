// The engine program as a real process: start-up, the framed loop, its end.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "engine/engine_main.h"
#include "engine_harness.h"

namespace kavro::test {
namespace {

// Starts the engine as a child process and checks how it finds its library, answers framed
// requests and ends. Tests talk to it through EngineProcess, then pass the wait status through
// exit_code, which maps death by signal to a value below -1000 (signal 11 gives -1011), so a crash
// can't pass for an exit status of 0 to 255.
int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status); }

TEST(EngineStartup, DerivedPaths) {
  struct Case {
    std::string arg, library, ocr, fonts;
  };
  // The ocr and fonts directories are siblings of the library's directory, so "/opt/app/pdfium"
  // gives "/opt/app/ocr". A trailing slash changes nothing, and an argument with no parent, "/"
  // included, gives relative names.
  const Case cases[] = {
      {"", "libpdfium.so", "ocr", "fonts"},
      {"/opt/app/pdfium", "/opt/app/pdfium/libpdfium.so", "/opt/app/ocr", "/opt/app/fonts"},
      {"/opt/app/pdfium/", "/opt/app/pdfium/libpdfium.so", "/opt/app/ocr", "/opt/app/fonts"},
      {"pdfium", "pdfium/libpdfium.so", "ocr", "fonts"},
      {"/", "/libpdfium.so", "ocr", "fonts"},
      {"/pdfium", "/pdfium/libpdfium.so", "/ocr", "/fonts"},
  };
  for (const auto& c : cases) {
    const auto paths = engine::derive_engine_paths(c.arg);
    EXPECT_EQ(paths.library, c.library) << c.arg;
    EXPECT_EQ(paths.ocr_dir, c.ocr) << c.arg;
    EXPECT_EQ(paths.fonts_dir, c.fonts) << c.arg;
  }
}

TEST(EngineStartup, MissingPdfiumExitsWithThree) {
  const std::string dir = make_temp_dir();
  EngineProcess engine(std::vector<std::string>{dir + "/nowhere", dir});
  EXPECT_EQ(exit_code(engine.wait_exit()), 3);
  const std::string err = engine.stderr_text();
  EXPECT_NE(err.find("bibliothèque PDFium introuvable (" + dir + "/nowhere/libpdfium.so : "), std::string::npos) << err;
  EXPECT_NE(err.find("[dossier reçu : " + dir + "/nowhere]\n"), std::string::npos) << err;
  EXPECT_FALSE(engine.read_reply(1000).has_value());
}

TEST(EngineStartup, LibraryWithoutTheEntryPointsExitsWithThree) {
  const std::string dir = make_temp_dir();
  // Any shared library that is not PDFium lacks the entry points.
  const std::string fake = dir + "/pdfium";
  // The copy bears the expected file name, so start-up gets past finding the file and fails on the
  // symbols instead.
  ASSERT_EQ(
      std::system(("mkdir -p " + fake + " && cp /lib/x86_64-linux-gnu/libz.so.1 " + fake + "/libpdfium.so").c_str()),
      0);
  EngineProcess engine(std::vector<std::string>{fake, dir});
  EXPECT_EQ(exit_code(engine.wait_exit()), 3);
  EXPECT_NE(engine.stderr_text().find("FPDF_"), std::string::npos);
}

TEST(EngineStartup, EndOfInputAtFrameBoundaryExitsCleanly) {
  EngineProcess engine;
  EXPECT_EQ(engine.request("\"Close\""), "\"Done\"");
  engine.close_input();
  EXPECT_EQ(exit_code(engine.wait_exit()), 0);
  EXPECT_EQ(engine.stderr_text(), "");
}

TEST(EngineStartup, ServesErrorsAndGoesOn) {
  EngineProcess engine;
  // Blanks around the JSON value are accepted, and a failed request gets an error reply without
  // ending the loop.
  EXPECT_EQ(engine.request(" \"Info\"\n"), "{\"Err\":\"no_such_doc\"}");
  EXPECT_EQ(engine.request("\"Close\""), "\"Done\"");
}

TEST(EngineStartup, BrokenFramesEndWithoutReply) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  // A frame is a four-byte little-endian length, then the body: 09 00 00 00 announces nine bytes
  // but only five follow. The explicit sizes keep the zero bytes, where a plain C string would
  // stop.
  const Case cases[] = {
      {"length above the limit", std::string("\x01\x00\x00\x10", 4)},
      {"cut-short header", std::string("\x05\x00", 2)},
      {"cut-short body", std::string("\x09\x00\x00\x00\"Info", 9)},
      {"empty body", std::string("\x00\x00\x00\x00", 4)},
      {"not a request", std::string("\x06\x00\x00\x00\"Open\"", 10)},
      {"two values", std::string("\x0c\x00\x00\x00\"Info\"\"Info\"", 16)},
  };
  for (const auto& c : cases) {
    EngineProcess engine;
    ASSERT_TRUE(engine.send_raw(c.bytes)) << c.name;
    // Closing the input lets the engine see that a cut-short frame won't be completed; otherwise
    // it could wait for the remaining bytes.
    engine.close_input();
    EXPECT_FALSE(engine.read_reply(5000).has_value()) << c.name;
    EXPECT_EQ(exit_code(engine.wait_exit()), 0) << c.name;
  }
}

}  // namespace
}  // namespace kavro::test
