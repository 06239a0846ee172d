// Replays the fuzz seeds and the kept regression inputs of the reply and edit
// payload readers in every test run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/client/edit_payload.h"
#include "app/client/reply_decoder.h"

namespace kavro::app {
namespace {

// Lists the entries of fuzz/corpus/<name> in the source tree, in whatever order the directory
// gives them. A missing directory throws here, which fails the test before its own check for an
// empty list.
std::vector<std::filesystem::path> corpus(std::string_view name) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(KAVRO_SOURCE_DIR) / "fuzz" / "corpus" / name)) {
    files.push_back(entry.path());
  }
  return files;
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Only seeds must be accepted. The other corpus files pass as long as the readers return at all.
bool is_seed(const std::filesystem::path& path) { return path.filename().string().starts_with("seed-"); }

TEST(FuzzReplay, ReplyCorpus) {
  const auto files = corpus("reply");
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    // The decoder gets one zero byte ahead of the file's contents. The count-and-character
    // constructor is needed because a plain "\0" literal would convert to an empty string.
    const auto reply = decode_reply(std::string(1, '\0') + contents(file));
    if (is_seed(file)) {
      EXPECT_TRUE(reply.has_value()) << file << ": " << reply.error();
    }
  }
}

TEST(FuzzReplay, EditCorpus) {
  const auto files = corpus("edit");
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    const auto text = contents(file);
    int accepted = 0;
    // Each attempt builds a new reader, so it starts again at the first byte. It counts only if
    // the read and then finish() both succeed.
    const auto attempt = [&](auto read) {
      ipc::JsonReader r(text);
      accepted += read(r) && r.finish() ? 1 : 0;
    };
    std::vector<ipc::Ann> add;
    std::vector<ipc::ObjectRef> remove;
    std::vector<ipc::FieldValue> fields;
    std::vector<ipc::TextEdit> texts;
    attempt([&](ipc::JsonReader& r) { return read_ann_list(r, add); });
    attempt([&](ipc::JsonReader& r) { return read_object_ref_list(r, remove); });
    attempt([&](ipc::JsonReader& r) { return read_field_values(r, fields); });
    attempt([&](ipc::JsonReader& r) { return read_text_edit(r, texts); });
    if (is_seed(file)) {
      // A file's name does not say which of the four payload kinds it holds, so one accepting
      // reader is enough.
      EXPECT_GE(accepted, 1) << file;
    }
  }
}

}  // namespace
}  // namespace kavro::app
