// The undo table: its per-document and total limits, who owns the files,
// and the snapshot an edit step takes of a working copy.
#include "app/state/undo.h"

#include <gtest/gtest.h>

#include <regex>

#include "app/state/documents.h"
#include "state_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kMiB = 1024 * 1024;

// Every test starts with an empty AppState and a folder of its own. The files in it are real but
// tiny, so the byte limits are reached through the declared sizes alone.
class UndoTable : public testing::Test {
 protected:
  // A push for a document that is not registered deletes its snapshot, so the tests open their
  // documents first. The engine is an empty process object, as the table does not need one.
  void open(std::uint64_t doc) {
    auto admission = state.admit_document("/d/" + std::to_string(doc) + ".pdf");
    ASSERT_TRUE(admission.has_value());
    ASSERT_TRUE(
        state.register_document(std::move(*admission), doc, std::make_shared<Locked<EngineProcess>>(std::in_place))
            .has_value());
  }
  // A snapshot whose file exists; `size` is what the table counts.
  UndoSnapshot snapshot(std::uint64_t size, std::uint64_t sequence) {
    // The file is named after the sequence: two snapshots with the same sequence would share one
    // file, and deleting one would take the other's away.
    const auto path = test::write_at(folder / ("undo-" + std::to_string(sequence) + ".pdf"), "%PDF");
    return UndoSnapshot{path, size, sequence, false};
  }
  // Returns a copy made under the lock, which is released before the next push needs it. A
  // document without an entry reads as an empty list.
  std::vector<UndoSnapshot> list(std::uint64_t doc, bool redo = false) {
    auto table = (redo ? state.redo : state.undo).lock();
    const auto it = (*table)->find(doc);
    return it == (*table)->end() ? std::vector<UndoSnapshot>{} : it->second;
  }

  AppState state;
  fs::path folder = test::temp_folder();
};

TEST_F(UndoTable, KeepsTenPerDocumentDeletingTheOldestFile) {
  open(1);
  // Stands for the document's own file: no path and no bytes, yet it takes one of the ten places,
  // so the tenth push below drives it out.
  push_undo_snapshot(state, 1, UndoSnapshot{{}, 0, 0, true});
  std::vector<UndoSnapshot> pushed;
  for (std::uint64_t s = 1; s <= 10; ++s) {
    pushed.push_back(snapshot(1, s));
    push_undo_snapshot(state, 1, pushed.back());
  }
  auto entries = list(1);
  ASSERT_EQ(entries.size(), 10u);
  EXPECT_EQ(entries.front().sequence, 1u);  // the own-file entry went, with no file
  push_undo_snapshot(state, 1, snapshot(1, 11));
  entries = list(1);
  ASSERT_EQ(entries.size(), 10u);
  EXPECT_EQ(entries.front().sequence, 2u);
  EXPECT_FALSE(fs::exists(pushed[0].path));
  EXPECT_TRUE(fs::exists(pushed[1].path));
  EXPECT_TRUE(has_undo(state, 1));
  EXPECT_FALSE(has_undo(state, 2));
}

TEST_F(UndoTable, TotalLimitEvictsTheOldestStatesOfAllDocuments) {
  open(1);
  open(2);
  push_undo_snapshot(state, 1, UndoSnapshot{{}, 0, 0, true});
  std::vector<UndoSnapshot> a;
  for (std::uint64_t s = 1; s <= 5; ++s) {
    a.push_back(snapshot(200 * kMiB, s));
    push_undo_snapshot(state, 1, a.back());
  }
  // The 5 x 200 = 1,000 MiB and the entry without bytes are all within the total limit.
  ASSERT_EQ(list(1).size(), 6u);
  const auto b = snapshot(200 * kMiB, 6);
  // This makes 1,200 MiB. The oldest entries go first, whichever document they belong to: sequence
  // 0 frees nothing, then sequence 1 brings the total back to 1,000 MiB, leaving 2 to 5.
  push_undo_snapshot(state, 2, b);
  const auto left = list(1);
  ASSERT_EQ(left.size(), 4u);
  EXPECT_EQ(left.front().sequence, 2u);
  EXPECT_FALSE(fs::exists(a[0].path));
  EXPECT_EQ(list(2), std::vector<UndoSnapshot>{b});
  EXPECT_TRUE(fs::exists(b.path));
}

TEST_F(UndoTable, RedoStatesCountInTheTotalBytes) {
  open(1);
  open(2);
  const auto a1 = snapshot(300 * kMiB, 1);
  const auto a2 = snapshot(300 * kMiB, 2);
  push_undo_snapshot(state, 1, a1);
  push_undo_snapshot(state, 1, a2);
  // Document 2 undid three steps; 1,200 MiB in all after the second.
  const auto r3 = snapshot(300 * kMiB, 3);
  const auto r4 = snapshot(300 * kMiB, 4);
  const auto r5 = snapshot(300 * kMiB, 5);
  // 600 MiB of undo plus this makes 900 and nothing goes; the next one makes 1,200 and drives out
  // a1.
  push_redo_snapshot(state, 2, r3);
  push_redo_snapshot(state, 2, r4);
  EXPECT_EQ(list(1), std::vector<UndoSnapshot>{a2});
  EXPECT_FALSE(fs::exists(a1.path));
  // Again 1,200 MiB, so a2 goes, being older than the three redo states.
  push_redo_snapshot(state, 2, r5);
  EXPECT_TRUE(list(1).empty());
  EXPECT_EQ(list(2, true), (std::vector<UndoSnapshot>{r3, r4, r5}));
  // Now the oldest state is a redo state: the one furthest from its document's.
  const auto a6 = snapshot(300 * kMiB, 6);
  push_undo_snapshot(state, 1, a6);
  EXPECT_EQ(list(2, true), (std::vector<UndoSnapshot>{r4, r5}));
  EXPECT_FALSE(fs::exists(r3.path));
  EXPECT_EQ(list(1), std::vector<UndoSnapshot>{a6});
  for (const auto& kept : {r4, r5, a6}) EXPECT_TRUE(fs::exists(kept.path));
  EXPECT_TRUE(has_redo(state, 2));

  // Small states: the count per document still holds for redo.
  for (std::uint64_t s = 7; s <= 18; ++s) push_redo_snapshot(state, 1, snapshot(1, s));
  // Twelve were pushed, 7 to 18, so 7 and 8 went. Their few bytes leave the total near 900 MiB, so
  // only the count is at work here.
  EXPECT_EQ(list(1, true).size(), 10u);
  EXPECT_EQ(list(1, true).front().sequence, 9u);
}

TEST_F(UndoTable, EqualSequencesEvictTheSmallerDocumentFirst) {
  open(1);
  open(2);
  push_undo_snapshot(state, 2, snapshot(600 * kMiB, 7));
  // Has a name of its own, because snapshot() would give sequence 7 the same file as above.
  const auto other = UndoSnapshot{test::write_at(folder / "other.pdf", ""), 600 * kMiB, 7, false};
  push_undo_snapshot(state, 1, other);
  // The tie is settled by document number and not by order of arrival, so a push can evict the
  // very state it has just added.
  EXPECT_TRUE(list(1).empty());
  EXPECT_EQ(list(2).size(), 1u);
  EXPECT_FALSE(fs::exists(other.path));
}

TEST_F(UndoTable, SnapshotOfAClosedDocumentIsDeletedAtOnce) {
  const auto orphan = snapshot(10, 1);
  push_undo_snapshot(state, 9, orphan);
  EXPECT_FALSE(fs::exists(orphan.path));
  EXPECT_FALSE(has_undo(state, 9));
}

TEST_F(UndoTable, DroppingAndTakingBackEntries) {
  open(1);
  const auto first = snapshot(5, 1);
  const auto second = snapshot(5, 2);
  push_undo_snapshot(state, 1, first);
  push_undo_snapshot(state, 1, second);
  // The newest comes back first, and its file now belongs to the caller; dropping the rest no
  // longer touches it.
  EXPECT_EQ(pop_undo_snapshot(state, 1), second);
  EXPECT_TRUE(fs::exists(second.path));  // the caller uses it
  drop_undo_snapshots(state, 1);
  EXPECT_FALSE(fs::exists(first.path));
  EXPECT_FALSE(has_undo(state, 1));
  EXPECT_EQ(pop_undo_snapshot(state, 1), std::nullopt);
}

TEST_F(UndoTable, WorkingCopySnapshots) {
  open(3);
  // No working copy yet: the document's own file, nothing copied.
  EXPECT_EQ(take_undo_snapshot(state, 3, std::nullopt, 4, folder), (UndoSnapshot{{}, 0, 4, true}));

  // A root apart from the working copies, so that counting its names further down counts snapshots
  // only.
  const auto root = test::temp_folder();
  const auto copy = test::write_at(folder / "doc-1.pdf", "%PDF-1.7 copie");
  const auto taken = take_undo_snapshot(state, 3, copy, 5, root);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->size, 14u);
  EXPECT_EQ(taken->sequence, 5u);
  EXPECT_FALSE(taken->own_file);
  EXPECT_EQ(taken->path.parent_path(), root);
  // The name carries the document number and 16 hexadecimal digits.
  EXPECT_TRUE(std::regex_match(taken->path.filename().string(), std::regex("undo-3-[0-9a-f]{16}\\.pdf")));
  EXPECT_EQ(test::read_at(taken->path), "%PDF-1.7 copie");

  // Above 300 MiB (sparse, so nothing is written): no snapshot, the list goes.
  const auto held = snapshot(1, 1);
  push_undo_snapshot(state, 3, held);
  const auto big = folder / "doc-big.pdf";
  test::write_at(big, "");
  // 300 x 1,048,576 = 314,572,800, so this is one byte too many.
  fs::resize_file(big, 314'572'801);
  EXPECT_EQ(take_undo_snapshot(state, 3, big, 6, root), std::nullopt);
  // The older states go too: going back to one of them would also undo the edit that has no
  // snapshot.
  EXPECT_FALSE(has_undo(state, 3));
  EXPECT_FALSE(fs::exists(held.path));
  // Only the first snapshot is there: the refused one left no partial file.
  EXPECT_EQ(test::names_in(root).size(), 1u);

  // No temporary root, or an unreadable working copy: likewise.
  push_undo_snapshot(state, 3, snapshot(1, 7));
  EXPECT_EQ(take_undo_snapshot(state, 3, copy, 8, std::unexpected(ipc::EngineError::of(ipc::ErrorCode::io))),
            std::nullopt);
  EXPECT_FALSE(has_undo(state, 3));
  EXPECT_EQ(take_undo_snapshot(state, 3, folder / "absent.pdf", 9, root), std::nullopt);
}

}  // namespace
}  // namespace kavro::app
