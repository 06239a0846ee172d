// save_ics through the command layer: the calendar text checked before any
// dialog, the proposed name, and the file written byte for byte.
#include "app/commands/calendar_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "app/commands/created_files.h"
#include "app/commands/driver.h"
#include "ipc/json_writer.h"
#include "reading_support.h"
#include "state_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;

// Thirty bytes, the two markers joined by a single CRLF. No line break follows END:VCALENDAR, so a
// text without one counts as complete.
const std::string kSmallest = "BEGIN:VCALENDAR\r\nEND:VCALENDAR";

// Both values go through the JSON writer's string escaping, so names and texts holding quotes, CR
// or LF still give a valid argument object.
std::string args_of(std::string_view name, std::string_view content) {
  std::string out = R"({"name":)";
  ipc::append_json_string(out, name);
  out += R"(,"content":)";
  ipc::append_json_string(out, content);
  out += "}";
  return out;
}

// Builds a text of exactly `size` bytes: 17 for the BEGIN line with its CRLF, 13 for END:VCALENDAR
// and x for the rest. `size` must be at least 30, or the unsigned subtraction wraps.
std::string padded(std::size_t size) {
  std::string text = "BEGIN:VCALENDAR\r\n";
  text.append(size - text.size() - 13, 'x');
  return text + "END:VCALENDAR";
}

TEST(CalendarText, OuterShapeAndSize) {
  struct Case {
    std::string content;
    bool accepted;
  };
  // White space after the end marker is tolerated, even the ideographic space U+3000, but any
  // other trailing character is refused. The first break must be CRLF and the markers upper case.
  // The last two rows fix the size limit as inclusive.
  const Case cases[] = {
      {kSmallest, true},
      {kSmallest + "\r\n  \n\u3000", true},
      {"BEGIN:VCALENDAR\nEND:VCALENDAR", false},
      {"begin:vcalendar\r\nEND:VCALENDAR", false},
      {"BEGIN:VCALENDAR\r\n", false},
      {kSmallest + "\r\nX", false},
      {padded(kMaxCalendarBytes), true},
      {padded(kMaxCalendarBytes + 1), false},
  };
  // The message is cut to 40 bytes because the padded cases are as long as the limit.
  for (const auto& c : cases) EXPECT_EQ(is_calendar_text(c.content), c.accepted) << c.content.substr(0, 40);
}

TEST(CalendarText, ProposedName) {
  struct Case {
    std::string name;
    std::string stem;
  };
  // Refused characters are dropped, not replaced, so "2025/26" becomes "202526" and removing the
  // dash leaves two spaces. Blanks at the end go too. The fallback is used once nothing is left,
  // and 100 letters are cut to 60.
  const Case cases[] = {
      {"Échéances 2025/26", "Échéances 202526"},
      {"../..//.", "echeances"},
      {"   ", "echeances"},
      {"", "echeances"},
      {std::string(100, 'a'), std::string(60, 'a')},
      // other scripts stay; a combining accent is not Alphabetic and goes
      {"Факту́ра_№ 7 – été 😀", "Фактура_ 7  été"},
  };
  for (const auto& c : cases) EXPECT_EQ(proposed_stem(c.name, "echeances"), c.stem) << c.name;
}

class SaveIcs : public ::testing::Test {
 protected:
  fs::path folder = test::temp_folder();
  CommandDriver driver;
};

TEST_F(SaveIcs, WritesTheTextUnchangedWhereTheUserChooses) {
  const std::string content = kSmallest + "\r\n \r\n";
  // The path is chosen without an extension; the command adds .ics before writing.
  driver.desktop().choose_save(folder / "rappels");
  EXPECT_EQ(driver.run("save_ics", args_of("Échéances 2025/26", content))->body, "true");
  EXPECT_EQ(test::read_at(folder / "rappels.ics"), content);
  const auto dialogs = driver.desktop().dialogs();
  // Fatal on mismatch, since the next lines index dialogs[0].
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].default_name, "Échéances 202526.ics");
  EXPECT_EQ(dialogs[0].filter.extensions, std::vector<std::string>{"ics"});
  // umask can only be read by setting it, so a second call puts the old value back. With a mask of
  // 022 the expected mode is 0644.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat((folder / "rappels.ics").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777U, 0666U & ~mask);
  // Nothing of the temporary sibling stays.
  EXPECT_EQ(test::names_in(folder), std::vector<std::string>{"rappels.ics"});
}

TEST_F(SaveIcs, ReplacesAChosenFileAndRefusesTheWrongTargets) {
  const auto existing = test::write_at(folder / "old.ics", "ancien");
  driver.desktop().choose_save(existing);
  EXPECT_EQ(driver.run("save_ics", args_of("x", kSmallest))->body, "true");
  EXPECT_EQ(test::read_at(existing), kSmallest);
  // Typed without extension onto an existing name + ".ics".
  driver.desktop().choose_save(folder / "old");
  // Here the command itself extends "old" to old.ics, which the user did not pick, so it refuses
  // instead of replacing it as it did for the full name above.
  EXPECT_EQ(test::code_of(*driver.run("save_ics", args_of("x", kSmallest))), "file_exists");
  fs::create_directory(folder / "dir.ics");
  driver.desktop().choose_save(folder / "dir.ics");
  EXPECT_EQ(test::code_of(*driver.run("save_ics", args_of("x", kSmallest))), "io");
  // A link replaces the file it names and stays a link, as for every output.
  test::write_at(existing, "ancien");
  fs::create_symlink(existing, folder / "link.ics");
  driver.desktop().choose_save(folder / "link.ics");
  EXPECT_EQ(driver.run("save_ics", args_of("x", kSmallest))->body, "true");
  EXPECT_TRUE(fs::is_symlink(folder / "link.ics"));
  EXPECT_EQ(test::read_at(existing), kSmallest);
}

TEST_F(SaveIcs, CancelWritesNothingAndBadTextsNeverAsk) {
  // With no choose_save beforehand the dialog counts as cancelled: the reply is a plain false, not
  // an error.
  EXPECT_EQ(driver.run("save_ics", args_of("x", kSmallest))->body, "false");
  EXPECT_EQ(driver.desktop().dialogs().size(), 1u);
  driver.desktop().choose_save(folder / "never.ics");
  EXPECT_EQ(test::code_of(*driver.run("save_ics", args_of("x", "BEGIN:VCALENDAR\nEND:VCALENDAR"))), "bad_range");
  // Still the one dialog from the cancelled call, although an answer was ready: the text is
  // refused before the user is asked.
  EXPECT_EQ(driver.desktop().dialogs().size(), 1u);
  EXPECT_TRUE(test::names_in(folder).empty());
}

}  // namespace
}  // namespace kavro::app
