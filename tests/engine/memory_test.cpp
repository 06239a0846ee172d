// Memory through the engine as it ships (its allocator, its confinement):
// running out is an answer, too_large, after which the engine serves the
// next request; and a file that claims gigabytes it does not use costs no
// more than its work, while one whose objects would not fit the engine is
// refused at once. A cap on the engine's address space stands for a machine
// with no memory to spare.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "crafted_files.h"
#include "engine_harness.h"
#include "memory_cap.h"
#include "pdf_builder.h"
#include "tool_output.h"

namespace kavro::test {
namespace {

// An engine whose address space is capped at `bytes`. Started by root, it
// would raise the cap again when it sets its own limit, unless the
// capability to do so is gone.
EngineProcess capped_engine(std::uint64_t bytes) {
  return EngineProcess(std::nullopt, [bytes](const std::string&) {
    ::prctl(PR_CAPBSET_DROP, CAP_SYS_RESOURCE, 0, 0, 0);
    const rlimit limit{bytes, bytes};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
  });
}

// A one-page document of about `bytes` that takes a few kilobytes of disk: an
// object nothing uses is a stream of zeros that is a hole in the file.
void write_sparse_pdf(const std::string& path, std::uint64_t bytes) {
  std::string head = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  for (const std::string& body :
       {std::string("<< /Type /Catalog /Pages 2 0 R >>"), std::string("<< /Type /Pages /Kids [3 0 R] /Count 1 >>"),
        std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>")}) {
    offsets.push_back(head.size());
    head += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  }
  offsets.push_back(head.size());
  const std::uint64_t length = bytes - head.size() - 1024;
  head += "4 0 obj\n<< /Length " + std::to_string(length) + " >>\nstream\n";
  const std::uint64_t tail_at = head.size() + length;
  const std::string end = "\nendstream\nendobj\n";
  const std::string tail = end + xref_and_trailer(offsets, tail_at + end.size());
  write_file(path, head);
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(tail_at)), 0);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, tail.data(), tail.size()), static_cast<ssize_t>(tail.size()));
  ::close(fd);
}

TEST(OutOfMemory, TheShippedEngineAnswersAndGoesOn) {
  if (!kMemoryCapWorks) GTEST_SKIP() << "the sanitizers' allocator ends the process instead";
  const std::string dir = make_temp_dir();
  const std::string big = dir + "/big.pdf";
  ASSERT_NO_FATAL_FAILURE(write_sparse_pdf(big, 400'000'000));

  // Listing reads the whole file into the object model.
  EngineProcess engine = capped_engine(800'000'000);
  ASSERT_EQ(engine.request(open_request(big)).rfind("{\"Opened\":", 0), 0u);
  EXPECT_EQ(engine.request("\"ListAnnots\""), "{\"Err\":\"too_large\"}");
  EXPECT_EQ(engine.request("{\"Render\":{\"index\":0,\"width\":200}}").rfind("<raw ", 0), 0u);
  engine.close_input();
  EXPECT_EQ(engine.wait_exit(), 0) << engine.stderr_text();
}

// One note of 10,000 control characters, each written "\u0001" in a reply,
// listed `times` times on one page: some 60 kB of reply each.
std::string repeated_note_pdf(int times) {
  std::string refs;
  for (int i = 0; i < times; ++i) refs += "4 0 R ";
  return build_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + refs + "] >>",
       "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (" + std::string(10'000, '\x01') + ") >>"});
}

TEST(OversizedReply, IsAnsweredTooLargeAndTheEngineGoesOn) {
  // 5,000 notes make some 300 MB of reply, past the frame's 256 MiB; the
  // capped engine runs out of memory while writing them (50,000 made 3 GB,
  // past what the engine may hold, and ended it with SIGABRT).
  const std::string path = make_temp_dir() + "/notes.pdf";
  write_file(path, repeated_note_pdf(5'000));
  for (bool capped : {false, true}) {
    SCOPED_TRACE(capped ? "capped at 500 MB" : "uncapped");
    if (capped && !kMemoryCapWorks) continue;
    EngineProcess engine = capped ? capped_engine(500'000'000) : EngineProcess();
    ASSERT_EQ(engine.request(open_request(path)).rfind("{\"Opened\":", 0), 0u);
    EXPECT_EQ(engine.request("\"ListAnnots\""), "{\"Err\":\"too_large\"}");
    EXPECT_EQ(engine.request("\"Info\"").rfind("{\"Info\":", 0), 0u);
    engine.close_input();
    EXPECT_EQ(engine.wait_exit(), 0) << engine.stderr_text();
  }
}

// Saving with a zone over "Secret" through the real engine: the reply, and
// what it took.
struct Saved {
  std::string reply;
  std::chrono::milliseconds took{};
};

Saved save_with_a_zone(EngineProcess& engine, const std::string& source, const std::string& out) {
  EXPECT_EQ(engine.request(open_request(source)).rfind("{\"Opened\":", 0), 0u);
  const auto start = std::chrono::steady_clock::now();
  std::string reply = engine.request("{\"Save\":{\"out\":" + json_quote(out) + ",\"add\":" + kZoneOverSecret +
                                     R"(,"remove":[],"fields":[],"images":[],"texts":[]}})");
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return {std::move(reply), took};
}

// Two objects nothing uses lie in object streams that inflate to a gibibyte
// each: the save writes neither (what it costs, the table of crafted inputs
// bounds).
TEST(ObjectStreams, ThoseOfUnusedObjectsAreNeverInflated) {
  const std::string dir = make_temp_dir();
  const std::string source = dir + "/unused.pdf";
  write_file(source, unused_gibibyte_streams_pdf());
  ASSERT_LT(read_file(source).size(), 3'000'000u);

  EngineProcess engine;
  const std::string out = engine.private_dir() + "/out.pdf";
  ASSERT_EQ(save_with_a_zone(engine, source, out).reply, "\"Done\"");
  const std::string text = tool_output("pdftotext '" + out + "' - 2>/dev/null");
  EXPECT_NE(text.find("Public"), std::string::npos) << text;
  EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
  EXPECT_TRUE(qpdf_check_clean(out));
  EXPECT_EQ(tool_output("qpdf --qdf --object-streams=disable '" + out + "' - 2>/dev/null").find("Unused"),
            std::string::npos);
}

// The page's font lies in an object stream: past what the copying save
// inflates for a file this size, the model saves it; past what the model
// could hold, the save is refused before any work is done on it.
TEST(ObjectStreams, AUsedObjectInAStreamTooLargeToCopy) {
  if (!kMemoryCapWorks) GTEST_SKIP() << "the sanitizers' allocator ends the process instead";
  const std::string dir = make_temp_dir();

  const std::string modelled = dir + "/modelled.pdf";
  write_file(modelled, padded_object_streams_pdf({-1, -1, -1, 0, -1, -1, -1}, 24u << 20));
  EngineProcess engine;
  const std::string out = engine.private_dir() + "/out.pdf";
  ASSERT_EQ(save_with_a_zone(engine, modelled, out).reply, "\"Done\"");
  const std::string text = tool_output("pdftotext '" + out + "' - 2>/dev/null");
  EXPECT_NE(text.find("Public"), std::string::npos) << text;
  EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
  EXPECT_TRUE(qpdf_check_clean(out));

  // The model would read its gibibyte into a buffer that doubles as it
  // fills, past the engine's 3 GiB.
  const std::string refused = dir + "/refused.pdf";
  write_file(refused, padded_object_streams_pdf({-1, -1, -1, 0, -1, -1, -1}, std::size_t{1} << 30));
  EngineProcess fresh;
  const Saved saved = save_with_a_zone(fresh, refused, fresh.private_dir() + "/out.pdf");
  EXPECT_EQ(saved.reply, "{\"Err\":\"too_large\"}");
  EXPECT_LT(saved.took.count(), wait_ms(60'000));
  EXPECT_EQ(dir_entries(fresh.private_dir()), std::set<std::string>{});
}

}  // namespace
}  // namespace kavro::test
