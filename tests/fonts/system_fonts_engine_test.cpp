/*
 * Asks a running engine for its system fonts and checks the family list in the reply. The test
 * plants renamed fonts in a temporary home, points HOME at it, starts the engine and picks the
 * names out of the raw text. The machine's own fonts are listed too, so the checks look for
 * certain names instead of comparing the whole list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine_harness.h"
#include "font_fixtures.h"
#include "scoped_env.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;

// Cuts the names out by their quotes, so a name with an escaped quote would be split. After a
// name, end + 2 skips the closing quote and the comma; after the last one it lands behind the
// bracket, where no quote follows and the loop ends.
std::vector<std::string> names_of(const std::string& reply) {
  const std::string head = "{\"Fonts\":[";
  EXPECT_EQ(reply.substr(0, head.size()), head) << reply;
  std::vector<std::string> names;
  std::size_t at = head.size();
  while (at < reply.size() && reply[at] == '"') {
    const std::size_t end = reply.find('"', at + 1);
    names.push_back(reply.substr(at + 1, end - at - 1));
    at = end + 2;
  }
  return names;
}

TEST(SystemFontsRequest, ListsTheFamiliesOfTheSystemAndTheUser) {
  const std::string home = make_temp_dir();
  fs::create_directories(home + "/.fonts");
  fs::create_directories(home + "/.local/share/fonts");
  // Two faces of one family in ~/.fonts (read first), the same name in
  // capitals in ~/.local/share/fonts.
  write_file(home + "/.fonts/r.ttf", renamed(staged_font("Caladea-Regular.ttf"), "Caladea", "Kvxtest"));
  write_file(home + "/.fonts/b.ttf", renamed(staged_font("Caladea-Bold.ttf"), "Caladea", "Kvxtest"));
  write_file(home + "/.local/share/fonts/u.ttf", renamed(staged_font("Caladea-Regular.ttf"), "Caladea", "KVXTEST"));

  std::vector<std::string> names;
  {
    // Both variables are set before the engine is constructed. Leaving the block destroys the
    // engine first and then the two guards, all before the home folder is removed.
    ScopedEnv home_env("HOME", home);
    ScopedEnv data_env("XDG_DATA_HOME", std::nullopt);
    EngineProcess engine;
    names = names_of(engine.request("\"SystemFonts\""));
    // A second request answers from the same list.
    EXPECT_EQ(names_of(engine.request("\"SystemFonts\"")), names);
  }
  fs::remove_all(home);

  const auto found = std::find(names.begin(), names.end(), "Kvxtest");
  ASSERT_NE(found, names.end());
  EXPECT_EQ(std::count(names.begin(), names.end(), "Kvxtest"), 1);
  // Names that differ in case alone stay separate entries, side by side in scan order.
  ASSERT_NE(found + 1, names.end());
  EXPECT_EQ(*(found + 1), "KVXTEST");
  EXPECT_NE(std::find(names.begin(), names.end(), "DejaVu Sans"), names.end());  // from /usr/share/fonts
  for (std::size_t i = 1; i < names.size(); ++i) EXPECT_NE(names[i], names[i - 1]);
}

}  // namespace
}  // namespace kavro::test
