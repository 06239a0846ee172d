// The application state's admission of documents and images, and its
// set-once cells.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/documents.h"
#include "app/state/limits.h"
#include "app/state/undo.h"

namespace kavro::app {
namespace {

using ipc::EngineError;
using ipc::ErrorCode;

DocHandle engine_handle() { return std::make_shared<Locked<EngineProcess>>(std::in_place); }

TEST(DocumentAdmission, AlreadyOpenUnderAnotherFormOfThePath) {
  AppState state;
  auto admission = state.admit_document("/docs/a.pdf");
  ASSERT_TRUE(admission.has_value());
  ASSERT_TRUE(state.register_document(std::move(*admission), 1, engine_handle()).has_value());
  for (const char* form : {"/docs/a.pdf", "/docs//a.pdf", "/docs/./a.pdf"}) {
    const auto again = state.admit_document(form);
    ASSERT_FALSE(again.has_value()) << form;
    EXPECT_EQ(again.error(), EngineError::already_open(1)) << form;
  }
  EXPECT_TRUE(state.admit_document("/docs/b.pdf").has_value());
}

TEST(DocumentAdmission, SixteenDocumentsCountingThoseBeingOpened) {
  AppState state;
  std::vector<DocumentAdmission> opening;
  for (std::uint64_t i = 1; i <= 10; ++i) {
    auto admission = state.admit_document("/d/" + std::to_string(i) + ".pdf");
    ASSERT_TRUE(admission.has_value());
    ASSERT_TRUE(state.register_document(std::move(*admission), i, engine_handle()).has_value());
  }
  for (int i = 11; i <= 16; ++i) {
    auto admission = state.admit_document("/d/" + std::to_string(i) + ".pdf");
    ASSERT_TRUE(admission.has_value()) << i;
    opening.push_back(std::move(*admission));
  }
  const auto refused = state.admit_document("/d/17.pdf");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), EngineError::too_large(kLabelOpenDocuments));
  // An open that failed gives its place back; so does a closed document.
  opening.pop_back();
  auto admitted = state.admit_document("/d/17.pdf");
  ASSERT_TRUE(admitted.has_value());
  EXPECT_FALSE(state.admit_document("/d/18.pdf").has_value());
  forget_document(state, 3);
  EXPECT_TRUE(state.admit_document("/d/18.pdf").has_value());
}

TEST(DocumentAdmission, ConcurrentOpensOfOneFileYieldOneDocument) {
  AppState state;
  auto first = state.admit_document("/d/same.pdf");
  ASSERT_TRUE(first.has_value());
  auto second = std::async(std::launch::async, [&] { return state.admit_document("/d//same.pdf"); });
  // The second waits for the first open's outcome.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  ASSERT_TRUE(state.register_document(std::move(*first), 5, engine_handle()).has_value());
  const auto outcome = second.get();
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), EngineError::already_open(5));

  // When the first open fails instead, the second goes ahead.
  auto third = state.admit_document("/d/other.pdf");
  ASSERT_TRUE(third.has_value());
  auto fourth = std::async(std::launch::async, [&] { return state.admit_document("/d/other.pdf"); });
  { auto dropped = std::move(*third); }
  EXPECT_TRUE(fourth.get().has_value());
}

TEST(DocumentAdmission, ManyThreadsNeverPassTheLimit) {
  AppState state;
  std::atomic<std::uint64_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 32; ++t) {
    threads.emplace_back([&, t] {
      auto admission = state.admit_document("/d/t" + std::to_string(t) + ".pdf");
      if (!admission) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      (void)state.register_document(std::move(*admission), ++next, engine_handle());
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ((*state.docs.lock())->size(), kMaxOpenDocuments);
  EXPECT_EQ((*state.doc_paths.lock())->size(), kMaxOpenDocuments);
}

// A document being registered counts once: opens that come meanwhile still
// find the place that is left.
TEST(DocumentAdmission, ADocumentBeingRegisteredCountsOnce) {
  AppState state;
  for (std::uint64_t i = 1; i + 2 <= kMaxOpenDocuments; ++i) {
    auto admission = state.admit_document("/d/" + std::to_string(i) + ".pdf");
    ASSERT_TRUE(admission.has_value());
    ASSERT_TRUE(state.register_document(std::move(*admission), i, engine_handle()).has_value());
  }
  constexpr std::uint64_t kRegistered = 100;
  for (int round = 0; round < 200; ++round) {
    auto pending = state.admit_document("/d/pending.pdf");
    ASSERT_TRUE(pending.has_value());
    std::atomic<bool> registered{false};
    std::thread registering([&] {
      (void)state.register_document(std::move(*pending), kRegistered, engine_handle());
      registered = true;
    });
    int refused = 0;
    do {
      if (!state.admit_document("/d/last.pdf")) ++refused;
    } while (!registered);
    registering.join();
    ASSERT_EQ(refused, 0) << "round " << round;
    forget_document(state, kRegistered);
  }
}

TEST(ImageAdmission, FiftyImagesCountingThoseBeingCopied) {
  AppState state;
  std::vector<ImageAdmission> pending;
  for (std::uint64_t i = 1; i <= 49; ++i) {
    auto admission = state.admit_picked_image();
    ASSERT_TRUE(admission.has_value());
    ASSERT_TRUE(state.insert_picked_image(std::move(*admission), i, "/tmp/img").has_value());
  }
  auto last = state.admit_picked_image();
  ASSERT_TRUE(last.has_value());
  const auto refused = state.admit_picked_image();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), EngineError::too_large("images"));
  { auto dropped = std::move(*last); }
  auto again = state.admit_picked_image();
  ASSERT_TRUE(again.has_value());
  ASSERT_TRUE(state.insert_picked_image(std::move(*again), 50, "/tmp/img").has_value());
  EXPECT_FALSE(state.admit_picked_image().has_value());
  EXPECT_EQ((*state.picked_images.lock())->size(), 50u);
}

TEST(AppState, StartsEmptyAndSetOnceCellsKeepTheFirstValue) {
  AppState state;
  EXPECT_EQ(state.next_doc_id.load(), 0u);
  EXPECT_FALSE((*state.launch.lock())->ready);
  EXPECT_EQ(state.engine_exe.get(), nullptr);
  EXPECT_TRUE(state.engine_exe.set("/a/doc-engine"));
  EXPECT_FALSE(state.engine_exe.set("/b/doc-engine"));
  EXPECT_EQ(*state.engine_exe.get(), "/a/doc-engine");
}

TEST(ForgetDocument, RemovesEveryTraceAndEndsWithTheLastHolder) {
  AppState state;
  auto admission = state.admit_document("/d/a.pdf");
  ASSERT_TRUE(admission.has_value());
  ASSERT_TRUE(state.register_document(std::move(*admission), 4, engine_handle()).has_value());
  (**state.render_tickets.lock())[RenderKey{4, 0, 800}] = 9;
  (**state.render_tickets.lock())[RenderKey{5, 0, 800}] = 10;
  push_undo_snapshot(state, 4, UndoSnapshot{{}, 0, 0, true});
  auto held = find_document(state, 4);
  ASSERT_TRUE(held.has_value());

  forget_document(state, 4);
  EXPECT_EQ(find_document(state, 4).error(), EngineError::of(ErrorCode::no_such_doc));
  EXPECT_TRUE((*state.doc_paths.lock())->empty());
  EXPECT_EQ((*state.render_tickets.lock())->size(), 1u);
  EXPECT_FALSE(has_undo(state, 4));
  // A command still holding the entry keeps the engine until it lets go.
  EXPECT_EQ(held->use_count(), 1);
}

}  // namespace
}  // namespace kavro::app
