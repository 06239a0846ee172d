// privacy_report and sanitize_pdf through the command layer: the report as
// the page receives it (key order, exact 64-bit sizes, a non-finite
// coordinate as null), a reply of another kind, the clean-up's word list
// refused before any work, and what reaches the engine.
#include "app/commands/privacy_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editing_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using test::code_of;
using test::EngineDriver;

// GoogleTest builds a new fixture for each test, so tests share neither folder nor file. TearDown
// runs after the test body, when the EngineDriver local to that body is already gone.
class PrivacyCommands : public testing::Test {
 protected:
  fs::path folder = test::temp_folder();
  // Must stay below folder: members are initialised in declaration order, and this one writes into
  // that directory.
  fs::path file = test::write_at(folder / "rapport.pdf", test::simple_pdf({test::PageSpec{}}));
  void TearDown() override {
    // With an error_code, remove_all reports a failed removal instead of throwing, so cleanup
    // cannot fail a test.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

// The adjacent literals join into one string without spaces or line breaks. It is compared byte
// for byte and also serves as the fake engine's answer, so a new key has to go in at its exact
// position.
constexpr const char* kEmptyReport =
    R"({"info":[],"xmp":[],"revisions":[],"covered":[],"hidden":[],"layers_off":[],"attachments":[],)"
    R"("actions":[],"links":[],"authors":[],"pending_redactions":0,"images_exif":0,"images_gps":0,)"
    R"("cameras":[],"thumbnails":0,"app_data":false,"form_values":0,"doc_id":false,"signatures":[],)"
    R"("scanned_pages":0,"partial":false,"structure_unread":false,"undrawn_pages":0,"hidden_notes":[],)"
    R"("source_document":0,"unread_pages":0,"unread_images":0})";

TEST(PrivacyReportJson, EmptyAndFullReportsKeepTheProtocolOrder) {
  std::string empty;
  write_privacy_report(empty, ipc::Report{});
  EXPECT_EQ(empty, kEmptyReport);

  ipc::Report report;
  report.info = {{"Author", "Anne \"A\""}};
  report.revisions = {1234};
  // JSON has no infinity or NaN, hence null for both. 0.1f has to come out as 0.1, not as the
  // widened double 0.10000000149.
  report.hidden = {{3, "offPage", {std::numeric_limits<float>::infinity(), 0.1f, NAN, 12.5f}, "secret"}};
  // Larger than 4,294,967,295: a size cut to 32 bits would come out as 705032704.
  report.attachments = {{"big.bin", 5'000'000'000ULL}};
  // Filled by position: field, signer, date, reason, location, integrity, later_updates,
  // timestamp. The empty reason and location are still written as empty strings.
  report.signatures = {{"Sig1", "A", "D:2024", "", "", "altered", 2, true}};
  report.partial = true;
  std::string out;
  write_privacy_report(out, report);
  EXPECT_NE(out.find(R"("info":[["Author","Anne \"A\""]])"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("hidden":[{"page":3,"kind":"offPage","rect":[null,0.1,null,12.5],"text":"secret"}])"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(R"("attachments":[["big.bin",5000000000]])"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("signatures":[{"field":"Sig1","signer":"A","date":"D:2024","reason":"","location":"",)"
                     R"("integrity":"altered","later_updates":2,"timestamp":true}])"),
            std::string::npos)
      << out;
  EXPECT_TRUE(out.ends_with(R"("scanned_pages":0,"partial":true,"structure_unread":false,"undrawn_pages":0,)"
                            R"("hidden_notes":[],"source_document":0,"unread_pages":0,"unread_images":0})"))
      << out;
}

TEST_F(PrivacyCommands, ReportComesFromTheEngineAndAnotherReplyDeliversNothing) {
  // The engine wraps its answer in a "Privacy" key. The page gets only the inner object, so the
  // body is compared with kEmptyReport alone.
  const fs::path reply = test::write_at(folder / "reply.json", std::string(R"({"Privacy":)") + kEmptyReport + "}");
  // The steps are used in order, one per engine request: the opening, the first report, then
  // "done" for the second report. Another request placed in between would shift the answers.
  EngineDriver app(test::fake_engine_path(), "opened=1;file=" + reply.string() + ";done");
  ASSERT_TRUE(test::is_json(app.open(file)));
  const auto first = app.run("privacy_report", R"({"docId":1})");
  ASSERT_TRUE(test::is_json(first)) << first.body;
  EXPECT_EQ(first.body, kEmptyReport);

  // Done in place of a report: internal, journaled, the document stays open.
  EXPECT_EQ(code_of(app.run("privacy_report", R"({"docId":1})")), "internal");
  EXPECT_EQ(code_of(app.run("privacy_report", R"({"docId":9})")), "no_such_doc");
  EXPECT_EQ(app.run("privacy_report", "{}").body, R"("command privacy_report missing required key docId")");
  const auto journal = app.journal();
  // Two of the three failures above are journaled, and the unexpected reply comes first.
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_NE(journal[0].find("] internal (réponse inattendue"), std::string::npos) << journal[0];
  EXPECT_TRUE(test::is_open(app.state(), 1));
}

TEST_F(PrivacyCommands, CleaningWordsAreCheckedBeforeAnyWork) {
  const fs::path sent = folder / "sent.txt";
  // The "@" form ties answers to the kind of request instead of their order. The file sent comes
  // into being only when a Sanitize request arrives, so its absence shows that nothing reached the
  // engine.
  EngineDriver app(test::fake_engine_path(),
                   "@Sanitize:record=" + sent.string() + ",copy,done;Open:opened=1;Reopen:opened=1");
  ASSERT_TRUE(test::is_json(app.open(file)));
  // The last two literals form one list of eleven valid words. Repeated words are accepted further
  // down, so only its length can get it refused; ten still pass.
  for (const char* what : {
           R"(["Metadata"])",            // upper case
           R"(["metadata "])",           // trailing space
           R"(["metadata","scripts"])",  // not a kind
           R"(["exif","thumbs","layers","actions","authors","appdata","metadata","attachments","notes","source",)"
           R"("exif"])",  // 11
       }) {
    SCOPED_TRACE(what);
    EXPECT_EQ(code_of(app.run("sanitize_pdf", std::string(R"({"docId":1,"what":)") + what + "}")), "unsupported");
  }
  EXPECT_FALSE(fs::exists(sent)) << test::read_at(sent);
  EXPECT_TRUE(app.journal().empty());
  // A string in place of the list, or a number in place of a word, is an argument of the wrong
  // type, tested apart from well-formed lists with unsupported words.
  EXPECT_TRUE(test::is_rejected(app.run("sanitize_pdf", R"({"docId":1,"what":"metadata"})")));
  EXPECT_TRUE(test::is_rejected(app.run("sanitize_pdf", R"({"docId":1,"what":[1]})")));

  // Every word, a repeated word and an empty list reach the engine as they are.
  for (const char* what : {R"(["exif","thumbs","layers","actions","authors","appdata","metadata","attachments",)"
                           R"("notes","source"])",
                           R"(["metadata","metadata"])", "[]"}) {
    SCOPED_TRACE(what);
    // Drops the record of the previous round, so the request read below can only be this one. On
    // the first round there is no file, which remove accepts.
    fs::remove(sent);
    const auto reply = app.run("sanitize_pdf", std::string(R"({"docId":1,"what":)") + what + "}");
    ASSERT_TRUE(test::is_json(reply)) << reply.body;
    const std::string request = test::read_at(sent);
    // The comparison stops at the opening quote of "out" because the path after it differs from
    // run to run.
    EXPECT_TRUE(request.starts_with(std::string(R"({"Sanitize":{"what":)") + what + R"(,"out":")")) << request;
    // The cleaned file is the working copy, and the step can be undone.
    EXPECT_NE(reply.body.find(R"("undo":true)"), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find(R"("modified":true)"), std::string::npos) << reply.body;
  }
}

}  // namespace
}  // namespace kavro::app
