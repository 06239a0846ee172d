// The dispatcher in-process: what each request needs before its arm runs
// (an open document, inputs that are files, outputs that are not inputs),
// which requests empty the text cache, and which close the document after
// their operation.
#include "engine/dispatch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "engine_harness.h"
#include "pdf/engine_library.h"
#include "pdf_builder.h"

namespace kavro::engine {
namespace {

namespace req = ipc::req;

// Flattens either kind of reply into one string, so that the tests can compare whole replies with
// ==. Raw bytes are reduced to their count (12 bytes give "<raw 12>"); anything else is serialized
// the way it would be sent.
std::string text_of(EngineReply reply) {
  if (auto* raw = std::get_if<RawBytes>(&reply)) return "<raw " + std::to_string(raw->bytes.size()) + ">";
  std::string out;
  ipc::serialize_resp(std::get<ipc::Resp>(reply), out);
  return out;
}

// Compared with the whole serialized reply, so an extra field or a changed spacing in the JSON
// fails the tests as well.
constexpr std::string_view kNoDoc = R"({"Err":"no_such_doc"})";
constexpr std::string_view kSameFile = R"({"Err":"same_file"})";

// Calls the dispatcher directly on a state held by the fixture. GoogleTest builds a new fixture
// for each test, so a document opened in one test is gone in the next, while inside a test every
// request acts on what the earlier ones left behind.
class DispatchTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite; the library then stays loaded for all of them.
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(pdf::load_engine_library(test::pdfium_dir() + "/libpdfium.so", reason)) << reason;
  }

  void SetUp() override {
    dir_ = test::make_temp_dir();
    a_ = dir_ + "/a.pdf";
    b_ = dir_ + "/b.pdf";
    test::write_file(a_, test::simple_pdf({test::PageSpec{200, 100, 0, "", ""}}));
    test::write_file(b_, test::simple_pdf({test::PageSpec{200, 100, 0, "", ""}}));
  }

  // Takes the request by value and moves that copy on, so a table entry can be run twice and still
  // be asked for its index afterwards.
  std::string run(ipc::Req request) { return text_of(handle_request(state_, std::move(request))); }

  // A failed assertion here leaves only this helper, not the test that called it.
  void open_a() { ASSERT_NE(run(req::Open{a_, std::nullopt}).find("\"Opened\""), std::string::npos); }

  EngineState state_;
  std::string dir_, a_, b_;
};

// Nothing is opened here, so the missing document has to be reported ahead of any other complaint.
// Decorate with an empty decor, for example, answers "unsupported" once a document is open, but
// must answer no_such_doc here.
TEST_F(DispatchTest, RequestsNeedingADocumentRefuseWithoutOne) {
  const std::string out = "/nowhere/out.pdf";
  const ipc::Req requests[] = {
      req::Render{0, 100},
      req::Text{0},
      req::Save{out, {}, {}, {}, {}, {}},
      req::TextBlocks{0},
      req::PageChars{0},
      req::FindAll{"x"},
      req::FromPdf{"docx", out},
      req::ListAnnots{},
      req::ListForms{},
      req::SearchNotes{"x"},
      req::PageOp{"rotate", {0}, 90, {}, out},
      req::Compress{1, out},
      req::Extract{{0}, out},
      req::Merge{{b_}, out},
      req::Scan{"deskew", {0}, out},
      req::Outline{},
      req::Decorate{{}, {0}, out},
      req::Info{},
      req::SetInfo{"T", "", "", "", out},
      req::Insert{b_, 0, out},
      req::Split{1, {out}},
      req::Protect{"u", "o", {}, out},
      req::Unprotect{out},
      req::QrRead{{0}},
      req::QrAdd{{}, "fr", "new_page", 0, out},
      req::Privacy{},
      req::Sanitize{{"js"}, out},
      req::PrevVersion{10, out},
      req::Impose{"booklet", false, out},
  };
  for (const auto& request : requests) {
    EXPECT_EQ(run(request), kNoDoc) << ipc::req_variant_name(request.index());
  }
}

// The output names either the open document or one of the request's own inputs, in any position of
// the list. The file `other` is never created, so a same_file reply also shows that paths are
// compared before a missing input is reported.
TEST_F(DispatchTest, OutputsThatAreInputsAreRefusedBeforeTheOperation) {
  struct Case {
    ipc::Req request;
    // False for requests that work without a document: they are run again after a Close, to show
    // that the comparison with their inputs does not depend on one being open.
    bool needs_document;
  };
  const std::string other = dir_ + "/other.pdf";
  const Case cases[] = {
      {req::ToPdf{{other, b_}, b_, "fr"}, false},
      {req::Dossier{{{other, ""}, {b_, "B"}}, {}, b_}, false},
      {req::Photos{{{b_, true, 0}}, "color", false, b_}, false},
      {req::FromPdf{"docx", a_}, true},
      {req::Compress{1, a_}, true},
      {req::Extract{{0}, a_}, true},
      {req::Merge{{b_}, a_}, true},
      {req::Merge{{other, b_}, b_}, true},
      {req::Insert{b_, 0, a_}, true},
      {req::Insert{b_, 0, b_}, true},
      {req::Split{1, {other, a_}}, true},
      {req::PrevVersion{10, a_}, true},
      {req::Impose{"booklet", false, a_}, true},
  };
  for (const auto& c : cases) {
    open_a();
    EXPECT_EQ(run(c.request), kSameFile) << ipc::req_variant_name(c.request.index());
    // A refused request leaves the document open.
    EXPECT_NE(run(req::Info{}), kNoDoc) << ipc::req_variant_name(c.request.index());
    if (!c.needs_document) {
      run(req::Close{});
      EXPECT_EQ(run(c.request), kSameFile) << ipc::req_variant_name(c.request.index());
    }
  }
}

// Every path a request reads names a pipe, a folder or a device here: each
// is refused before anything opens it (a pipe would hold the engine until
// someone wrote into it), and the document stays open. A link to a
// LibreOffice export is a file like any other.
TEST_F(DispatchTest, InputsThatAreNoFilesAreRefusedBeforeAnyReading) {
  const std::string out = dir_ + "/out.pdf";
  for (const char* name : {"/tube.docx", "/tube.txt", "/tube.png", "/tube.pdf", "/tube.jpg"}) {
    ASSERT_EQ(::mkfifo((dir_ + name).c_str(), 0600), 0) << name;
  }
  ASSERT_EQ(::mkdir((dir_ + "/folder.docx").c_str(), 0700), 0);
  const std::string pipe_pdf = dir_ + "/tube.pdf", pipe_jpg = dir_ + "/tube.jpg";
  // Where a request takes several inputs, the pipe comes last, so checking only the first path
  // would not be enough.
  const ipc::Req requests[] = {
      req::ToPdf{{dir_ + "/tube.docx"}, out, "fr"},
      req::ToPdf{{dir_ + "/tube.txt"}, out, "fr"},
      req::ToPdf{{b_ + ".png", dir_ + "/tube.png"}, out, "fr"},
      req::ToPdf{{dir_ + "/folder.docx"}, out, "fr"},
      req::ToPdf{{"/dev/zero"}, out, "fr"},
      req::Open{pipe_pdf, std::nullopt},
      req::Reopen{pipe_pdf, std::nullopt},
      req::Merge{{b_, pipe_pdf}, out},
      req::Insert{pipe_pdf, 0, out},
      req::Dossier{{{b_, ""}, {pipe_pdf, "Tube"}}, {}, out},
      req::Photos{{{pipe_jpg, true, 0}}, "color", false, out},
      req::PhotoPreview{{pipe_jpg, true, 0}, "color"},
      req::Save{out, {}, {}, {}, {{1, pipe_jpg}}, {}},
  };
  // Runs on a second thread so that a blocked read can be noticed. This thread must leave state_
  // alone until the replies are collected.
  auto replies = std::async(std::launch::async, [&] {
    std::vector<std::string> texts;
    for (const auto& request : requests) {
      open_a();
      texts.push_back(std::string(ipc::req_variant_name(request.index())) + " " + run(request));
      // The added words end the string differently, so the ends_with check below fails for a
      // request that closed the document.
      if (run(req::Info{}) == kNoDoc) texts.back() += " closed the document";
    }
    return texts;
  });
  if (replies.wait_for(std::chrono::milliseconds(test::wait_ms(30'000))) != std::future_status::ready) {
    // Writers release a blocked reader, so the test ends and says why.
    for (const char* name : {"/tube.docx", "/tube.txt", "/tube.png", "/tube.pdf", "/tube.jpg"}) {
      // Opening a pipe for writing with O_NONBLOCK fails at once when nobody reads it, hence the
      // test of the descriptor. With a reader waiting it succeeds, and the close then gives that
      // reader an end of file. Without this the test would hang on leaving, because the future's
      // destructor waits for the thread.
      const int writer = ::open((dir_ + name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
    }
    FAIL() << "a reader waits on a pipe";
  }
  for (const std::string& text : replies.get()) {
    EXPECT_TRUE(text.ends_with(R"( {"Err":"io:not_file"})")) << text;
  }
  // Has to come before the conversion below, which writes to this same path.
  EXPECT_FALSE(std::filesystem::exists(out));

  const std::string link = dir_ + "/lien.docx";
  std::filesystem::create_symlink(std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/libreoffice-notes.docx", link);
  EXPECT_EQ(run(req::ToPdf{{link}, out, "fr"}), R"("Done")");
}

// Closing does not depend on success: Decorate, Protect, QrAdd and Scan answer an error here and
// the document is closed all the same. This differs from the same_file and io:not_file refusals,
// which leave it open.
TEST_F(DispatchTest, RewritingRequestsCloseTheDocumentAfterwards) {
  const std::string out = dir_ + "/out.pdf";
  struct Case {
    ipc::Req request;
    std::string_view reply;  // empty: not checked
    bool closes;
  };
  const Case cases[] = {
      {req::PageOp{"rotate", {0}, 90, {}, out}, R"("Done")", true},
      {req::Decorate{{}, {0}, out}, R"({"Err":"unsupported"})", true},
      {req::SetInfo{"Titre", "", "", "", out}, R"("Done")", true},
      {req::Insert{b_, 0, out}, R"("Done")", true},
      {req::Protect{"u", "o", {}, out}, R"({"Err":"bad_password"})", true},
      {req::Unprotect{out}, R"("Done")", true},
      {req::QrAdd{{}, "fr", "new_page", 0, out}, R"({"Err":"unsupported"})", true},
      {req::Sanitize{{"js"}, out}, R"("Done")", true},
      {req::Close{}, R"("Done")", true},
      {req::Save{out, {}, {}, {}, {}, {}}, R"("Done")", true},
      {req::Compress{1, out}, "", false},
      {req::Split{1, {out}}, R"("Done")", false},
      {req::Scan{"deskew", {0}, out}, R"({"Err":"unsupported"})", true},
      {req::Privacy{}, "", false},
      {req::QrRead{{0}}, R"({"QrBills":[]})", false},
      {req::Outline{}, R"({"Outline":[]})", false},
  };
  for (const auto& c : cases) {
    // Opened anew for each case, since the one before may have closed it.
    open_a();
    const std::string reply = run(c.request);
    if (!c.reply.empty()) {
      EXPECT_EQ(reply, c.reply) << ipc::req_variant_name(c.request.index());
    }
    EXPECT_EQ(run(req::Info{}) == kNoDoc, c.closes) << ipc::req_variant_name(c.request.index());
  }
}

// No document is ever open here, and even the Open names a missing file, so what counts is the
// kind of request and not its outcome: SetInfo empties the cache although it has nothing to
// change.
TEST_F(DispatchTest, RequestsThatChangeTheDocumentEmptyTheTextCache) {
  const std::string out = "/nowhere/out.pdf";
  struct Case {
    ipc::Req request;
    bool empties;
  };
  const Case cases[] = {
      {req::Open{dir_ + "/missing.pdf", std::nullopt}, true},
      {req::Reopen{dir_ + "/missing.pdf", std::nullopt}, true},
      {req::Save{out, {}, {}, {}, {}, {}}, true},
      {req::PageOp{"rotate", {0}, 90, {}, out}, true},
      {req::Scan{"deskew", {0}, out}, true},
      {req::Decorate{{}, {0}, out}, true},
      {req::SetInfo{"T", "", "", "", out}, true},
      {req::Insert{b_, 0, out}, true},
      {req::Protect{"u", "o", {}, out}, true},
      {req::Unprotect{out}, true},
      {req::QrAdd{{}, "fr", "new_page", 0, out}, true},
      {req::Sanitize{{"js"}, out}, true},
      {req::Close{}, true},
      {req::Info{}, false},
      {req::FindAll{"x"}, false},
      {req::Compress{1, out}, false},
      {req::Merge{{b_}, out}, false},
      {req::Split{1, {out}}, false},
      {req::PhotoPreview{{b_, true, 0}, "color"}, false},
  };
  for (const auto& c : cases) {
    // An empty value is enough to mark the cache as filled. It is set again for each case because
    // the previous request may have cleared it.
    state_.cache.notes.emplace();
    run(c.request);
    EXPECT_EQ(!state_.cache.notes.has_value(), c.empties) << ipc::req_variant_name(c.request.index());
  }
}

}  // namespace
}  // namespace kavro::engine
