// The page and document commands through the command layer and the real
// doc-engine: arguments refused before any work, each command's result read
// back with qpdf and pdftotext, and the dialogs' cancel and same-file rules.
#include "app/commands/page_commands.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "editing_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using test::code_of;
using test::EngineDriver;
using test::quoted;
using test::run_tool;

// A PDF whose page n shows "Page n", with a prefix to tell files apart.
std::string numbered_pdf(int pages, const std::string& prefix = "Page") {
  // Pages are numbered from 1 here, while the commands take indices from 0: index 3 of the
  // fixture's document is the page that shows "Page 4".
  std::vector<test::PageSpec> sheets;
  for (int n = 1; n <= pages; ++n) {
    sheets.push_back(test::PageSpec{612, 792, 0, test::text_at(72, 700, 24, prefix + " " + std::to_string(n)), ""});
  }
  return test::simple_pdf(sheets);
}

// The text of each page, blanks trimmed, as pdftotext reads it.
std::vector<std::string> page_texts(const fs::path& file) {
  // The "-" sends the text to standard output, where pdftotext ends a page with a form feed.
  const auto run = run_tool("pdftotext -layout " + quoted(file) + " -");
  std::vector<std::string> pages;
  std::stringstream all(run.out);
  std::string page;
  // A form feed at the very end opens no further item: "A\fB\f" gives two entries, not three, so
  // the size of the result can stand for the page count.
  while (std::getline(all, page, '\f')) {
    const auto first = page.find_first_not_of(" \n");
    const auto last = page.find_last_not_of(" \n");
    // A page of nothing but blanks keeps its place as an empty string. Without the npos case,
    // substr would be given a start beyond the end and throw.
    pages.push_back(first == std::string::npos ? std::string() : page.substr(first, last - first + 1));
  }
  return pages;
}

// The number of pages qpdf's JSON lists.
int qpdf_pages(const fs::path& file) {
  // Counts the matches of an "object" key that holds a reference of generation 0, such as "7 0 R";
  // nothing else of the JSON is looked at.
  const auto run = run_tool("qpdf --json --json-key=pages " + quoted(file));
  const std::regex object("\"object\": \"\\d+ 0 R\"");
  // The distance to a default-made iterator is the number of matches. The iterators point into the
  // output and the regex, so both are kept in named variables until the count is done.
  return static_cast<int>(
      std::distance(std::sregex_iterator(run.out.begin(), run.out.end(), object), std::sregex_iterator()));
}

// Page rotations as pdfinfo gives them.
std::vector<int> rotations(const fs::path& file, int pages) {
  // pdfinfo prints its lines per page when it is given a range, hence -f and -l. The caller passes
  // the number of pages it expects and gets one angle for each line found, in page order.
  const auto run = run_tool("pdfinfo -f 1 -l " + std::to_string(pages) + " " + quoted(file));
  std::vector<int> out;
  const std::regex rot("Page +\\d+ rot: +(\\d+)");
  for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), rot); it != std::sregex_iterator(); ++it) {
    out.push_back(std::stoi((*it)[1].str()));
  }
  return out;
}

// Builds the arguments with all five keys present, since a missing one is refused by name. The op
// goes in unescaped, and indices and margins are JSON text already, so a caller can pass "[4,0,0]"
// or a number that no float holds.
std::string page_op(std::uint64_t doc, const std::string& op, const std::string& indices, int to = 0,
                    const std::string& margins = "[]") {
  return R"({"docId":)" + std::to_string(doc) + R"(,"op":")" + op + R"(","indices":)" + indices + R"(,"to":)" +
         std::to_string(to) + R"(,"margins":)" + margins + "}";
}

// Gives a test its own folder, a five-page PDF and an application with that PDF open, which the
// tests address as docId 1. TearDown removes the folder while the application is still alive;
// failures to delete are ignored.
class PageCommands : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::is_json(app.open(file)));
    // Dialogs shown while opening are counted here so that dialogs() can leave them out and a test
    // can expect exact numbers.
    opened_dialogs = app.driver.desktop().dialogs().size();
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  // An empty path until the document is first changed: opening alone makes no working copy, which
  // the tests of refused commands rely on.
  fs::path working_copy() { return test::working_copy_of(app.state(), 1).value_or(fs::path()); }
  // Dialogs shown since the document was opened.
  std::size_t dialogs() { return app.driver.desktop().dialogs().size() - opened_dialogs; }
  // Needs at least one dialog to have been shown, as back() on an empty list is undefined.
  ScriptedDesktop::DialogRequest last_dialog() { return app.driver.desktop().dialogs().back(); }

  // The order of these members matters: the file is written into the folder, and members are
  // initialised as declared.
  fs::path folder = test::temp_folder();
  fs::path file = test::write_at(folder / "rapport.pdf", numbered_pdf(5));
  EngineDriver app;
  std::size_t opened_dialogs = 0;
};

// Runs a table of bad calls against one open document, then checks once that none of them left a
// trace. The calls share the application, so a row that changed something would show in the checks
// after the loop.
TEST_F(PageCommands, ArgumentsRefusedBeforeAnyWork) {
  // One more than the 1000 bytes that the last call of this test shows to be accepted.
  const std::string long_text(1001, 'x');
  const std::string decor = R"({"kind":"text","text":"{n}"})";
  std::string zeros_301 = "0";
  // The string starts with one zero and the loop adds 300, which makes 301 entries, one above the
  // 300 that the scan split test gets through.
  for (int i = 1; i < 301; ++i) zeros_301 += ",0";
  struct Case {
    const char* command;
    std::string args;
    std::string refusal;  // an error code, or the start of the text rejection
  };
  // Two kinds of refusal are mixed here. A missing key, a wrong type or a number that does not fit
  // its field (65536 for `to`, 256 for `level`) is answered with a sentence; a well-formed value
  // that the command does not accept is answered with an error code.
  const std::vector<Case> cases{
      {"page_op", R"({"docId":"1","op":"rotate","indices":[],"to":0,"margins":[]})",
       "invalid args `docId` for command `page_op`"},
      {"page_op", R"({"docId":1,"op":"rotate","indices":[],"to":0})", "command page_op missing required key margins"},
      {"page_op", R"({"docId":1,"op":"rotate","indices":[-1],"to":0,"margins":[]})",
       "invalid args `indices` for command `page_op`"},
      {"page_op", R"({"docId":1,"op":"rotate","indices":[],"to":65536,"margins":[]})",
       "invalid args `to` for command `page_op`"},
      {"page_op", page_op(1, "Rotate", "[0]"), "unsupported"},
      {"page_op", page_op(1, " rotate", "[0]"), "unsupported"},
      {"page_op", page_op(1, "crop", "[0]", 0, "[1,1,1,1,1]"), "unsupported"},
      // Beyond a float's range: infinite, refused before the engine.
      {"page_op", page_op(1, "crop", "[0]", 0, "[1e39,0,0,0]"), "bad_range"},
      {"page_op", page_op(1, "crop", "[0]", 0, "[0,0,0,-1e300]"), "bad_range"},
      {"scan_op", R"({"docId":1,"op":"crop","indices":[]})", "unsupported"},
      {"scan_op", R"({"docId":1,"op":"OCR","indices":[]})", "unsupported"},
      {"scan_op", R"({"docId":1,"op":"ocr","indices":[)" + zeros_301 + "]}", "unsupported"},
      {"insert_pages", R"({"docId":1})", "command insert_pages missing required key at"},
      {"impose_pdf", R"({"docId":1,"mode":"2UP","big":false})", "bad_range"},
      {"impose_pdf", R"({"docId":1,"mode":"booklet ","big":false})", "bad_range"},
      {"impose_pdf", R"({"docId":1,"mode":"2up"})", "command impose_pdf missing required key big"},
      {"split_pdf", R"({"docId":1,"every":0,"label":""})", "bad_range"},
      {"compress_pdf", R"({"docId":1,"level":256})", "invalid args `level` for command `compress_pdf`"},
      {"decorate_pages", R"({"docId":1,"decor":{"kind":"text"},"indices":[]})",
       "invalid args `decor` for command `decorate_pages`"},
      {"decorate_pages", R"({"docId":1,"decor":{"kind":"text","text":"a","text":"b"},"indices":[]})",
       "invalid args `decor` for command `decorate_pages`"},
      {"decorate_pages", R"({"docId":1,"decor":{"kind":"text","text":"a","start":-1},"indices":[]})",
       "invalid args `decor` for command `decorate_pages`"},
      {"decorate_pages", R"({"docId":1,"decor":{"kind":"text","text":")" + long_text + R"("},"indices":[]})",
       "unsupported"},
      {"decorate_pages", R"({"docId":1,"decor":{"kind":"text","text":"a","pos":"haut!"},"indices":[]})", "unsupported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.substr(0, 120));
    const auto reply = app.run(c.command, c.args);
    ASSERT_TRUE(test::is_rejected(reply)) << reply.body;
    // Tells the two kinds apart by form: a code such as "bad_range" is lower case without a space,
    // while the sentences contain spaces. The cast is needed because islower is undefined for
    // negative char values.
    if (std::islower(static_cast<unsigned char>(c.refusal[0])) && c.refusal.find(' ') == std::string::npos) {
      EXPECT_EQ(code_of(reply), c.refusal) << reply.body;
    } else {
      // A rejection is a bare JSON string, so its body opens with a quote. The start alone is
      // compared, since the table does not hold the rest of the sentence.
      EXPECT_TRUE(reply.body.starts_with("\"" + c.refusal)) << reply.body;
    }
  }
  // Nothing was asked, changed or journaled.
  EXPECT_EQ(dialogs(), 0u);
  // With no earlier edit in this test, a working copy here would mean that a refused call had
  // started work.
  EXPECT_FALSE(test::working_copy_of(app.state(), 1).has_value());
  EXPECT_TRUE(app.journal().empty());

  // The bounds themselves pass: 1000 bytes of text, a "tc" position.
  const auto at_bound = app.run("decorate_pages", R"({"docId":1,"decor":{"kind":"text","text":")" +
                                                      std::string(1000, 'x') + R"(","pos":"tc"},"indices":[0]})");
  // The code tells who refused: the application answers "unsupported" to 1001 bytes, so
  // "bad_range" shows that this text got past it.
  EXPECT_EQ(code_of(at_bound), "bad_range") << at_bound.body;  // the engine's own limit of 200 characters
}

// Runs a chain of edits on one document, so the page order expected at each step follows from the
// steps before it.
TEST_F(PageCommands, PageOperationsChangeTheWorkingCopyWithUndo) {
  // Indices count from 0: 3 and 4 are "Page 4" and "Page 5", which go in front of the others and
  // keep their order.
  auto moved = app.run("page_op", page_op(1, "move", "[3,4]", 0));
  ASSERT_TRUE(test::is_json(moved)) << moved.body;
  EXPECT_NE(moved.body.find(R"("undo":true)"), std::string::npos);
  EXPECT_NE(moved.body.find(R"("modified":true)"), std::string::npos);
  EXPECT_EQ(page_texts(working_copy()), (std::vector<std::string>{"Page 4", "Page 5", "Page 1", "Page 2", "Page 3"}));
  EXPECT_EQ(test::undo_list_of(app.state(), 1).size(), 1u);

  // Repeated and unsorted indices go to the engine as they are.
  ASSERT_TRUE(test::is_json(app.run("page_op", page_op(1, "rotate", "[4,0,0]"))));
  // Index 0 was given twice yet its page is turned once, to 90 and not 180. The angles follow the
  // current order, so the turned pages are "Page 4" and "Page 3".
  EXPECT_EQ(rotations(working_copy(), 5), (std::vector<int>{90, 0, 0, 0, 90}));
  ASSERT_EQ(test::undo_list_of(app.state(), 1).size(), 2u);
  // An undo entry is a file on disk, not just a record: undo needs it to still be there.
  EXPECT_TRUE(fs::exists(test::undo_list_of(app.state(), 1).back().path));

  // The order is now 4, 5, 1, 2, 3, so indices 1 and 2 are "Page 5" and "Page 1", and 4, 2, 3
  // remain.
  auto deleted = app.run("page_op", page_op(1, "delete", "[1,2]"));
  ASSERT_TRUE(test::is_json(deleted)) << deleted.body;
  EXPECT_EQ(qpdf_pages(working_copy()), 3);
  EXPECT_TRUE(test::qpdf_check(working_copy()));
  EXPECT_EQ(page_texts(working_copy()), (std::vector<std::string>{"Page 4", "Page 2", "Page 3"}));

  // The blank page takes no indices; `to` is 3, the page count at this moment, so the position
  // just past the last page is accepted.
  auto blank = app.run("page_op", page_op(1, "blank", "[]", 3));
  ASSERT_TRUE(test::is_json(blank)) << blank.body;
  EXPECT_EQ(qpdf_pages(working_copy()), 4);

  // The engine judges pages: an index beyond the document changes nothing.
  const std::string before = test::read_at(working_copy());
  EXPECT_EQ(code_of(app.run("page_op", page_op(1, "rotate", "[9]"))), "corrupted");
  EXPECT_EQ(test::read_at(working_copy()), before);
  EXPECT_EQ(code_of(app.run("page_op", page_op(7, "rotate", "[0]"))), "no_such_doc");
  // Four edits succeeded and two calls failed before this line, and the journal holds two entries:
  // successful edits are not what fills it.
  EXPECT_EQ(app.journal().size(), 2u);

  // Undo walks back through the snapshots.
  ASSERT_TRUE(test::is_json(app.run("undo_pages", R"({"docId":1})")));
  // The last successful step was the blank page, so one undo goes from four pages back to three.
  // The two failed calls in between added no step to walk through.
  EXPECT_EQ(qpdf_pages(working_copy()), 3);
}

// Three of five pages split: eight pages in the reply and the working copy;
// 300 entries naming page 0 pass the application and reach the engine.
TEST_F(PageCommands, ScanSplitIsAnEditStepAndItsTimeGrowsWithThePages) {
  const auto split = app.run("scan_op", R"({"docId":1,"op":"split","indices":[0,2,4]})");
  ASSERT_TRUE(test::is_json(split)) << split.body;
  // Counts opening braces: one belongs to the reply itself and the others to its pages. Five pages
  // with three of them split in two make eight.
  EXPECT_EQ(std::count(split.body.begin(), split.body.end(), '{') - 1, 8) << split.body;
  EXPECT_EQ(qpdf_pages(working_copy()), 8);
  std::string zeros = "0";
  // One zero and 299 more: exactly the 300 entries that are still accepted.
  for (int i = 1; i < 300; ++i) zeros += ",0";
  const auto many = app.run("scan_op", R"({"docId":1,"op":"split","indices":[)" + zeros + "]}");
  ASSERT_TRUE(test::is_json(many)) << many.body;
  // The 300 entries name the same page, which is split once: eight pages become nine.
  EXPECT_EQ(qpdf_pages(working_copy()), 9);
  // The three values fit 120 seconds plus 8 per page: 120 + 80 = 200, 120 + 2000 = 2120 and 120 +
  // 160000 = 160120. No upper cap applies, even at 20000 pages.
  EXPECT_EQ(scan_seconds(10), 200u);
  EXPECT_EQ(scan_seconds(250), 2120u);
  EXPECT_EQ(scan_seconds(20000), 160120u);
}

// The position is a gap between pages, so a document of five accepts 0 to 5 and refuses 6.
TEST_F(PageCommands, InsertPagesAtTheEndOrNowhereBeyondIt) {
  const fs::path other = test::write_at(folder / "annexe.pdf", numbered_pdf(2, "Annexe"));
  // Cancelled: null, nothing journaled.
  const auto cancelled = app.run("insert_pages", R"({"docId":1,"at":5})");
  // No answer has been scripted for the dialog, which then behaves as if the user had cancelled.
  EXPECT_EQ(cancelled.body, "null");
  ASSERT_EQ(dialogs(), 1u);
  EXPECT_EQ(last_dialog().filter.label, "PDF");
  EXPECT_EQ(last_dialog().filter.extensions, std::vector<std::string>{"pdf"});

  app.driver.desktop().choose_open(other);
  // A file was chosen, so the refusal concerns the position. The two checks below show that it
  // comes without a working copy or an undo step left behind.
  EXPECT_EQ(code_of(app.run("insert_pages", R"({"docId":1,"at":6})")), "bad_range");
  EXPECT_FALSE(test::working_copy_of(app.state(), 1).has_value());
  EXPECT_TRUE(test::undo_list_of(app.state(), 1).empty());

  app.driver.desktop().choose_open(other);
  const auto appended = app.run("insert_pages", R"({"docId":1,"at":5})");
  ASSERT_TRUE(test::is_json(appended)) << appended.body;
  // A position equal to the page count appends; the inserted pages keep their own order.
  EXPECT_EQ(page_texts(working_copy()),
            (std::vector<std::string>{"Page 1", "Page 2", "Page 3", "Page 4", "Page 5", "Annexe 1", "Annexe 2"}));

  app.driver.desktop().choose_open(other);
  ASSERT_TRUE(test::is_json(app.run("insert_pages", R"({"docId":1,"at":0})")));
  EXPECT_EQ(page_texts(working_copy()).front(), "Annexe 1");
  // Five pages plus the same two-page file inserted twice.
  EXPECT_EQ(qpdf_pages(working_copy()), 9);
}

TEST_F(PageCommands, ExtractWritesTheRangeWhereTheUserChose) {
  const fs::path target = folder / "extrait.pdf";
  // A cancelled save dialog answers false and not an error; the dialog was still shown, with the
  // default name.
  EXPECT_EQ(app.run("extract_pages", R"({"docId":1,"range":"1"})").body, "false");
  EXPECT_EQ(last_dialog().default_name, "extrait.pdf");

  app.driver.desktop().choose_save(target);
  const auto written = app.run("extract_pages", R"({"docId":1,"range":"  4 - 5 , 5,2 "})");
  ASSERT_EQ(written.body, test::created_reply(target, 0));
  // The range lists 4, 5, 5 and 2, but the pages come out in document order and once each. What
  // the user writes selects pages; it does not arrange them.
  EXPECT_EQ(page_texts(target), (std::vector<std::string>{"Page 2", "Page 4", "Page 5"}));
  EXPECT_TRUE(test::qpdf_check(target));
  // The page opens what was created by its position alone.
  const auto opened = app.run("open_pdf", R"({"password":null,"retry":false,"out":0})");
  EXPECT_NE(opened.body.find(R"("name":"extrait.pdf")"), std::string::npos) << opened.body;
  // One file has been created so far, at position 0, so position 1 names nothing.
  EXPECT_EQ(code_of(app.run("open_pdf", R"({"password":null,"retry":false,"out":1})")), "no_such_doc");

  // A range too long fails before the dialog; one beyond the pages after it.
  const std::size_t asked = dialogs();
  // 201 characters can be refused on length alone, without knowing the document, so the user is
  // not asked for a file name in vain.
  EXPECT_EQ(code_of(app.run("extract_pages", R"({"docId":1,"range":")" + std::string(201, '1') + "\"}")), "bad_range");
  EXPECT_EQ(dialogs(), asked);
  app.driver.desktop().choose_save(folder / "autre.pdf");
  EXPECT_EQ(code_of(app.run("extract_pages", R"({"docId":1,"range":"5-6"})")), "bad_range");
  // The destination was already chosen when the range failed, and still no file, not even an empty
  // one, is left there.
  EXPECT_FALSE(fs::exists(folder / "autre.pdf"));

  // The document's own file is never a destination.
  app.driver.desktop().choose_save(file);
  EXPECT_EQ(code_of(app.run("extract_pages", R"({"docId":1,"range":"1"})")), "same_file");
  EXPECT_EQ(page_texts(file).size(), 5u);
  // Nothing of the engine's is left in its private directory.
  EXPECT_TRUE(test::names_matching(test::private_dir_of(app.state(), 1), "out-.*").empty());
}

// Calls the parser directly with a page count of 10. Users write pages from 1, the result counts
// from 0.
TEST(PageRange, ParsedAsTheUserWroteIt) {
  using Pages = std::vector<std::uint16_t>;
  // The rows show what is tolerated: blanks around numbers and dashes (Unicode ones too), a plus
  // sign, leading zeros and empty items between or after commas. Overlaps merge: "2 - 4 , 4,1"
  // gives 0, 1, 2, 3.
  const std::vector<std::pair<std::string, Pages>> good{
      {" 2 - 4 , 4,1 ", {0, 1, 2, 3}},
      {"+2", {1}},
      {"007", {6}},
      {"1,,3", {0, 2}},
      {"1,3,", {0, 2}},
      {"5-10", {4, 5, 6, 7, 8, 9}},
      {"\u00a03\u2003", {2}},
  };
  for (const auto& [text, pages] : good) {
    SCOPED_TRACE(text);
    const auto parsed = parse_page_range(text, 10);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, pages);
  }
  // Refused are reversed or open-ended ranges, page 0, pages past the tenth, a blank inside an
  // item, and text that names no page at all: empty items are skipped, but something must remain.
  for (const std::string text : {"3-1", "0", "1-65536", "5-11", "-5", "5-", "1-2-3", "", " , ", "+", "a", "1 2"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_page_range(text, 10).error().code, ipc::ErrorCode::bad_range);
  }
  // A count above 65,535 is taken as 65,535.
  EXPECT_EQ(parse_page_range("65535", 100000)->front(), 65534);
}

TEST(SplitLabel, LettersDigitsAndSpacesOnly) {
  // The slash and the dash go but the blanks around the dash stay, hence two spaces in a row.
  EXPECT_EQ(split_label("Q3/2024 - bilan"), "Q32024  bilan");
  // Letters and digits are meant in the Unicode sense: accents, Japanese and the fraction sign are
  // kept.
  EXPECT_EQ(split_label("Été ½ 東京"), "Été ½ 東京");
  // What remains is cut to 30.
  EXPECT_EQ(split_label(std::string(40, 'a')), std::string(30, 'a'));
  EXPECT_EQ(split_label("--//"), "");
}

TEST_F(PageCommands, SplitWritesNumberedPartsIntoTheFolder) {
  const fs::path out = folder / "parts";
  fs::create_directory(out);
  // Without a folder the answer is "0", the number of files written, where the commands that write
  // one file answer false or null.
  EXPECT_EQ(app.run("split_pdf", R"({"docId":1,"every":2,"label":""})").body, "0");

  app.driver.desktop().answer_folder(DialogChoice{out});
  // Five pages by two make parts of 2, 2 and 1. The reply names the first part, then 0 for the
  // first run that created files and 3 for its number of parts.
  ASSERT_EQ(app.run("split_pdf", R"({"docId":1,"every":2,"label":""})").body,
            test::created_reply(out / "rapport - partie 1.pdf", 0, 3));
  EXPECT_EQ(page_texts(out / "rapport - partie 1.pdf"), (std::vector<std::string>{"Page 1", "Page 2"}));
  EXPECT_EQ(page_texts(out / "rapport - partie 3.pdf"), (std::vector<std::string>{"Page 5"}));

  // A second run takes free names beside the first; the label is filtered.
  app.driver.desktop().answer_folder(DialogChoice{out});
  // Five pages by three make two parts, and the run's number goes up to 1. The slash is filtered
  // out of the label, so it cannot act as a folder separator in the name.
  ASSERT_EQ(app.run("split_pdf", R"({"docId":1,"every":3,"label":"Q3/lot"})").body,
            test::created_reply(out / "rapport - Q3lot 1.pdf", 1, 2));
  app.driver.desktop().answer_folder(DialogChoice{out});
  // Same arguments as the first run: the existing parts stay and the new ones get " (2)" before
  // the extension.
  ASSERT_EQ(app.run("split_pdf", R"({"docId":1,"every":2,"label":""})").body,
            test::created_reply(out / "rapport - partie 1 (2).pdf", 2, 3));
  // Eight files for 3 + 2 + 3 parts: nothing was overwritten.
  EXPECT_EQ(test::names_in(out),
            (std::vector<std::string>{"rapport - Q3lot 1.pdf", "rapport - Q3lot 2.pdf", "rapport - partie 1 (2).pdf",
                                      "rapport - partie 1.pdf", "rapport - partie 2 (2).pdf", "rapport - partie 2.pdf",
                                      "rapport - partie 3 (2).pdf", "rapport - partie 3.pdf"}));
  EXPECT_TRUE(test::names_matching(test::private_dir_of(app.state(), 1), "part-.*").empty());

  app.driver.desktop().answer_folder(DialogChoice{std::nullopt});
  // A choice that holds no path is an error, unlike a cancelled dialog, which gave "0" above.
  EXPECT_EQ(code_of(app.run("split_pdf", R"({"docId":1,"every":2,"label":""})")), "io");
}

TEST(SplitLimit, MoreThanFiveHundredPartsAreRefusedBeforeTheEngine) {
  const fs::path folder = test::temp_folder();
  // The content need not be a real PDF: the scripted engine reports 501 pages whatever the file
  // holds. At one page a part that is one more than the limit of 500.
  const fs::path file = test::write_at(folder / "long.pdf", "%PDF-1.7 scripted");
  // The engine would stall on Split: the refusal comes first.
  EngineDriver app(test::fake_engine_path(), "@Open:opened=501;Reopen:opened=501;Split:stall");
  ASSERT_TRUE(test::is_json(app.open(file)));
  app.driver.desktop().answer_folder(DialogChoice{folder});
  const auto reply = app.run("split_pdf", R"({"docId":1,"every":1,"label":""})");
  EXPECT_EQ(code_of(reply), "too_large");
  EXPECT_NE(reply.body.find("fichiers"), std::string::npos) << reply.body;
  fs::remove_all(folder);
}

TEST_F(PageCommands, MergeAppendsThePickedFilesInDialogOrder) {
  const fs::path a = test::write_at(folder / "a.pdf", numbered_pdf(1, "Alpha"));
  const fs::path b = test::write_at(folder / "b.pdf", numbered_pdf(2, "Bravo"));
  const fs::path target = folder / "fusion.pdf";
  auto& desktop = app.driver.desktop();

  EXPECT_EQ(app.run("merge_pdfs", R"({"docId":1})").body, "false");
  // Three picks, the middle one without a path: it is passed over and the others keep the dialog's
  // order, b before a, after the open document's own pages.
  desktop.answer_open_files(std::vector<DialogChoice>{{b}, {std::nullopt}, {a}});
  desktop.choose_save(target);
  ASSERT_EQ(app.run("merge_pdfs", R"({"docId":1})").body, test::created_reply(target, 0));
  EXPECT_EQ(page_texts(target), (std::vector<std::string>{"Page 1", "Page 2", "Page 3", "Page 4", "Page 5", "Bravo 1",
                                                          "Bravo 2", "Alpha 1"}));
  // Five pages of the document, two of b and one of a.
  EXPECT_EQ(qpdf_pages(target), 8);
  const auto shown = desktop.dialogs();
  // The files are asked for first and the destination last, which is what lets the command compare
  // the destination with the picked files.
  EXPECT_EQ(shown[shown.size() - 2].kind, "open-files");
  EXPECT_EQ(shown.back().default_name, "fusion.pdf");

  // A picked file or the document's own file is never the destination.
  for (const fs::path& taken : {a, file}) {
    desktop.answer_open_files(std::vector<DialogChoice>{{a}});
    desktop.choose_save(taken);
    EXPECT_EQ(code_of(app.run("merge_pdfs", R"({"docId":1})")), "same_file");
  }
  // Being refused as a destination left the picked file as it was.
  EXPECT_EQ(page_texts(a), std::vector<std::string>{"Alpha 1"});

  // 51 files: refused before the save dialog.
  const std::size_t asked = dialogs();
  desktop.answer_open_files(std::vector<DialogChoice>(51, DialogChoice{a}));
  const auto many = app.run("merge_pdfs", R"({"docId":1})");
  EXPECT_EQ(code_of(many), "too_large");
  // One more dialog, the file picker: the count is checked before a destination is asked for.
  EXPECT_EQ(dialogs(), asked + 1);
  desktop.answer_open_files(std::vector<DialogChoice>{{std::nullopt}});
  // When no pick has a path the command fails, whereas a choice without a path among usable ones
  // was passed over above. An empty answer, next, counts as a cancel.
  EXPECT_EQ(code_of(app.run("merge_pdfs", R"({"docId":1})")), "too_large");
  desktop.answer_open_files({});  // cancelled
  EXPECT_EQ(app.run("merge_pdfs", R"({"docId":1})").body, "false");
}

TEST_F(PageCommands, ImposeOntoSheetsNeverOverAnOpenDocument) {
  const fs::path second = test::write_at(folder / "second.pdf", numbered_pdf(1));
  // Another name for the fixture's application, so the second file is opened beside the first in
  // the same one, and both are open documents.
  EngineDriver& driver = app;
  driver.driver.desktop().choose_open(second);
  ASSERT_TRUE(test::is_json(driver.run("open_pdf", R"({"password":null,"retry":false,"found":null,"recent":null})")));

  // Both calls are cancelled and serve to read the proposed name, which depends on the mode: one
  // for the booklet, another for pages per sheet.
  EXPECT_EQ(app.run("impose_pdf", R"({"docId":1,"mode":"booklet","big":false})").body, "false");
  EXPECT_EQ(last_dialog().default_name, "livret.pdf");
  EXPECT_EQ(app.run("impose_pdf", R"({"docId":1,"mode":"4up","big":true})").body, "false");
  EXPECT_EQ(last_dialog().default_name, "pages-par-feuille.pdf");

  app.driver.desktop().choose_save(second);
  // The command works on document 1, but the destination is the file of the other open document:
  // the refusal covers that one as well.
  EXPECT_EQ(code_of(app.run("impose_pdf", R"({"docId":1,"mode":"2up","big":false})")), "same_file");
  EXPECT_EQ(page_texts(second), std::vector<std::string>{"Page 1"});

  const fs::path target = folder / "livret.pdf";
  app.driver.desktop().choose_save(target);
  ASSERT_EQ(app.run("impose_pdf", R"({"docId":1,"mode":"booklet","big":false})").body, test::created_reply(target, 0));
  // Five pages make a booklet of eight, two to a side: four sides.
  EXPECT_EQ(qpdf_pages(target), 4);
  EXPECT_TRUE(test::qpdf_check(target));
  // The last page is looked for because five pages do not fill the eight places of the booklet; it
  // must not be lost among the blanks.
  EXPECT_NE(run_tool("pdftotext " + quoted(target) + " -").out.find("Page 5"), std::string::npos);

  app.driver.desktop().choose_save(folder / "x.pdf");
  EXPECT_EQ(code_of(app.run("impose_pdf", R"({"docId":9,"mode":"2up","big":false})")), "no_such_doc");
}

TEST_F(PageCommands, DecorationsAreStampedAsAnEdit) {
  // An empty list of indices means all pages. {n} and {total} are filled in page by page, so the
  // third page reads "3/5".
  const auto numbered = app.run("decorate_pages", R"({"docId":1,"decor":{"kind":"text","text":"{n}/{total}",
      "pos":"bc","extra":1},"indices":[]})");
  ASSERT_TRUE(test::is_json(numbered)) << numbered.body;
  const auto texts = page_texts(working_copy());
  ASSERT_EQ(texts.size(), 5u);
  for (std::size_t n = 1; n <= 5; ++n) {
    EXPECT_NE(texts[n - 1].find(std::to_string(n) + "/5"), std::string::npos) << texts[n - 1];
  }
  EXPECT_EQ(test::undo_list_of(app.state(), 1).size(), 1u);

  // The array form, with the defaults filled in from the end.
  const auto stamped = app.run("decorate_pages", R"({"docId":1,"decor":["text","BROUILLON","tl"],"indices":[1,1]})");
  // In the array form the place in the list says which field is meant: kind, text, position. Index
  // 1 is given twice and the stamp lands on the second page, not on the first.
  ASSERT_TRUE(test::is_json(stamped)) << stamped.body;
  EXPECT_NE(page_texts(working_copy())[1].find("BROUILLON"), std::string::npos);
  EXPECT_EQ(page_texts(working_copy())[0].find("BROUILLON"), std::string::npos);

  EXPECT_EQ(code_of(app.run("decorate_pages", R"({"docId":1,"decor":{"kind":"ruban","text":"x"},"indices":[]})")),
            "unsupported");
  // Two successful calls, two undo steps: the unknown kind added none.
  EXPECT_EQ(test::undo_list_of(app.state(), 1).size(), 2u);
}

TEST_F(PageCommands, SaveDialogsProposeThePagesNames) {
  struct Case {
    const char* command;
    std::string args;
    std::string proposed;
  };
  // Repeats text by whole copies, so a letter of two bytes such as "é" is never cut in the
  // expected name.
  const auto repeated = [](std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  // No dialog is answered, so nothing is written. A name loses what a file name may not hold; if
  // nothing is left, as with " /// ", the command's default is proposed. 150 "é" are 300 bytes, so
  // the 200 allowed hold 100 of them, and the extension is added after the cut.
  const Case cases[] = {
      {"extract_pages", R"("range":"1","name":"Auszug")", "Auszug.pdf"},
      {"extract_pages", R"("range":"1","name":"../../etc/passwd")", "etcpasswd.pdf"},
      {"extract_pages", R"("range":"1","name":" /// ")", "extrait.pdf"},
      // names made from the document's own keep what a file name may hold, within 200 bytes
      {"extract_pages", R"("range":"1","name":"Rapport d'activité, v1.2 pages 3–27")",
       "Rapport d'activité, v1.2 pages 3–27.pdf"},
      {"extract_pages", R"("range":"1","name":". .a\tb\u0085c")", "abc.pdf"},
      {"extract_pages", R"("range":"1","name":")" + repeated("é", 150) + "\"", repeated("é", 100) + ".pdf"},
      {"save_pdf", R"x("add":[],"remove":[],"fields":[],"texts":[],"copy":true,"name":"lettre (copie)")x",
       "lettre (copie).pdf"},
      {"save_pdf", R"("add":[],"remove":[],"fields":[],"texts":[],"copy":true)", "document.pdf"},
      {"impose_pdf", R"("mode":"booklet","big":false,"name":"Broschüre")", "Broschüre.pdf"},
      {"impose_pdf", R"("mode":"2up","big":false,"name":null)", "pages-par-feuille.pdf"},
      {"compress_pdf", R"("level":2,"name":"compressed")", "compressed.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const auto reply = app.run(c.command, R"({"docId":1,)" + c.args + "}");
    // Commands differ in how they report a cancel, so the three forms are accepted; the point here
    // is the name checked next.
    EXPECT_TRUE(reply.body == "false" || reply.body == "null" || reply.body == "0") << reply.body;  // cancelled
    EXPECT_EQ(last_dialog().default_name, c.proposed);
  }
}

TEST_F(PageCommands, CompressAnswersBothSizes) {
  EXPECT_EQ(app.run("compress_pdf", R"({"docId":1,"level":0})").body, "null");
  EXPECT_EQ(last_dialog().default_name, "compresse.pdf");

  const fs::path target = folder / "petit.pdf";
  app.driver.desktop().choose_save(target);
  const auto reply = app.run("compress_pdf", R"({"docId":1,"level":200})");
  ASSERT_TRUE(test::is_json(reply)) << reply.body;
  // The reply is an array: the document's size, the new file's size, then the same description of
  // the created file that other commands give. The sizes are compared with those on disk.
  EXPECT_EQ(reply.body, "[" + std::to_string(fs::file_size(file)) + "," + std::to_string(fs::file_size(target)) + "," +
                            test::created_reply(target, 0) + "]");
  EXPECT_EQ(page_texts(target).size(), 5u);
  EXPECT_TRUE(test::qpdf_check(target));

  app.driver.desktop().choose_save(file);
  // The document's own file is refused as a destination here too, although a level was given and
  // the dialog was answered.
  EXPECT_EQ(code_of(app.run("compress_pdf", R"({"docId":1,"level":2})")), "same_file");
}

}  // namespace
}  // namespace kavro::app
