// Temporary siblings, write-verify-replace, and the SetInfo body.
#include "pdf/write.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "engine_harness.h"
#include "pdf/document.h"
#include "pdf/engine_library.h"
#include "pdf/props.h"
#include "pdf/siphash.h"
#include "pdf_builder.h"

namespace kavro::pdf {
namespace {

using test::make_temp_dir;
using test::read_file;
using test::write_file;

TEST(SipHash, MatchesReferenceValues) {
  // The key words are the bytes 00 to 0f read little-endian, and the input is the bytes 00 to 0e.
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  std::string fifteen;
  // Fifteen bytes make one full 8-byte word and a 7-byte tail, which shares the last block with
  // the length. The 24-byte input below has no tail, and the empty one hashes a last block alone.
  for (char i = 0; i < 15; ++i) fifteen.push_back(i);
  // SipHash-2-4 from its paper; SipHash-1-3 as OpenSSL's SIPHASH computes it.
  EXPECT_EQ(siphash(k0, k1, fifteen, 2, 4), 0xa129ca6149be45e5ULL);
  EXPECT_EQ(siphash(k0, k1, fifteen, 1, 3), 0xd320d86d2a519956ULL);
  EXPECT_EQ(siphash(k0, k1, std::string(24, 'a'), 1, 3), 0x0e82bf3e08cacfdfULL);
  EXPECT_EQ(siphash(k0, k1, "", 1, 3), 0xabac0158050fc4dcULL);
}

TEST(TempSiblingPath, NamesBesideTheTarget) {
  struct Case {
    std::string target, prefix;
  };
  const std::string sixty(60, 'n');
  // The last path component gives the name, cut to 40 bytes: sixty n's come out as forty, and
  // exactly forty stay whole. A byte that is not UTF-8 becomes U+FFFD, trailing slashes and "/."
  // are dropped, and a path without a usable name, such as "/" or "..", gets ".pdf".
  const Case cases[] = {
      {"/docs/report.pdf", "/docs/.report.pdf.part-"},
      {"report.pdf", ".report.pdf.part-"},
      {"/docs/" + sixty, "/docs/." + std::string(40, 'n') + ".part-"},
      {"/docs/" + std::string(40, 'n'), "/docs/." + std::string(40, 'n') + ".part-"},
      {"/docs/\xC3\xA9t\xC3\xA9.pdf", "/docs/.\xC3\xA9t\xC3\xA9.pdf.part-"},
      {"/docs/a\xFF.pdf", "/docs/.a\xEF\xBF\xBD.pdf.part-"},
      {"/docs/sub/", "/docs/.sub.part-"},
      {"/docs/sub/.", "/docs/.sub.part-"},
      {"/a//b", "/a/.b.part-"},
      {"/b", "/.b.part-"},
      {"./b", "./.b.part-"},
      {"/", "/.pdf.part-"},
      {"/docs/..", "/docs/../.pdf.part-"},
      {"..", "../.pdf.part-"},
      {".", "./.pdf.part-"},
      {"", ".pdf.part-"},
  };
  for (const auto& c : cases) {
    const std::string path = temp_sibling_path(c.target, "part");
    // The suffix is 16 lowercase hex digits. The length must hold first, since the digit search
    // below would also find nothing wrong in a missing suffix.
    ASSERT_EQ(path.size(), c.prefix.size() + 16) << c.target << " -> " << path;
    EXPECT_EQ(path.substr(0, c.prefix.size()), c.prefix) << c.target;
    EXPECT_EQ(path.find_first_not_of("0123456789abcdef", c.prefix.size()), std::string::npos) << path;
  }
  std::set<std::string> seen;
  // The same target gives a new name on each call; the set would swallow a repeat and come out
  // smaller than 1000.
  for (int i = 0; i < 1000; ++i) seen.insert(temp_sibling_path("/docs/report.pdf", "edit"));
  EXPECT_EQ(seen.size(), 1000u);
}

class WriteVerified : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(load_engine_library(test::pdfium_dir() + "/libpdfium.so", reason)) << reason;
  }
  // Each test gets a fixture of its own and so a fresh directory, which lets the tests compare
  // whole listings to find leftover temporaries.
  std::string dir_ = make_temp_dir();
};

TEST_F(WriteVerified, ReplacesOnlyAVerifiedFile) {
  const std::string dest = dir_ + "/out.pdf";
  const std::string two_pages = test::simple_pdf({test::PageSpec{}, test::PageSpec{}});
  write_file(dest, "old contents");
  const auto writes = [&](const std::string& bytes) {
    // The body holds its own copy of the bytes, because it runs after the argument, often a
    // temporary string, is gone.
    return [bytes](const std::string& tmp) -> Status {
      write_file(tmp, bytes);
      return {};
    };
  };

  struct Case {
    std::string name;
    std::optional<std::uint16_t> expected;
    std::function<Status(const std::string&)> body;
    ErrorCode code;
  };
  // An error from the body comes back with its own code, while a file that fails verification
  // gives unsupported. No expected count still demands a PDF that opens, and an expected count of
  // 0 is compared like any other, so two pages fail it.
  const Case failures[] = {
      {"body fails before writing", 2, [](const std::string&) -> Status { return fail(ErrorCode::edit_failed); },
       ErrorCode::edit_failed},
      {"body fails after writing", 2,
       [](const std::string& tmp) -> Status {
         // Leaves a half-written temporary behind, which the directory listing below must no
         // longer show.
         write_file(tmp, "partial");
         return fail(ErrorCode::io);
       },
       ErrorCode::io},
      {"not a PDF", std::nullopt, writes("garbage"), ErrorCode::unsupported},
      {"page count differs", 3, writes(two_pages), ErrorCode::unsupported},
      {"zero pages expected", 0, writes(two_pages), ErrorCode::unsupported},
  };
  for (const auto& c : failures) {
    const auto result = write_verified(dest, c.expected, c.body);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().code, c.code) << c.name;
    EXPECT_EQ(read_file(dest), "old contents") << c.name;
    // The listing holds the old destination alone, so the temporary is gone whether the body or
    // the verification failed.
    EXPECT_EQ(test::dir_entries(dir_), std::set<std::string>{"out.pdf"}) << c.name;
  }

  // A file that needs a password does not reopen.
  write_file(dir_ + "/plain.pdf", two_pages);
  ASSERT_EQ(std::system(("qpdf --encrypt u o 256 -- " + dir_ + "/plain.pdf " + dir_ + "/locked.pdf").c_str()), 0);
  const std::string locked = read_file(dir_ + "/locked.pdf");
  // The page count is right here, so only the failed opening can reject the file.
  EXPECT_EQ(write_verified(dest, 2, writes(locked)).error().code, ErrorCode::unsupported);
  EXPECT_EQ(read_file(dest), "old contents");

  // A rename that cannot happen: the destination is a non-empty directory.
  const std::string blocked = dir_ + "/blocked";
  ASSERT_EQ(std::system(("mkdir -p " + blocked + "/inside").c_str()), 0);
  // The same bytes pass verification in the next call, so this io error comes from the replacing
  // step.
  EXPECT_EQ(write_verified(blocked, 2, writes(two_pages)).error().code, ErrorCode::io);

  ASSERT_TRUE(write_verified(dest, 2, writes(two_pages)).has_value());
  // Verification only reads: the destination gets the body's bytes unchanged.
  EXPECT_EQ(read_file(dest), two_pages);
  ASSERT_TRUE(write_verified(dest, std::nullopt, writes(two_pages)).has_value());
  // Also covers the locked file and the blocked rename above: neither left a temporary.
  EXPECT_EQ(test::dir_entries(dir_), (std::set<std::string>{"blocked", "locked.pdf", "out.pdf", "plain.pdf"}));
}

TEST_F(WriteVerified, SetInfoWritesTheFourKeys) {
  const std::string source = dir_ + "/source.pdf";
  write_file(source, test::simple_pdf({test::PageSpec{}},
                                      "<< /Title (Old) /Author (Someone) /Creator (Maker) /Custom (kept) >>"));
  const std::string out = dir_ + "/out.pdf";
  const std::string long_title = std::string(1500, 'T');
  auto written = write_verified(out, 1, [&](const std::string& tmp) {
    // Title, author, subject and keywords, in that order. Outer blanks are trimmed and the tab is
    // dropped, not turned into a space, so the title ends in "ab"; 1500 keyword characters are cut
    // to 1000.
    return run_set_info(source, "  \xC3\x89t\xC3\xA9 a\tb\n ", "   ", "Sujet \xF0\x9F\x98\x80", long_title, tmp);
  });
  ASSERT_TRUE(written.has_value()) << ipc::error_wire_text(written.error());
  EXPECT_NE(test::command_output("qpdf --check " + out + " 2>&1").find("No syntax or stream encoding errors"),
            std::string::npos);

  auto doc = open_with_pdfium(out, std::nullopt);
  ASSERT_TRUE(doc.has_value());
  const ipc::DocProps props = document_info(*doc);
  EXPECT_EQ(props.title, "\xC3\x89t\xC3\xA9 ab");
  EXPECT_EQ(props.author, "");  // only spaces: the key is removed
  EXPECT_EQ(props.subject, "Sujet \xF0\x9F\x98\x80");
  EXPECT_EQ(props.keywords, std::string(1000, 'T'));
  // The creator is not among the arguments, so the source's value must survive.
  EXPECT_EQ(props.creator, "Maker");

  // The new dictionary is a new object; the earlier one is still in the file.
  const std::string bytes = read_file(out);
  EXPECT_NE(bytes.find("/Custom (kept)"), std::string::npos);
  EXPECT_NE(bytes.find("/Title (Old)"), std::string::npos);
  EXPECT_NE(bytes.find("/Author (Someone)"), std::string::npos);
}

TEST_F(WriteVerified, SetInfoWithoutInfoAndItsErrors) {
  const std::string source = dir_ + "/bare.pdf";
  write_file(source, test::simple_pdf({test::PageSpec{}}));
  const std::string out = dir_ + "/out.pdf";
  ASSERT_TRUE(write_verified(out, 1, [&](const std::string& tmp) {
                return run_set_info(source, "Titre", "", "", "", tmp);
              }).has_value());
  auto doc = open_with_pdfium(out, std::nullopt);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(document_info(*doc).title, "Titre");
  const std::string info = test::command_output("qpdf --show-object=trailer " + out);
  // The source was built without an info dictionary, so the trailer entry must have been added by
  // the write.
  EXPECT_NE(info.find("/Info"), std::string::npos);

  const auto set = [&](const std::string& from, const std::string& to) {
    return write_verified(to, 1, [&](const std::string& tmp) { return run_set_info(from, "T", "", "", "", tmp); });
  };
  EXPECT_EQ(set(dir_ + "/missing.pdf", out).error().code, ErrorCode::io);
  write_file(dir_ + "/junk.pdf", "junk");
  EXPECT_EQ(set(dir_ + "/junk.pdf", out).error().code, ErrorCode::unsupported);
  // The temporary goes beside the destination, so a missing directory already stops the write
  // there.
  EXPECT_EQ(set(source, dir_ + "/no/such/dir/out.pdf").error().code, ErrorCode::io);
  // out.pdf is from the successful write above; the failed ones added nothing.
  EXPECT_EQ(test::dir_entries(dir_), (std::set<std::string>{"bare.pdf", "junk.pdf", "out.pdf"}));
}

}  // namespace
}  // namespace kavro::pdf
