// The reading commands on an open document: the query replies, page images
// and their render tickets, text search, properties and bookmarks; with the
// real engine, and the fake one where timing or a crash must be forced.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <limits>
#include <regex>
#include <set>

#include "app/commands/doc_records.h"
#include "app/commands/reading_commands.h"
#include "app/state/documents.h"
#include "reading_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using test::code_of;
using test::EngineDriver;

// Two pages: text on both, on the first a note "un chat noir", a square
// without a note and a text field; two bookmarks, one to page 2 and one to
// no page. Boxes come back with their top edge measured from the page's top.
std::string annotated_pdf() {
  // The content streams are built first because their /Length must be the exact byte count.
  const std::string page1 = test::text_at(72, 700, 12, "le chat dort");
  const std::string page2 = test::text_at(72, 400, 12, "chat chat");
  // The strings become objects 1 to 14 in this order, which is what the references count on: 4 and
  // 6 are the pages, 8 to 10 the annotations, 14 the Info dictionary. Inserting one shifts every
  // number after it. Object 99 does not exist, hence the bookmark to no page.
  return test::build_pdf(
      {
          "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> /Outlines 11 0 R >>",
          "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
          "/Contents 5 0 R /Annots [8 0 R 9 0 R 10 0 R] >>",
          "<< /Length " + std::to_string(page1.size()) + " >>\nstream\n" + page1 + "\nendstream",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 500] /Resources << /Font << /F1 3 0 R >> >> "
          "/Contents 7 0 R >>",
          "<< /Length " + std::to_string(page2.size()) + " >>\nstream\n" + page2 + "\nendstream",
          "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /Contents (un chat noir) >>",
          "<< /Type /Annot /Subtype /Square /Rect [200 200 300 260] >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (nom) /V (Jean) /Rect [50 600 250 620] /P 4 0 R >>",
          "<< /Type /Outlines /First 12 0 R /Last 13 0 R /Count 2 >>",
          "<< /Title (Suite) /Parent 11 0 R /Next 13 0 R /Dest [6 0 R /Fit] >>",
          "<< /Title (Nulle part) /Parent 11 0 R /Prev 12 0 R /Dest [99 0 R /Fit] >>",
          "<< /Title (Rapport\t annuel) /Author (Zo\xe9) >>",
      },
      "/Info 14 0 R");
}

// Each test works on a freshly written file opened as document 1, with the real engine behind it.
class ViewCommands : public testing::Test {
 protected:
  void SetUp() override {
    file = test::write_at(folder / "rapport.pdf", annotated_pdf());
    // A fatal failure in SetUp keeps the test body from running, so the tests can take document 1
    // as open.
    ASSERT_TRUE(test::is_json(app.open(file)));
  }
  void TearDown() override {
    // With an error_code, remove_all reports a failed clean-up instead of throwing out of
    // TearDown.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  fs::path folder = test::temp_folder();
  fs::path file;
  EngineDriver app;
};

TEST_F(ViewCommands, QueryRepliesCarryExactlyTheirKeys) {
  // y is the page height less the upper edge: 792 - 120 = 672 for the note, 792 - 260 = 532 for
  // the square. The square has no "text" key at all, and the text field is left to list_forms.
  EXPECT_EQ(app.run("list_annots", R"({"docId":1})").body,
            R"([{"oid":[8,0],"page":0,"sub":"Text","x":100,"y":672,"w":20,"h":20,"text":"un chat noir"},)"
            R"({"oid":[9,0],"page":0,"sub":"Square","x":200,"y":532,"w":100,"h":60}])");
  // The field's top is 792 - 620 = 172. Only the kind is left open by the pattern.
  const std::string forms = app.run("list_forms", R"({"docId":1})").body;
  EXPECT_TRUE(std::regex_match(forms, std::regex(R"(\[\{"oid":\[10,0\],"page":0,"name":"nom","kind":"[a-z]+",)"
                                                 R"("value":"Jean","on":"","options":\[\],"x":50,"y":172,"w":200,)"
                                                 R"("h":20,"multiline":false,"max_len":0\}\])")))
      << forms;
  // Nine characters, those of "chat chat" with its space; page 1 is the second page, as pages
  // count from 0.
  const std::string chars = app.run("page_chars", R"({"docId":1,"page":1})").body;
  EXPECT_TRUE(std::regex_match(chars, std::regex(R"(\[(\{"c":"[a-z ]","x":[-0-9.e]+,"y":[-0-9.e]+,"w":[-0-9.e]+,)"
                                                 R"("h":[-0-9.e]+\},?){9}\])")))
      << chars;
  // Positions, ids and font names are matched loosely because they come from the engine's layout;
  // the text, size, colour and style are set by the file and must match exactly.
  const std::string blocks = app.run("text_blocks", R"({"docId":1,"page":0})").body;
  EXPECT_TRUE(std::regex_match(blocks, std::regex(R"(\[\{"ids":\[[0-9,]+\],"text":"le chat dort","x":[^,]+,"y":[^,]+,)"
                                                  R"("w":[^,]+,"h":[^,]+,"size":12,"font":"[^"]*","subset":false,)"
                                                  R"("spans":\[\{"text":"le chat dort","bold":false,"italic":false,)"
                                                  R"("color":0,"family":"[^"]*","size":12\}\]\}\])")))
      << blocks;
  // A bookmark whose target cannot be found is still listed, with a null page.
  EXPECT_EQ(app.run("outline", R"({"docId":1})").body,
            R"([{"level":0,"title":"Suite","page":1},{"level":0,"title":"Nulle part","page":null}])");
  EXPECT_TRUE(app.journal().empty());
}

TEST_F(ViewCommands, ArgumentsAreCheckedBeforeAnyWork) {
  // Too large for a 16-bit page number (at most 65,535), negative, fractional, missing, and a
  // document number given as a string.
  for (const char* args : {R"({"docId":1,"page":70000})", R"({"docId":1,"page":-1})", R"({"docId":1,"page":1.5})",
                           R"({"docId":1})", R"({"docId":"1","page":0})"}) {
    const auto reply = app.run("page_chars", args);
    EXPECT_TRUE(test::is_rejected(reply)) << args;
    // A rejection carries no error code, which is how it differs from a command that ran and
    // failed; it leaves the journal empty as well.
    EXPECT_TRUE(code_of(reply).empty()) << args << " " << reply.body;
  }
  EXPECT_TRUE(app.journal().empty());
  // Well-formed arguments for a document that is not open: this one has a code and is journaled.
  EXPECT_EQ(code_of(app.run("text_blocks", R"({"docId":2,"page":0})")), "no_such_doc");
  ASSERT_EQ(app.journal().size(), 1u);
  EXPECT_TRUE(app.journal()[0].ends_with("] no_such_doc"));
}

TEST_F(ViewCommands, RenderedWidthsAndLimits) {
  struct Case {
    const char* command;
    int width;
    int expect_width;  // 0: refused
  };
  // render_page raises a width that is too small, 5 to 16, and leaves the refusal of a huge one to
  // the engine. render_print corrects nothing: it accepts 100 to 4,096, both included, and refuses
  // the rest.
  const Case cases[] = {
      {"render_page", 200, 200},    {"render_page", 5, 16},  {"render_page", 100'000, 0}, {"render_print", 100, 100},
      {"render_print", 4096, 4096}, {"render_print", 99, 0}, {"render_print", 4097, 0},   {"render_print", -1, 0},
  };
  std::uint64_t req = 1;
  for (const auto& c : cases) {
    const auto reply = app.run(c.command, R"({"docId":1,"index":0,"widthPx":)" + std::to_string(c.width) +
                                              R"(,"req":)" + std::to_string(req++) + "}");
    if (c.expect_width == 0) {
      EXPECT_EQ(code_of(reply), "too_large") << c.command << " " << c.width;
      continue;
    }
    ASSERT_EQ(reply.kind, CommandReply::Kind::bytes) << c.command << " " << c.width << " " << reply.body;
    const auto size = test::jpeg_size(reply.body);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->first, c.expect_width);
    // The height follows the page's 612 x 792 shape: a width of 200 gives 258.8, and one pixel of
    // rounding is allowed.
    EXPECT_NEAR(size->second, c.expect_width * 792.0 / 612.0, 1.0);
  }
  EXPECT_EQ(app.run("render_print", R"({"docId":1,"index":0,"widthPx":99})").body,
            R"({"code":"too_large","message":"Limite dépassée : largeur d'impression."})");
  // Only the engine's refusal of a huge page was journaled.
  ASSERT_EQ(app.journal().size(), 1u);
  EXPECT_TRUE(app.journal()[0].ends_with("] too_large"));
  // Refused renders give up their tickets too; one left behind would stay in the table for good.
  EXPECT_TRUE((*app.state().render_tickets.lock())->empty());
  // The document has two pages, so index 9 must end in an error code, whichever the engine picks.
  EXPECT_FALSE(code_of(app.run("render_page", R"({"docId":1,"index":9,"widthPx":200,"req":1})")).empty());
}

TEST_F(ViewCommands, SearchCountsTextAndNoteHitsPerPage) {
  // The query is trimmed and matched without regard to case. Page 0 counts one hit in its text and
  // one in the note, page 1 two in its text.
  EXPECT_EQ(app.run("search_text", R"({"docId":1,"query":"  CHAT "})").body,
            R"([{"page":0,"count":2},{"page":1,"count":2}])");
  EXPECT_EQ(app.run("search_text", R"({"docId":1,"query":"noir"})").body, R"([{"page":0,"count":1}])");
  EXPECT_EQ(app.run("search_text", R"({"docId":1,"query":"absent"})").body, "[]");
  // 306 characters as sent but four once trimmed: the 256 limit applies to the trimmed query.
  EXPECT_EQ(app.run("search_text", R"({"docId":1,"query":")" + std::string(300, ' ') + R"(dort  "})").body,
            R"([{"page":0,"count":1}])");
  // Blank: nothing is looked up, not even the document.
  EXPECT_EQ(app.run("search_text", R"({"docId":42,"query":" \t\u00a0\u3000"})").body, "[]");
  // 256 characters pass and 257 do not; an empty code means that the search ran.
  EXPECT_EQ(code_of(app.run("search_text", R"({"docId":1,"query":")" + std::string(256, 'a') + R"("})")), "");
  EXPECT_EQ(code_of(app.run("search_text", R"({"docId":1,"query":")" + std::string(257, 'a') + R"("})")), "too_large");
  // Trimmed, this is a single letter, so what refuses it is a second limit, on the length as sent:
  // 1,025 characters here.
  EXPECT_EQ(code_of(app.run("search_text", R"({"docId":1,"query":"a)" + std::string(1024, ' ') + R"("})")),
            "too_large");
  // The same unknown document as above, but with something to look up, so now it is missed.
  EXPECT_EQ(code_of(app.run("search_text", R"({"docId":42,"query":"chat"})")), "no_such_doc");
}

TEST(PageHits, CappedSkippedAndSaturated) {
  std::map<std::uint16_t, std::uint64_t> totals;
  // With 4 pages the last valid index is 3, so the hit on page 4 is skipped. The 5,000,000 of page
  // 1 is cut to 1,000,000, and the two entries of page 3 add up to 3.
  add_page_hits(4, totals, ipc::resp::Hits{{{3, 2}, {4, 7}, {1, 5'000'000}, {3, 1}}});
  EXPECT_EQ(totals, (std::map<std::uint16_t, std::uint64_t>{{1, 1'000'000}, {3, 3}}));
  // The cap holds for each reported count and not for the sum, which grows to 2,000,000.
  add_page_hits(4, totals, ipc::resp::Hits{{{1, 1'000'000}}});
  EXPECT_EQ(totals[1], 2'000'000u);
  // One below the maximum plus 10 would wrap round to a small number; the total stays at the
  // maximum instead.
  totals[2] = std::numeric_limits<std::uint64_t>::max() - 1;
  add_page_hits(4, totals, ipc::resp::Hits{{{2, 10}}});
  EXPECT_EQ(totals[2], std::numeric_limits<std::uint64_t>::max());
}

TEST(TextCleanUp, WhiteSpaceAndControlCharacters) {
  // Unicode blanks such as U+3000, U+00A0 and U+2029 are trimmed like ASCII ones, at both ends
  // only.
  EXPECT_EQ(trim_white_space("\u3000\t a b \u00a0\u2029"), "a b");
  // A byte that is not valid UTF-8 is no blank and is kept as it is.
  EXPECT_EQ(trim_white_space(" \xff "), "\xff");
  EXPECT_EQ(trim_white_space("\u00a0"), "");
  // Control characters are removed and not turned into spaces, those from U+0080 to U+009F and
  // U+007F included.
  EXPECT_EQ(clean_text("a\tb\nc\u0085d\u009fe\u007ff", 1000), "abcdef");
  // The limit counts characters and not bytes: the three kept here take five bytes.
  EXPECT_EQ(clean_text("\u00e9t\u00e9 x", 3), "\u00e9t\u00e9");
}

TEST_F(ViewCommands, PropertiesAreReadCleanedAndChangedThroughTheEditStep) {
  // Taken from the file on disk, because the reply gives the size twice: as "size" and at the
  // start of "fp".
  const std::string size = std::to_string(fs::file_size(file));
  const auto props = app.run("doc_props", R"({"docId":1})");
  // The tab in the title is dropped and the space after it stays; the byte E9 of the author comes
  // back as a UTF-8 "é".
  EXPECT_TRUE(std::regex_match(props.body, std::regex(R"(\{"title":"Rapport annuel","author":"Zoé","subject":"",)"
                                                      R"("keywords":"","creator":"","producer":"","created":"",)"
                                                      R"("modified":"","version":"[0-9.]+","locked":false,)"
                                                      R"("name":"rapport.pdf","size":)" +
                                                      size + R"(,"pages":2,"fp":")" + size + R"(-[0-9]+"\})")))
      << props.body;

  // One character over the limit of 4,000. The refusal comes before the edit and is not journaled.
  const std::string long_title(4001, 't');
  EXPECT_EQ(
      app.run("set_doc_props", R"({"docId":1,"title":")" + long_title + R"(","author":"","subject":"","keywords":""})")
          .body,
      R"({"code":"too_large","message":"Limite dépassée : propriétés."})");
  EXPECT_TRUE(app.journal().empty());

  const auto changed = app.run("set_doc_props", R"({"docId":1,"title":")" + std::string(4000, 't') +
                                                    R"(","author":"Moi","subject":"","keywords":"k"})");
  ASSERT_TRUE(test::is_json(changed)) << changed.body;
  // The change went through an edit step, so the document is now modified and can be undone; the
  // pages and the name stay the same.
  EXPECT_EQ(changed.body, R"({"id":1,"pages":[{"w":612,"h":792},{"w":400,"h":500}],"name":"rapport.pdf",)"
                          R"("undo":true,"modified":true,"locked":false})");
  fs::path copy;
  {
    // The edit has given the document a working copy. The lock lasts for one statement and the
    // handle for this block, so neither is held when the next command needs the document.
    auto handle = find_document(app.state(), 1);
    copy = *(**(*handle)->lock()).working_copy;
  }
  const auto after = app.run("doc_props", R"({"docId":1})").body;
  // Reading cuts the title to 1,000 characters although 4,000 were written.
  EXPECT_NE(after.find(R"("title":")" + std::string(1000, 't') + R"(","author":"Moi")"), std::string::npos) << after;
  // The name is still that of the opened file, while the size is that of the working copy.
  EXPECT_NE(after.find(R"("name":"rapport.pdf","size":)" + std::to_string(fs::file_size(copy)) + ","),
            std::string::npos);
  fs::remove(copy);
  // A file that cannot be measured gives size 0 and the rest of the reply still comes.
  EXPECT_NE(app.run("doc_props", R"({"docId":1})").body.find(R"("size":0,)"), std::string::npos);
}

// Sends a command without waiting for its reply.
std::future<CommandReply> start(CommandDriver& driver, std::string_view name, std::string args) {
  // The callback shares the promise because start() returns, and its locals go, before the reply
  // arrives.
  auto promise = std::make_shared<std::promise<CommandReply>>();
  auto future = promise->get_future();
  driver.dispatcher().dispatch(name, std::move(args), [promise](CommandReply reply) { promise->set_value(reply); });
  return future;
}

// Reads which request number currently holds a key, given as document, page and width. The tests
// poll it to know that a render has been registered before they send the next one.
std::optional<std::uint64_t> ticket(AppState& state, RenderKey key) {
  auto tickets = state.render_tickets.lock();
  const auto it = (*tickets)->find(key);
  if (it == (*tickets)->end()) return std::nullopt;
  return it->second;
}

TEST(RenderTickets, AnOvertakenRenderIsCancelledBeforeTheEngine) {
  EngineDriver app(test::fake_engine_path(), "unused");
  // A render of another width holds the engine for a while; each reply's
  // size tells which request the engine served.
  const test::RequestLog log;
  // The fake engine plays one step per request: the first is logged, held for 1,000 ms and
  // answered with 10 bytes, the next two with 20 and 30.
  test::register_engine(app.state(), 1,
                        test::spawn_fake(log.action() + test::RequestLog::hold(1000) + ",raw=10;raw=20;raw=30"),
                        "/tmp/doc.pdf", 5);
  const auto render = [&](int width, int req) {
    return start(
        app.driver, "render_page",
        R"({"docId":1,"index":3,"widthPx":)" + std::to_string(width) + R"(,"req":)" + std::to_string(req) + "}");
  };
  auto busy = render(600, 1);
  // Without this wait the 800-wide renders could get to the engine first and there would be
  // nothing to overtake.
  ASSERT_TRUE(test::eventually([&] { return log.count() == 1; }));  // it has the engine now
  auto older = render(800, 8);
  // The ticket must hold 8 before 7 is sent, or the two could be registered in the other order.
  ASSERT_TRUE(test::eventually([&] { return ticket(app.state(), {1, 3, 800}) == 8u; }));
  auto newer = render(800, 7);  // written last, so it wins though its number is smaller
  ASSERT_TRUE(test::eventually([&] { return ticket(app.state(), {1, 3, 800}) == 7u; }));
  // Another width is another key, so this render does not cancel the one before it.
  auto wider = render(1200, 9);

  EXPECT_EQ(busy.get().body.size(), 10u);
  EXPECT_EQ(older.get().body, R"({"code":"cancelled","message":"Rendu annulé."})");
  // A set, because which of the two is served first does not matter. Sizes 20 and 30 both
  // appearing shows that the cancelled render used up no step of the script.
  const std::set<std::size_t> served{newer.get().body.size(), wider.get().body.size()};
  EXPECT_EQ(served, (std::set<std::size_t>{20, 30}));
  EXPECT_TRUE((*app.state().render_tickets.lock())->empty());
  EXPECT_TRUE(app.journal().empty());
}

TEST(RenderTickets, ClosingTheDocumentCancelsAWaitingRender) {
  EngineDriver app(test::fake_engine_path(), "unused");
  const test::RequestLog log;
  // The 20-byte step is there so that a render wrongly let through would get an image and not a
  // dead engine.
  test::register_engine(app.state(), 1, test::spawn_fake(log.action() + test::RequestLog::hold(800) + ",raw=10;raw=20"),
                        "/tmp/doc.pdf", 5);
  auto busy = start(app.driver, "render_page", R"({"docId":1,"index":0,"widthPx":600,"req":1})");
  ASSERT_TRUE(test::eventually([&] { return log.count() == 1; }));  // it has the engine now
  auto waiting = start(app.driver, "render_page", R"({"docId":1,"index":0,"widthPx":800,"req":2})");
  ASSERT_TRUE(test::eventually([&] { return ticket(app.state(), {1, 0, 800}) == 2u; }));
  // The close is answered and takes the document away, while the render waiting behind the busy
  // one still has to end with a reply.
  EXPECT_EQ(app.run("close_pdf", R"({"docId":1})").body, "null");
  EXPECT_EQ(busy.get().body.size(), 10u);  // a command under way finishes with its engine
  EXPECT_EQ(code_of(waiting.get()), "cancelled");
  // Asked after the close, a render finds no document, which is a different answer from being
  // cancelled.
  EXPECT_EQ(code_of(app.run("render_page", R"({"docId":1,"index":0,"widthPx":800,"req":3})")), "no_such_doc");
  EXPECT_TRUE((*app.state().render_tickets.lock())->empty());
}

// A render asked before a change of its document, and still waiting when the
// change is done, is of a state the document no longer has (here, of a page
// the change took away): it ends as cancelled and never reaches the engine.
TEST(RenderTickets, AChangeOfTheDocumentCancelsTheRendersWaitingForIt) {
  const fs::path folder = test::temp_folder();
  const fs::path file = test::write_at(folder / "deux.pdf", test::simple_pdf({test::PageSpec{}, test::PageSpec{}}));
  const test::RequestLog log;
  // Here the script answers by request name. PageOp and Close are both logged and held: the page
  // operation is caught in the first and the undo, which closes and reopens the file, in the
  // second. Render has an answer, so a render that got through would return 10 bytes instead of
  // "cancelled".
  EngineDriver app(test::fake_engine_path(), "@Open:opened=2;PageOp:" + log.action() + test::RequestLog::hold(800) +
                                                 ",copy,done;Close:" + log.action() + test::RequestLog::hold(800) +
                                                 ",done;Reopen:opened=1;Render:raw=10");
  ASSERT_TRUE(test::is_json(app.open(file)));
  // A render waiting while `command` holds the engine.
  const auto render_behind = [&](std::string_view command, std::string args, std::uint64_t req) {
    // The log keeps growing over both calls, so the wait compares with the count at the start and
    // not with a fixed number.
    const std::size_t before = log.count();
    auto change = start(app.driver, command, std::move(args));
    EXPECT_TRUE(test::eventually([&] { return log.count() > before; }));  // it has the engine now
    auto waiting =
        start(app.driver, "render_page", R"({"docId":1,"index":1,"widthPx":600,"req":)" + std::to_string(req) + "}");
    EXPECT_TRUE(test::eventually([&] { return ticket(app.state(), {1, 1, 600}) == req; }));
    // The change has to succeed first; only then is the waiting render out of date.
    EXPECT_TRUE(test::is_json(change.get()));
    return waiting.get();
  };
  // Deletes the page at index 1, the very page the waiting render asks for.
  EXPECT_EQ(code_of(render_behind("page_op", R"({"docId":1,"op":"delete","indices":[1],"to":0,"margins":[]})", 1)),
            "cancelled");
  // A render asked once the change is known reaches the engine.
  EXPECT_EQ(app.run("render_page", R"({"docId":1,"index":0,"widthPx":600,"req":2})").body.size(), 10u);
  // Undo must cancel waiting renders just as the edit does.
  EXPECT_EQ(code_of(render_behind("undo_pages", R"({"docId":1})", 3)), "cancelled");
  EXPECT_TRUE((*app.state().render_tickets.lock())->empty());
  EXPECT_TRUE(app.journal().empty());
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// Linux lists one entry per live thread of the process in this folder.
std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Renders waiting for a busy engine wait in their document's queue, not on
// threads of their own: 8 documents asked for all of 2,415 pages each at once.
TEST(RenderQueue, ThousandsOfWaitingRendersHoldOnlyAFewThreads) {
#if defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer an ended watchdog takes so long to go that
  // thousands of them are still listed at once: the count would measure the
  // sanitizer's thread teardown, not the queue.
  GTEST_SKIP() << "thread teardown under AddressSanitizer";
#endif
  // 8 x 2,415 = 19,320 requests in all.
  constexpr int kDocs = 8;
  constexpr int kPages = 2415;
  EngineDriver app(test::fake_engine_path(), "unused");
  // Each page takes a moment, as a real one does.
  std::string script = "sleep=300,raw=1";
  // The script needs one step per page, as every request uses one up. The first is held for 300 ms
  // so that the queues fill before they start to drain.
  for (int page = 1; page < kPages; ++page) script += ";sleep=2,raw=1";
  for (int doc = 1; doc <= kDocs; ++doc) {
    test::register_engine(app.state(), static_cast<std::uint64_t>(doc), test::spawn_fake(script),
                          "/tmp/doc" + std::to_string(doc) + ".pdf", kPages);
  }
  // Counted after the engines are registered, so that the threads they brought do not weigh on the
  // result.
  const std::size_t before = thread_count();
  std::atomic<int> answered{0};
  std::atomic<int> images{0};
  for (int page = 0; page < kPages; ++page) {
    for (int doc = 1; doc <= kDocs; ++doc) {
      const std::string args = R"({"docId":)" + std::to_string(doc) + R"(,"index":)" + std::to_string(page) +
                               R"(,"widthPx":100,"req":)" + std::to_string(page + 1) + "}";
      // The callback refers to the counters of this function, so the test must not return before
      // the last reply. The image is counted before the answer: once all are answered, the images
      // are complete.
      app.driver.dispatcher().dispatch("render_page", args, [&](CommandReply reply) {
        if (reply.kind == CommandReply::Kind::bytes && reply.body.size() == 1) ++images;
        ++answered;
      });
    }
  }
  std::size_t most = thread_count();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::wait_ms(60'000));
  while (answered < kDocs * kPages && std::chrono::steady_clock::now() < until) {
    // The peak is what matters, so the count is sampled every 2 ms while the queues drain.
    most = std::max(most, thread_count());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Needed even when the loop ran out of time, as replies still to come would write to counters
  // that are gone.
  app.driver.dispatcher().wait_idle();
  EXPECT_EQ(images, kDocs * kPages);
  // One thread per document queue and each exchange's watchdog, which ends a
  // moment after its exchange (later on a loaded machine): a few dozen at
  // most, where each waiting request used to hold a thread of its own.
  EXPECT_LE(most, before + 64) << "before: " << before;
  EXPECT_TRUE((*app.state().render_tickets.lock())->empty());
}

TEST(RenderTickets, ADeadEngineClosesTheDocument) {
  EngineDriver app(test::fake_engine_path(), "unused");
  // The engine process ends on its first request instead of answering it.
  test::register_engine(app.state(), 1, test::spawn_fake("exit=3"), "/tmp/doc.pdf", 5);
  EXPECT_EQ(code_of(app.run("render_page", R"({"docId":1,"index":0,"widthPx":800,"req":1})")), "worker_crashed");
  // The crash itself removed the document, with no close command; the next render therefore finds
  // none.
  EXPECT_TRUE((*app.state().docs.lock())->empty());
  EXPECT_EQ(code_of(app.run("render_page", R"({"docId":1,"index":0,"widthPx":800,"req":2})")), "no_such_doc");
  EXPECT_TRUE((*app.state().render_tickets.lock())->empty());
  const auto journal = app.journal();
  // Both failures are journaled, in order, unlike cancelled renders.
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_TRUE(journal[0].ends_with("] worker_crashed"));
  EXPECT_TRUE(journal[1].ends_with("] no_such_doc"));
}

TEST(QueryPattern, UnexpectedRepliesAndCrashes) {
  EngineDriver app(test::fake_engine_path(), "unused");
  // One step for each of the first four commands: a reply of the wrong kind, raw bytes where JSON
  // is due, an error from the engine, and its end. The fifth command finds no document left.
  test::register_engine(app.state(), 1, test::spawn_fake("done;raw=3;json={\"Err\":\"bad_range\"};exit=3"),
                        "/tmp/a.pdf");
  // Captured only to keep what these two failures print out of the test output.
  testing::internal::CaptureStderr();
  EXPECT_EQ(code_of(app.run("list_annots", R"({"docId":1})")), "internal");
  EXPECT_EQ(code_of(app.run("outline", R"({"docId":1})")), "internal");
  testing::internal::GetCapturedStderr();
  // An error code sent by the engine is passed on as it is and the document stays open, as the
  // next command shows by reaching the engine.
  EXPECT_EQ(code_of(app.run("page_chars", R"({"docId":1,"page":0})")), "bad_range");
  EXPECT_EQ(code_of(app.run("list_forms", R"({"docId":1})")), "worker_crashed");
  EXPECT_EQ(code_of(app.run("list_annots", R"({"docId":1})")), "no_such_doc");
  const auto journal = app.journal();
  ASSERT_EQ(journal.size(), 5u);
  // The detail names the engine request and not the command, and is kept for the journal.
  EXPECT_TRUE(journal[0].ends_with("] internal (réponse inattendue à ListAnnots)")) << journal[0];
  EXPECT_TRUE(journal[1].ends_with("] internal (réponse inattendue à Outline)")) << journal[1];
}

TEST(QueryPattern, OneDocumentAtATimeOthersInParallel) {
  EngineDriver app(test::fake_engine_path(), "unused");
  const test::RequestLog log;
  // Busy long enough that the other document's engine, free, answers first.
  test::register_engine(app.state(), 1, test::spawn_fake(log.action() + test::RequestLog::hold(1000) + ",done;done"),
                        "/tmp/a.pdf");
  test::register_engine(app.state(), 2, test::spawn_fake("done"), "/tmp/b.pdf");
  testing::internal::CaptureStderr();
  auto slow = start(app.driver, "text_blocks", R"({"docId":1,"page":0})");
  // Only when the first request holds engine 1 is the second sure to wait behind it.
  ASSERT_TRUE(test::eventually([&] { return log.count() == 1; }));  // it has the engine now
  auto same = start(app.driver, "list_annots", R"({"docId":1})");
  auto other = start(app.driver, "list_annots", R"({"docId":2})");
  // "Done" is no reply to these requests; what matters is when each ends.
  other.get();
  // A wait of zero only asks whether the reply is there: both requests for document 1 are still
  // pending although document 2, asked last, has answered.
  EXPECT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(same.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // Both must have ended before the capture does, and before the driver they run on goes.
  slow.get();
  same.get();
  testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace kavro::app
