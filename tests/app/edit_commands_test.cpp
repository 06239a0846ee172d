// apply_edits, undo_pages and redo_pages through the command layer: the edit step's
// reply, its working copy and undo entries within their limits, and undo back
// to the document's own file. The real engine where its own changes do (an
// annotation, the title); the scripted engine where a reply must misbehave.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/client/temp_root.h"
#include "app/state/undo.h"
#include "editing_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using test::code_of;
using test::EngineDriver;

class EditCommands : public testing::Test {
 protected:
  fs::path folder = test::temp_folder();
  fs::path file = test::write_at(folder / "lettre.pdf", test::simple_pdf({test::PageSpec{}}));
  // Snapshot files of earlier tests' states may still lie in the shared root.
  std::vector<std::string> earlier_snapshots = test::names_matching(*session_temp_root(), "undo-.*");
  std::vector<std::string> new_snapshots() {
    std::vector<std::string> fresh;
    for (auto& name : test::names_matching(*session_temp_root(), "undo-.*")) {
      if (std::find(earlier_snapshots.begin(), earlier_snapshots.end(), name) == earlier_snapshots.end()) {
        fresh.push_back(name);
      }
    }
    return fresh;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

TEST_F(EditCommands, FirstEditWritesTheAnnotationAndKeepsTheOwnFile) {
  EngineDriver app;
  ASSERT_TRUE(test::is_json(app.open(file)));
  const std::string original = test::read_at(file);

  const auto reply = app.run("apply_edits", R"({"docId":1,"add":[{"k":"hl","page":0,"x":100,"y":50,"w":200,"h":30,)"
                                            R"("color":"#ff0000","id":"a1"}],"remove":[],"fields":[],"texts":[]})");
  EXPECT_EQ(reply.body, R"({"id":1,"pages":[{"w":612,"h":792}],"name":"lettre.pdf","undo":true,)"
                        R"("modified":true,"locked":false})");
  const auto copy = test::working_copy_of(app.state(), 1);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->parent_path(), *session_temp_root());
  EXPECT_TRUE(test::qpdf_check(*copy));
  EXPECT_EQ(test::read_at(file), original);
  const auto undo = test::undo_list_of(app.state(), 1);
  ASSERT_EQ(undo.size(), 1u);
  EXPECT_TRUE(undo[0].own_file);
  EXPECT_EQ(undo[0].size, 0u);
  // The engine's output is gone from its private directory.
  EXPECT_TRUE(test::names_matching(test::private_dir_of(app.state(), 1), "doc-.*").empty());
  EXPECT_TRUE(app.journal().empty());

  // The reopened working copy lists the highlight with the item it was made from.
  const auto listed = app.run("list_annots", R"({"docId":1})").body;
  EXPECT_NE(listed.find(R"("sub":"Highlight")"), std::string::npos) << listed;
  EXPECT_NE(listed.find(R"(\"color\":\"#ff0000\",\"h\":30,\"k\":\"hl\",\"page\":0,\"w\":200,\"x\":100,\"y\":50)"),
            std::string::npos)
      << listed;
}

TEST_F(EditCommands, DoneWithoutAnOutputChangesNothingAndAddsNoUndo) {
  EngineDriver app(test::fake_engine_path(), "opened=1;done;opened=1;copy,done;opened=1;done;opened=1");
  ASSERT_TRUE(test::is_json(app.open(file)));

  EXPECT_EQ(app.run("apply_edits", test::no_edits(1)).body,
            R"({"id":1,"pages":[{"w":612,"h":792}],"name":"lettre.pdf","modified":false,"locked":false})");
  EXPECT_FALSE(test::working_copy_of(app.state(), 1).has_value());
  EXPECT_TRUE(test::undo_list_of(app.state(), 1).empty());

  ASSERT_TRUE(test::is_json(app.run("apply_edits", test::no_edits(1))));
  const auto copy = test::working_copy_of(app.state(), 1);
  ASSERT_TRUE(copy.has_value());
  const auto before = test::read_at(*copy);
  const auto reply = app.run("apply_edits", test::no_edits(1));
  EXPECT_NE(reply.body.find(R"("undo":true,"modified":true)"), std::string::npos) << reply.body;
  EXPECT_EQ(test::working_copy_of(app.state(), 1), copy);
  EXPECT_EQ(test::read_at(*copy), before);
  // Only the change that happened can be undone, and the copy of this step is gone.
  EXPECT_EQ(test::undo_list_of(app.state(), 1).size(), 1u);
  EXPECT_TRUE(new_snapshots().empty());
}

TEST_F(EditCommands, TenUndoStatesPerDocumentTheOldestEvicted) {
  EngineDriver app;
  ASSERT_TRUE(test::is_json(app.open(file)));
  for (int i = 1; i <= 11; ++i) {
    const auto reply = app.run("set_doc_props", test::title_args(1, "T" + std::to_string(i)));
    ASSERT_TRUE(test::is_json(reply)) << reply.body;
  }
  auto undo = test::undo_list_of(app.state(), 1);
  ASSERT_EQ(undo.size(), 10u);
  EXPECT_FALSE(undo.front().own_file);  // the own file's entry went first
  EXPECT_EQ(test::title_of(undo.front().path), "T1");
  const fs::path oldest = undo.front().path;

  ASSERT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "T12"))));
  undo = test::undo_list_of(app.state(), 1);
  ASSERT_EQ(undo.size(), 10u);
  EXPECT_FALSE(fs::exists(oldest));
  EXPECT_EQ(test::title_of(undo.front().path), "T2");
  EXPECT_EQ(test::title_of(undo.back().path), "T11");
  for (std::size_t i = 1; i < undo.size(); ++i) EXPECT_GT(undo[i].sequence, undo[i - 1].sequence);

  // Ten undos walk back to the state after the second change, which stays
  // modified: the own file's state is out of reach.
  const auto copy = *test::working_copy_of(app.state(), 1);
  std::string last;
  for (int i = 11; i >= 2; --i) {
    last = app.run("undo_pages", R"({"docId":1})").body;
    EXPECT_EQ(test::title_of(copy), "T" + std::to_string(i));
  }
  EXPECT_EQ(last,
            R"({"id":1,"pages":[{"w":612,"h":792}],"name":"lettre.pdf","redo":true,"modified":true,"locked":false})");
  EXPECT_EQ(code_of(app.run("undo_pages", R"({"docId":1})")), "no_such_doc");
  // The ten states undone are kept for redo, until a new change drops them.
  EXPECT_EQ(new_snapshots().size(), 10u);
  ASSERT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "T13"))));
  EXPECT_EQ(new_snapshots().size(), 1u);
}

// Each undone state comes back by redo, in order, up to the newest; a new
// change, or an undo that takes back a step of the front end's own, leaves
// nothing to redo.
TEST_F(EditCommands, RedoWalksForwardUntilANewChange) {
  EngineDriver app;
  ASSERT_TRUE(test::is_json(app.open(file)));
  EXPECT_EQ(code_of(app.run("redo_pages", R"({"docId":1})")), "no_such_doc");
  ASSERT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Premier"))));
  ASSERT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Second"))));
  const auto summary = [](const char* flags, bool modified) {
    return std::string(R"({"id":1,"pages":[{"w":612,"h":792}],"name":"lettre.pdf",)") + flags + R"("modified":)" +
           (modified ? "true" : "false") + R"(,"locked":false})";
  };
  const auto title = [&] {
    const auto copy = test::working_copy_of(app.state(), 1);
    return copy ? test::title_of(*copy) : "(own file)";
  };
  struct Step {
    const char* command;
    std::string body;
    std::string title;
  };
  const std::vector<Step> steps = {
      {"undo_pages", summary(R"("undo":true,"redo":true,)", true), "Premier"},
      {"undo_pages", summary(R"("redo":true,)", false), "(own file)"},
      {"redo_pages", summary(R"("undo":true,"redo":true,)", true), "Premier"},
      {"redo_pages", summary(R"("undo":true,)", true), "Second"},
      {"undo_pages", summary(R"("undo":true,"redo":true,)", true), "Premier"},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(app.run(step.command, R"({"docId":1})").body, step.body) << step.command << " " << step.title;
    EXPECT_EQ(title(), step.title);
  }
  EXPECT_EQ(test::title_of(file), "");

  const auto changed = app.run("set_doc_props", test::title_args(1, "Third"));
  EXPECT_EQ(changed.body.find(R"("redo")"), std::string::npos) << changed.body;
  EXPECT_EQ(code_of(app.run("redo_pages", R"({"docId":1})")), "no_such_doc");
  EXPECT_EQ(app.run("undo_pages", R"({"docId":1,"redo":false})").body, summary(R"("undo":true,)", true));
  EXPECT_EQ(title(), "Premier");
  EXPECT_EQ(code_of(app.run("redo_pages", R"({"docId":1})")), "no_such_doc");
  // Closing drops every kept state.
  ASSERT_TRUE(test::is_json(app.run("undo_pages", R"({"docId":1})")));
  ASSERT_TRUE(test::is_json(app.run("close_pdf", R"({"docId":1})")));
  EXPECT_TRUE(new_snapshots().empty());
}

TEST_F(EditCommands, UndoReturnsToTheOwnFile) {
  EngineDriver app;
  ASSERT_TRUE(test::is_json(app.open(file)));
  EXPECT_EQ(code_of(app.run("undo_pages", R"({"docId":1})")), "no_such_doc");  // never edited

  ASSERT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Premier"))));
  ASSERT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Second"))));
  const auto copy = *test::working_copy_of(app.state(), 1);
  const fs::path snapshot = test::undo_list_of(app.state(), 1).back().path;

  EXPECT_EQ(
      app.run("undo_pages", R"({"docId":1})").body,
      R"({"id":1,"pages":[{"w":612,"h":792}],"name":"lettre.pdf","undo":true,"redo":true,"modified":true,"locked":false})");
  EXPECT_EQ(test::title_of(copy), "Premier");
  EXPECT_FALSE(fs::exists(snapshot));

  EXPECT_EQ(app.run("undo_pages", R"({"docId":1})").body,
            R"({"id":1,"pages":[{"w":612,"h":792}],"name":"lettre.pdf","redo":true,"modified":false,"locked":false})");
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(test::working_copy_of(app.state(), 1).has_value());
  EXPECT_TRUE(test::undo_list_of(app.state(), 1).empty());
  // The engine holds the own file again and takes the next change.
  ASSERT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Encore"))));
  EXPECT_EQ(test::title_of(*test::working_copy_of(app.state(), 1)), "Encore");
  EXPECT_EQ(test::title_of(file), "");
  EXPECT_EQ(code_of(app.run("undo_pages", R"({"docId":9})")), "no_such_doc");
}

TEST_F(EditCommands, UndoWhoseSnapshotVanishedFailsAgainAndKeepsEveryEdit) {
  EngineDriver app;
  ASSERT_TRUE(test::is_json(app.open(file)));
  ASSERT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Premier"))));
  ASSERT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Second"))));
  const auto before = test::undo_list_of(app.state(), 1);
  ASSERT_EQ(before.size(), 2u);
  fs::remove(before.back().path);

  // Every attempt fails the same way; neither the working copy nor the
  // history moves, so the first edit is never undone behind the user's back.
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(code_of(app.run("undo_pages", R"({"docId":1})")), "io") << attempt;
    EXPECT_EQ(test::undo_list_of(app.state(), 1), before);
    EXPECT_EQ(test::title_of(*test::working_copy_of(app.state(), 1)), "Second");
  }
  // The engine still holds the document and takes the next change.
  ASSERT_TRUE(test::is_json(app.run("set_doc_props", test::title_args(1, "Third"))));
  EXPECT_EQ(test::title_of(*test::working_copy_of(app.state(), 1)), "Third");
  EXPECT_EQ(test::undo_list_of(app.state(), 1).size(), 3u);
}

TEST_F(EditCommands, SnapshotsUpTo300MiBOfWorkingCopy) {
  // Open; a change that writes the working copy; then two that write nothing.
  EngineDriver app(test::fake_engine_path(), "opened=1;copy,done;opened=1;done;opened=1;done;opened=1");
  ASSERT_TRUE(test::is_json(app.open(file)));
  ASSERT_TRUE(test::is_json(app.run("apply_edits", test::no_edits(1))));
  const auto copy = *test::working_copy_of(app.state(), 1);

  // Exactly 300 MiB is copied (sparse, so cheap to make): the list survives.
  fs::resize_file(copy, 314'572'800);
  auto reply = app.run("apply_edits", test::no_edits(1));
  EXPECT_NE(reply.body.find(R"("undo":true)"), std::string::npos) << reply.body;
  EXPECT_EQ(test::undo_list_of(app.state(), 1).size(), 1u);

  // One byte more: no copy, the whole list goes, the change still runs.
  fs::resize_file(copy, 314'572'801);
  reply = app.run("apply_edits", test::no_edits(1));
  ASSERT_TRUE(test::is_json(reply)) << reply.body;
  EXPECT_EQ(reply.body.find(R"("undo")"), std::string::npos) << reply.body;
  EXPECT_TRUE(test::undo_list_of(app.state(), 1).empty());
  EXPECT_TRUE(new_snapshots().empty());
}

TEST_F(EditCommands, LimitsAndRefusalsBeforeTheEngine) {
  EngineDriver app(test::fake_engine_path(), "opened=1;json={\"Err\":\"corrupted\"};opened=1");
  ASSERT_TRUE(test::is_json(app.open(file)));
  std::string many = "[";
  for (int i = 0; i < 5001; ++i) many += std::string(i == 0 ? "" : ",") + "[1,0]";
  many += "]";
  // Too many edits, even for a document that is not open.
  for (const char* doc : {"1", "7"}) {
    const auto reply = app.run("apply_edits", std::string(R"({"docId":)") + doc + R"(,"add":[],"remove":)" + many +
                                                  R"(,"fields":[],"texts":[]})");
    EXPECT_EQ(code_of(reply), "too_large") << reply.body;
  }
  EXPECT_EQ(code_of(app.run("apply_edits", test::no_edits(7))), "no_such_doc");
  // The engine's refusal: nothing changes, the document stays open.
  EXPECT_EQ(code_of(app.run("apply_edits", test::no_edits(1))), "corrupted");
  EXPECT_FALSE(test::working_copy_of(app.state(), 1).has_value());
  EXPECT_TRUE(test::undo_list_of(app.state(), 1).empty());
  EXPECT_TRUE(test::is_open(app.state(), 1));
  const auto journal = app.journal();
  ASSERT_EQ(journal.size(), 4u);
  EXPECT_TRUE(journal[0].ends_with("] too_large"));
  EXPECT_TRUE(journal[3].ends_with("] corrupted"));
  // A missing list is the argument layer's refusal, not journaled.
  EXPECT_EQ(app.run("apply_edits", R"({"docId":1,"add":[],"remove":[],"fields":[]})").body,
            R"("command apply_edits missing required key texts")");
  EXPECT_EQ(app.journal().size(), 4u);
}

}  // namespace
}  // namespace kavro::app
