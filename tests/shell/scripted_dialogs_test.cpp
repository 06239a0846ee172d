// The window suites' dialog answers: one dialog a line, tab-separated paths,
// an empty line or the end cancelling.
#include "app/shell/scripted_dialogs.h"

#include <gtest/gtest.h>

namespace kavro::app::shell {
namespace {

namespace fs = std::filesystem;

class NoWindow final : public Desktop {
 public:
  std::optional<DialogChoice> save_dialog(std::string_view, const FileFilter&,
                                          const std::optional<fs::path>&) override {
    return DialogChoice{fs::path("/shown")};
  }
  std::optional<DialogChoice> open_dialog(const FileFilter&) override { return DialogChoice{fs::path("/shown")}; }
  std::vector<DialogChoice> open_files_dialog(const FileFilter&) override { return {}; }
  std::optional<DialogChoice> folder_dialog() override { return DialogChoice{fs::path("/shown")}; }
  void emit(std::string_view, std::string) override {}
  void focus_main_window() override {}
  void set_title(std::string) override {}
  std::expected<void, std::string> print_main_view() override { return {}; }
};

TEST(ScriptedDialogs, AnswerEachDialogInTurnThenCancel) {
  const auto answers = read_dialog_answers("/tmp/a.pdf\t/tmp/b c.pdf\n\n/out/fusion.pdf\n/x.pdf\t/y.pdf\n/out/*\n");
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0], (std::vector<fs::path>{"/tmp/a.pdf", "/tmp/b c.pdf"}));
  EXPECT_TRUE(answers[1].empty());

  NoWindow window;
  ScriptedDialogs dialogs(window, answers);
  const FileFilter pdf{"PDF", {"pdf"}};
  EXPECT_EQ(dialogs.open_dialog(pdf)->local, fs::path("/tmp/a.pdf"));  // the first of several
  EXPECT_FALSE(dialogs.folder_dialog().has_value());                   // an empty line cancels
  EXPECT_EQ(dialogs.save_dialog("x.pdf", pdf, std::nullopt)->local, fs::path("/out/fusion.pdf"));
  const auto several = dialogs.open_files_dialog(pdf);  // every path, in the line's order
  ASSERT_EQ(several.size(), 2u);
  EXPECT_EQ(several[1].local, fs::path("/y.pdf"));
  // "*": the name the dialog proposed
  EXPECT_EQ(dialogs.save_dialog("Auszug.pdf", pdf, std::nullopt)->local, fs::path("/out/Auszug.pdf"));
  EXPECT_TRUE(dialogs.open_files_dialog(pdf).empty());
  EXPECT_FALSE(dialogs.open_dialog(pdf).has_value());  // none left: cancelled, never shown
}

}  // namespace
}  // namespace kavro::app::shell
