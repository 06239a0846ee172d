// The edit step against the real doc-engine: the working copy, undo entries,
// the reopen after every change, failures and a dead engine.
#include "app/state/edit_step.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "app/client/engine_request.h"
#include "app/client/temp_root.h"
#include "app/state/documents.h"
#include "app/state/undo.h"
#include "pdf_builder.h"
#include "state_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using ipc::EngineError;
using ipc::ErrorCode;

// Returns an empty string both when the command cannot be started and when no title is found, so
// an empty result means little without a non-empty one beside it. The path is wrapped in single
// quotes for the shell and must not contain one.
std::string pdf_title(const fs::path& file) {
  const std::string command = "pdfinfo '" + file.string() + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  // The match holds iterators into `out`, which must therefore stay alive and unchanged until the
  // title is copied out below.
  const std::smatch match = [&] {
    std::smatch m;
    std::regex_search(out, m, std::regex("Title:\\s*(.*)\n"));
    return m;
  }();
  return match.empty() ? std::string() : match[1].str();
}

// `out` is the path the engine is told to write to; the edit step supplies it, and a test may
// replace it to provoke a refusal.
ipc::Req set_title(const std::string& title, const std::string& out) {
  return ipc::req::SetInfo{title, "", "", "", out};
}

// Gives each test a fresh state holding one two-page document, registered as number 1 and served
// by a real engine process.
class EditStep : public testing::Test {
 protected:
  void SetUp() override {
    file = test::write_at(test::temp_folder() / "lettre.pdf",
                          test::simple_pdf({test::PageSpec{}, test::PageSpec{300, 400, 0, "", ""}}));
    // The engine has to have the file open before it is registered, because the edit steps start
    // from an open document. A failed ASSERT here keeps the test body from running.
    auto engine = spawn_engine(test::engine_path(), test::pdfium_dir());
    ASSERT_TRUE(engine.has_value());
    engine->path = file;
    auto opened = engine_request(*engine, ipc::req::Open{file.string(), std::nullopt}, 30);
    ASSERT_TRUE(opened.has_value());
    // The admission is obtained first and then moved into the registration, which also takes over
    // the engine.
    auto admission = state.admit_document(file);
    ASSERT_TRUE(admission.has_value());
    ASSERT_TRUE(state
                    .register_document(std::move(*admission), 1,
                                       std::make_shared<Locked<EngineProcess>>(std::in_place, std::move(*engine)))
                    .has_value());
  }

  // Empty in two cases: the document is unknown, or it has not been edited yet.
  std::optional<fs::path> working_copy() {
    auto handle = find_document(state, 1);
    if (!handle) return std::nullopt;
    return (**(*handle)->lock()).working_copy;
  }
  // Returns a copy, so the lock is not held while a test examines the list. Indexing the map
  // creates an empty list if document 1 has none.
  std::vector<UndoSnapshot> undo_list() { return (**state.undo.lock())[1]; }

  AppState state;
  fs::path file;
};

// The first edit leaves an undo entry that points to the document's own file. The second rewrites
// the same working copy, so the earlier content must first be kept in a snapshot file.
TEST_F(EditStep, FirstEditMakesTheWorkingCopyAndLaterOnesSnapshotIt) {
  const auto first = run_edit_step(
      state, 1, [](const std::string& out) { return set_title("Premier", out); }, 30);
  ASSERT_TRUE(first.has_value()) << ipc::wire_code(first.error().code) << " " << first.error().detail;
  EXPECT_EQ(first->id, 1u);
  EXPECT_EQ(first->pages, (PageSizes{{612, 792}, {300, 400}}));
  EXPECT_EQ(first->name, "lettre.pdf");
  EXPECT_TRUE(first->modified);
  EXPECT_TRUE(first->undo);
  std::string json;
  write_doc_summary(json, *first);
  EXPECT_EQ(json, R"({"id":1,"pages":[{"w":612,"h":792},{"w":300,"h":400}],"name":"lettre.pdf","undo":true,)"
                  R"("modified":true,"locked":false})");

  const auto copy = working_copy();
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->parent_path(), *session_temp_root());
  EXPECT_TRUE(std::regex_match(copy->filename().string(), std::regex("doc-[0-9a-f]{16}\\.pdf")));
  EXPECT_EQ(pdf_title(*copy), "Premier");
  EXPECT_EQ(pdf_title(file), "");  // the document's own file is never written
  ASSERT_EQ(undo_list().size(), 1u);
  EXPECT_TRUE(undo_list()[0].own_file);

  const auto second = run_edit_step(
      state, 1, [](const std::string& out) { return set_title("Second", out); }, 30);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(working_copy(), copy);
  EXPECT_EQ(pdf_title(*copy), "Second");
  const auto entries = undo_list();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_FALSE(entries[1].own_file);
  EXPECT_GT(entries[1].sequence, entries[0].sequence);
  EXPECT_TRUE(std::regex_match(entries[1].path.filename().string(), std::regex("undo-1-[0-9a-f]{16}\\.pdf")));
  // The snapshot holds the state before the second change, hence the first title.
  EXPECT_EQ(pdf_title(entries[1].path), "Premier");
  EXPECT_EQ(entries[1].size, fs::file_size(entries[1].path));
  // Successful steps write nothing to the journal; the tests below count on this when they check
  // its size.
  EXPECT_TRUE((*state.journal.lock())->empty());
}

TEST_F(EditStep, RefusedChangeKeepsTheStateAndIsJournaled) {
  ASSERT_TRUE(run_edit_step(
      state, 1, [](const std::string& out) { return set_title("Premier", out); }, 30));
  const auto copy = working_copy();
  // The engine may write only in its private directory.
  const auto refused = run_edit_step(
      state, 1, [](const std::string&) { return set_title("Non", "/proc/interdit.pdf"); }, 30);
  ASSERT_FALSE(refused.has_value());
  // The refusal must arrive as an ordinary error from a living engine, since a crash would make
  // the step forget the document.
  EXPECT_NE(refused.error().code, ErrorCode::worker_crashed);
  EXPECT_EQ(working_copy(), copy);
  EXPECT_EQ(pdf_title(*copy), "Premier");
  EXPECT_EQ(undo_list().size(), 1u);  // the snapshot of this step was dropped
  // Only the refused step is journaled; the successful one before it added no line.
  ASSERT_EQ((*state.journal.lock())->size(), 1u);
  // The document is open again in its engine and takes the next change.
  EXPECT_TRUE(run_edit_step(
      state, 1, [](const std::string& out) { return set_title("Encore", out); }, 30));
  EXPECT_EQ(pdf_title(*copy), "Encore");
}

TEST_F(EditStep, DeadEngineForgetsTheDocument) {
  {
    // The block ends both the handle and the engine lock before the edit step needs that engine.
    auto handle = find_document(state, 1);
    ASSERT_TRUE(handle.has_value());
    auto engine = (*handle)->lock();
    (**(**engine).child->lock())->kill();
  }
  // The first step after the kill discovers the dead engine, reports the crash and removes the
  // document with its undo list. The second therefore finds no document and fails with a different
  // code.
  const auto result = run_edit_step(
      state, 1, [](const std::string& out) { return set_title("X", out); }, 30);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, ErrorCode::worker_crashed);
  EXPECT_EQ(find_document(state, 1).error(), EngineError::of(ErrorCode::no_such_doc));
  EXPECT_FALSE(has_undo(state, 1));
  EXPECT_EQ(run_edit_step(
                state, 1, [](const std::string& out) { return set_title("X", out); }, 30)
                .error(),
            EngineError::of(ErrorCode::no_such_doc));
  // Copies the journal under its lock. Both failures are there in order, and only the end of each
  // line is compared.
  const auto journal = **state.journal.lock();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_TRUE(journal[0].ends_with("] worker_crashed"));
  EXPECT_TRUE(journal[1].ends_with("] no_such_doc"));
}

}  // namespace
}  // namespace kavro::app
