// Picked images (the copy, its size limits, the 50 images), the recent list
// as the start page shows it, and printing.
#include <gtest/gtest.h>

#include "app/client/temp_root.h"
#include "reading_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using test::code_of;

// Every test gets a new folder and a new driver, so ids and the journal start afresh. The copies
// made by pick_image go to the session's temporary root instead, which TearDown does not touch.
class PickedImages : public testing::Test {
 protected:
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  // Queues the file as the answer to the next open dialog, then runs the command that consumes it.
  // The result is dereferenced, so the command must have produced a reply.
  CommandReply pick(const fs::path& file) {
    driver.desktop().choose_open(file);
    return *driver.run("pick_image");
  }
  std::size_t journal_size() { return (*driver.state().journal.lock())->size(); }

  fs::path folder = test::temp_folder();
  CommandDriver driver;
};

TEST_F(PickedImages, CopiesTheFileAndHandsItBack) {
  // Any bytes are accepted; exactly 10 MiB is still an image.
  std::string bytes(10'485'760, 'x');
  // Nine characters replace nine, so the size stays at exactly 10,485,760 bytes.
  bytes.replace(0, 9, "not a png");
  const auto reply = pick(test::write_at(folder / "photo.png", bytes));
  ASSERT_EQ(reply.body, "1");
  const auto dialogs = driver.desktop().dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].filter.label, "Image");
  EXPECT_EQ(dialogs[0].filter.extensions, (std::vector<std::string>{"png", "jpg", "jpeg"}));

  // The copy is named after the id in the reply: id 1 gives img-1.bin.
  const fs::path copy = *session_temp_root() / "img-1.bin";
  EXPECT_EQ((**driver.state().picked_images.lock()).at(1), copy);
  EXPECT_EQ(test::read_at(copy), bytes);
  const auto back = *driver.run("image_bytes", R"({"id":1})");
  EXPECT_EQ(back.kind, CommandReply::Kind::bytes);
  EXPECT_TRUE(back.body == bytes);

  // Ids come from the document counter.
  ASSERT_EQ(pick(test::write_at(folder / "b.jpg", "jpeg")).body, "2");
  // The counter holds the last id handed out, not the next one: after two picks it is 2.
  EXPECT_EQ(driver.state().next_doc_id, 2u);

  // Id 1 is still registered but its copy is gone, which answers io. Id 3 was never handed out,
  // which answers no_such_doc.
  fs::remove(copy);
  EXPECT_EQ(code_of(*driver.run("image_bytes", R"({"id":1})")), "io");
  EXPECT_EQ(code_of(*driver.run("image_bytes", R"({"id":3})")), "no_such_doc");
  EXPECT_EQ(journal_size(), 0u);  // image_bytes journals nothing
  // This copy lies outside the test's folder, so it is removed by hand; img-1.bin is already gone.
  fs::remove(*session_temp_root() / "img-2.bin");
}

TEST_F(PickedImages, RefusalsAndCancel) {
  // One byte over the 10 MiB limit is refused.
  EXPECT_EQ(pick(test::write_at(folder / "big.png", std::string(10'485'761, 'x'))).body,
            R"({"code":"too_large","message":"Limite dépassée : image."})");
  EXPECT_EQ(code_of(pick(folder)), "io");
  EXPECT_EQ(code_of(pick(folder / "absent.png")), "io");
  // A dialog that answers without a path is an error, whereas a dialog with no queued answer
  // counts as cancelled and gives null.
  driver.desktop().answer_open(DialogChoice{std::nullopt});
  EXPECT_EQ(code_of(*driver.run("pick_image")), "io");
  // Each of the four refusals above adds one journal entry; the cancelled pick below adds none.
  EXPECT_EQ(journal_size(), 4u);
  EXPECT_EQ(driver.run("pick_image")->body, "null");  // cancelled
  EXPECT_EQ(journal_size(), 4u);
  EXPECT_TRUE((*driver.state().picked_images.lock())->empty());
}

TEST_F(PickedImages, FiftyImagesAtMost) {
  // Fills the map directly with ids 100 to 149, fifty entries. The path they share is never
  // created, since only their number matters here.
  for (std::uint64_t id = 100; id < 150; ++id) (**driver.state().picked_images.lock())[id] = folder / "x";
  driver.desktop().choose_open(test::write_at(folder / "a.png", "png"));
  EXPECT_EQ(driver.run("pick_image")->body, R"({"code":"too_large","message":"Limite dépassée : images."})");
  EXPECT_EQ(driver.desktop().dialogs().size(), 0u);  // refused before the dialog
}

// Each idx is the position in the stored list, gaps included. x.pdf at 0 does not exist, so the
// reply starts at 1; the dead link at 4 and the folder at 5 are dropped too. The live link at 3
// appears under its own name and folder, not those of its target.
TEST(RecentFiles, ListsExistingFilesWithTheirStoredPosition) {
  const fs::path folder = test::temp_folder();
  fs::create_directories(folder / "b");
  fs::create_directories(folder / "c");
  const fs::path y = test::write_at(folder / "b" / "y.pdf", "y");
  const fs::path z = test::write_at(folder / "c" / "z.pdf", "z");
  fs::create_symlink(y, folder / "lien.pdf");
  fs::create_symlink(folder / "parti.pdf", folder / "mort.pdf");
  CommandDriver driver;
  EXPECT_EQ(driver.run("recent_files")->body, "[]");
  **driver.state().recent.lock() = {folder / "a" / "x.pdf", y,           z, folder / "lien.pdf",
                                    folder / "mort.pdf",    folder / "b"};
  // Only the last component of the parent path is shown as dir.
  const std::string dir = folder.filename().string();
  EXPECT_EQ(driver.run("recent_files")->body, R"([{"idx":1,"name":"y.pdf","dir":"b"},)"
                                              R"({"idx":2,"name":"z.pdf","dir":"c"},)"
                                              R"({"idx":3,"name":"lien.pdf","dir":")" +
                                                  dir + R"("}])");
  EXPECT_EQ((*driver.state().recent.lock())->size(), 6u);  // the list itself is unchanged

  EXPECT_EQ(driver.run("print_view")->body, "null");
  EXPECT_EQ(driver.desktop().print_requests(), 1);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

TEST(RecentFiles, AFileUnderTheRootHasNoFolderName) {
  // Any regular file directly under "/" will do; skip where there is none.
  for (const auto& entry : fs::directory_iterator("/")) {
    // Links to regular files pass this test as well, because the entry's status follows them.
    if (!entry.is_regular_file()) continue;
    CommandDriver driver;
    **driver.state().recent.lock() = {entry.path()};
    EXPECT_EQ(driver.run("recent_files")->body,
              R"([{"idx":0,"name":")" + entry.path().filename().string() + R"(","dir":""}])");
    // One file is enough; the skip below is reached only if the loop found none.
    return;
  }
  GTEST_SKIP() << "no regular file under /";
}

}  // namespace
}  // namespace kavro::app
