// Common faults named by their real cause, with the real engine: a file
// rewritten by another program keeping its size and time, a full temporary
// disk during an edit, and the listings of protected documents.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "editing_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using test::code_of;
using test::EngineDriver;

TEST(FileChanged, ARewriteKeepingSizeAndTimeIsSeen) {
  const fs::path file = test::write_at(test::temp_folder() / "lettre.pdf", test::simple_pdf({test::PageSpec{}}));
  EngineDriver app;
  ASSERT_TRUE(test::is_json(app.open(file)));
  ASSERT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Titre"))));

  // Another program writes the same number of bytes, then sets the old time back.
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  std::string other = test::read_at(file);
  other[other.find("612")] = '5';
  { std::ofstream(file, std::ios::binary | std::ios::trunc) << other; }
  const std::string old_time = "@" + std::to_string(before.st_mtim.tv_sec) + "." +
                               std::to_string(1'000'000'000 + before.st_mtim.tv_nsec).substr(1);
  ASSERT_EQ(std::system(("touch -d '" + old_time + "' " + test::quoted(file)).c_str()), 0);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  EXPECT_EQ(code_of(app.run("save_pdf", test::save_args(1, false))), "file_changed");
  EXPECT_EQ(test::read_at(file), other);
  EXPECT_TRUE(test::working_copy_of(app.state(), 1).has_value());
  EXPECT_EQ(test::undo_list_of(app.state(), 1).size(), 1u);
}

// Whether this process may mount a tmpfs (root with CAP_SYS_ADMIN).
bool can_mount_tmpfs() {
  const fs::path point = test::temp_folder();
  if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
  ::umount2(point.c_str(), MNT_DETACH);
  return true;
}

// Runs in a process of its own: the temporary root is made once per process,
// in TMPDIR as it is then, and the 2 MiB tmpfs mounted for TMPDIR lives in a
// mount namespace that ends with the process.
void edit_on_a_full_disk() {
  if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) std::exit(5);
  const fs::path file = test::write_at(test::temp_folder() / "lettre.pdf", test::simple_pdf({test::PageSpec{}}));
  const fs::path tmpdir = test::temp_folder();
  if (::mount("tmpfs", tmpdir.c_str(), "tmpfs", 0, "size=2m") != 0) std::exit(6);
  ::setenv("TMPDIR", tmpdir.c_str(), 1);
  EngineDriver app;
  if (!test::is_json(app.open(file))) std::exit(2);
  // Everything but a few bytes of the disk is taken.
  {
    std::ofstream filler(tmpdir / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  const auto refused = app.run("set_doc_props", test::title_args(1, "Titre"));
  if (code_of(refused) != "io") {
    std::fprintf(stderr, "réponse : %s\n", refused.body.c_str());
    std::exit(3);
  }
  // Nothing was lost: once there is room again the same edit succeeds.
  fs::remove(tmpdir / "filler");
  if (!test::is_open(app.state(), 1) || !test::is_json(app.run("set_doc_props", test::title_args(1, "Titre"))))
    std::exit(4);
  std::exit(0);
}

TEST(FullTemporaryDisk, AnEditAnswersIo) {
  if (!can_mount_tmpfs()) GTEST_SKIP() << "mounting a tmpfs needs CAP_SYS_ADMIN";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(edit_on_a_full_disk(), testing::ExitedWithCode(0), "");
}

// Outline 4 → 5 "Chapitre secret"; one text note on the page.
std::string outlined_pdf() {
  return test::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 4 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R] >>",
      "<< /Type /Outlines /First 5 0 R /Last 5 0 R /Count 1 >>",
      "<< /Title (Chapitre secret) /Parent 4 0 R /Dest [3 0 R /Fit] >>",
      "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents (Note cachee) >>",
  });
}

TEST(ProtectedListings, OutlineAndAnnotationsOfEncryptedFiles) {
  const fs::path folder = test::temp_folder();
  const fs::path plain = test::write_at(folder / "clair.pdf", outlined_pdf());
  struct Case {
    const char* name;
    const char* user_password;
    const char* password_json;
  };
  for (const Case c : {Case{"vide.pdf", "", "null"}, Case{"secret.pdf", "sesame", R"("sesame")"}}) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder / c.name;
    ASSERT_TRUE(test::encrypt_pdf(plain, file, c.user_password));
    EngineDriver app;
    ASSERT_TRUE(test::is_json(app.open(file, c.password_json)));
    const auto outline = app.run("outline", R"({"docId":1})");
    EXPECT_NE(outline.body.find("Chapitre secret"), std::string::npos) << outline.body;
    const auto annots = app.run("list_annots", R"({"docId":1})");
    EXPECT_NE(annots.body.find(R"("Text")"), std::string::npos) << annots.body;
  }
}

}  // namespace
}  // namespace kavro::app
