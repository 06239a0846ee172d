// Document files through the real engine: cover, contents with the right
// page numbers and working links, bookmarks per part (qpdf's outline view),
// page numbers stamped (pdftotext), and the refusals, after which neither the
// destination nor any intermediate file has changed.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine_harness.h"
#include "pdf_builder.h"
#include "tool_output.h"

namespace kavro::test {
namespace {

// Drives a live engine process with generated PDFs and reads the merged file back with outside
// tools. An Options value and a list of path and title pairs go through dossier_request into one
// JSON request. The fixture's engine_ answers it and, on "Done", dest_ holds the result that
// page_text, bookmarks, link_pages and the qpdf calls then inspect. The defaults ask for every
// feature, so a test changes just the fields it is about. The fixture's parts have 2, 5 and 1
// pages, and the expected page numbers below are sums over those counts plus the cover and
// contents pages.
struct Options {
  std::string title = "Annual report";
  std::string subtitle = "Everything in one file";
  std::string author = "Ann Author";
  std::string date = "1 March 2026";
  bool toc = true;
  bool numbers = true;
  bool bookmarks = true;
  std::string lang = "en";
};

// Builds the request by hand as text. Paths, titles and the other strings go through json_quote,
// which supplies the surrounding quotes, so none are written around them here.
std::string dossier_request(const std::vector<std::pair<std::string, std::string>>& parts, const Options& o,
                            const std::string& dest) {
  std::string list;
  for (const auto& [path, title] : parts) {
    // The comma goes before each entry except the first, so one part has no stray comma and no
    // parts give "parts":[], the form the refusal test sends.
    if (!list.empty()) list += ",";
    list += "{\"path\":" + json_quote(path) + ",\"title\":" + json_quote(title) + "}";
  }
  // Writes the bare JSON words true and false; std::to_string on a bool would give 1 or 0.
  auto flag = [](bool b) { return b ? std::string("true") : std::string("false"); };
  return "{\"Dossier\":{\"parts\":[" + list + "],\"opts\":{\"title\":" + json_quote(o.title) +
         ",\"subtitle\":" + json_quote(o.subtitle) + ",\"author\":" + json_quote(o.author) +
         ",\"date\":" + json_quote(o.date) + ",\"toc\":" + flag(o.toc) + ",\"numbers\":" + flag(o.numbers) +
         ",\"bookmarks\":" + flag(o.bookmarks) + ",\"lang\":" + json_quote(o.lang) + "},\"dest\":" + json_quote(dest) +
         "}}";
}

// `count` pages, each showing "<name>p<k>".
std::string named_pages(const std::string& name, int count) {
  std::vector<PageSpec> pages;
  // Counting from 1 makes the mark agree with the part's own page number: named_pages("B", 5)
  // shows Bp1 to Bp5, so a page in the merged file tells which part and which page it came from.
  for (int k = 1; k <= count; ++k)
    pages.push_back({595.28f, 841.89f, 0, text_at(72, 700, 12, name + "p" + std::to_string(k)), ""});
  return simple_pdf(pages);
}

// "title>page" for each bookmark, in order.
std::string bookmarks(const std::string& path) {
  // The Python script sits inside single quotes for the shell, so it must use double quotes only,
  // and path must not contain a single quote. Only the top level of the outline is printed, with
  // pages counted from 1, and print adds the newline that the expected strings end with.
  return tool_output("qpdf --json --json-key=outlines '" + path + "' | " + std::string(kPython) +
                     " -c '\n"
                     "import json,sys\n"
                     "print(\"|\".join(o[\"title\"]+\">\"+str(o[\"destpageposfrom1\"]) for o in "
                     "json.load(sys.stdin)[\"outlines\"]))\n"
                     "'");
}

std::string page_text(const std::string& path, int page) {
  // The same number is given as first and last page, which limits the output to that one page,
  // counted from 1. The layout mode keeps text in its columns, so a page number at the right edge
  // of the contents ends its line.
  const std::string n = std::to_string(page);
  return tool_output("pdftotext -q -f " + n + " -l " + n + " -layout '" + path + "' - 2>/dev/null");
}

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The page number stamp "k / n"; the layout mode may close up its spaces.
bool has_number(const std::string& text, const std::string& k, const std::string& n) {
  return has(text, k + " / " + n) || has(text, k + "/" + n);
}

// GoogleTest builds a new fixture object for each test, so a test gets an engine and generated
// inputs of its own and cannot see another test's output.
class EngineDossier : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = engine_.private_dir() + "/work";
    // A fatal failure in SetUp keeps the test body from running, so no test starts without its
    // work directory.
    ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "'").c_str()), 0);
    a_ = dir_ + "/alpha.pdf";
    // The extension is in capitals on purpose: the part has to be taken as a PDF all the same, and
    // its untitled entry has to read "bravo" without the extension.
    b_ = dir_ + "/bravo.PDF";
    c_ = dir_ + "/charlie.pdf";
    write_file(a_, named_pages("A", 2));
    write_file(b_, named_pages("B", 5));
    write_file(c_, named_pages("C", 1));
    // Only the path is set here. No file exists at it until a request succeeds or a test writes
    // one.
    dest_ = dir_ + "/out.pdf";
  }

  // Covers a plain title, an empty one that falls back to the file name, and one with parentheses,
  // which delimit literal strings in PDF syntax and so must survive being written into the file.
  std::vector<std::pair<std::string, std::string>> three() const {
    return {{a_, "First part"}, {b_, ""}, {c_, "Third (last)"}};
  }

  EngineProcess engine_;
  std::string dir_, a_, b_, c_, dest_;
};

TEST_F(EngineDossier, CoverContentsBookmarksAndNumbers) {
  ASSERT_EQ(engine_.request(dossier_request(three(), Options{}, dest_)), "\"Done\"");
  EXPECT_TRUE(qpdf_check_clean(dest_));
  // One cover, one contents page and 2 + 5 + 1 part pages make 10.
  EXPECT_EQ(tool_output("qpdf --show-npages '" + dest_ + "'"), "10\n");
  const std::string info = tool_output("pdfinfo '" + dest_ + "'");
  EXPECT_TRUE(has(info, "Title:           Annual report")) << info;
  EXPECT_TRUE(has(info, "Producer:        PDF Kavro")) << info;

  const std::string cover = page_text(dest_, 1);
  EXPECT_TRUE(has(cover, "Annual report"));
  EXPECT_TRUE(has(cover, "Ann Author"));
  // A stamp on the cover would read "1 / 10", and nothing else on that page contains "10", so its
  // absence shows that the cover is not stamped.
  EXPECT_FALSE(has(cover, "10"));
  const std::string contents = page_text(dest_, 2);
  EXPECT_TRUE(has(contents, "Contents"));
  // The cover still counts although it carries no number, so the contents page is 2 of 10.
  EXPECT_TRUE(has_number(contents, "2", "10"));
  // Parts start on pages 3, 5 and 10; an untitled part shows its file name.
  EXPECT_TRUE(has(contents, "First part")) << contents;
  EXPECT_TRUE(has(contents, "bravo")) << contents;
  EXPECT_TRUE(has(contents, "Third (last)")) << contents;
  // The space before and the newline after tie each number to the end of a line, where the page
  // column stands.
  for (const char* number : {" 3\n", " 5\n", " 10\n"}) EXPECT_TRUE(has(contents, number)) << number << contents;
  EXPECT_TRUE(has(page_text(dest_, 3), "Ap1"));
  EXPECT_TRUE(has_number(page_text(dest_, 3), "3", "10"));
  EXPECT_TRUE(has(page_text(dest_, 10), "Cp1"));
  EXPECT_TRUE(has_number(page_text(dest_, 10), "10", "10"));

  // One line for each page: its own number, then the pages its links lead to. Only the contents
  // page has links here, one for each part.
  EXPECT_EQ(link_pages(dest_), "1\n2 3 5 10\n3\n4\n5\n6\n7\n8\n9\n10\n");
  EXPECT_EQ(bookmarks(dest_), "Contents>2|First part>3|bravo>5|Third (last)>10\n");
  // This page mode asks a viewer to show the bookmarks panel when the document opens.
  EXPECT_TRUE(has(tool_output("qpdf --json --json-key=qpdf '" + dest_ + "'"), "\"/PageMode\": \"/UseOutlines\""));
  // Nothing of the work is left beside the destination.
  EXPECT_EQ(dir_entries(dir_), (std::set<std::string>{"alpha.pdf", "bravo.PDF", "charlie.pdf", "out.pdf"}));
}

TEST_F(EngineDossier, TitlesBeyondWinAnsiKeepTheirCharacters) {
  // Greek (the provided faces have it) and Chinese (only an installed face
  // may): searchable and copyable on the cover and the contents page.
  const std::string greek = "\xCE\x95\xCE\xB9\xCF\x83\xCE\xB1\xCE\xB3\xCF\x89\xCE\xB3\xCE\xAE";
  const std::string chinese = "\xE6\xA6\x82\xE8\xA6\x81";
  Options options;
  // One title mixes both scripts, so the cover must draw them together.
  options.title = greek + " " + chinese;
  ASSERT_EQ(engine_.request(dossier_request({{a_, greek}, {b_, chinese}, {c_, "Plain"}}, options, dest_)), "\"Done\"");
  EXPECT_TRUE(qpdf_check_clean(dest_));
  const std::string cover = page_text(dest_, 1);
  EXPECT_TRUE(has(cover, greek) && has(cover, chinese)) << cover;
  const std::string contents = page_text(dest_, 2);
  for (const std::string& piece : {greek, chinese, std::string("Plain")}) EXPECT_TRUE(has(contents, piece)) << contents;
  // No title here contains a question mark, so one on the page would stand for a character that
  // was replaced.
  EXPECT_FALSE(has(contents, "?")) << contents;
  // The numbers stay right-aligned after the titles' leaders.
  for (const char* number : {" 3\n", " 5\n", " 10\n"}) EXPECT_TRUE(has(contents, number)) << number << contents;
}

// A one-paragraph Word package, zipped by the zip tool from its three parts.
void write_docx(const std::string& path, const std::string& text) {
  const std::string parts = make_temp_dir();
  // ASSERT_EQ needs a function that returns void, and on failure it leaves only this function; the
  // calling test goes on.
  ASSERT_EQ(std::system(("mkdir -p '" + parts + "/_rels' '" + parts + "/word'").c_str()), 0);
  write_file(
      parts + "/[Content_Types].xml",
      R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)");
  write_file(
      parts + "/_rels/.rels",
      R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)");
  // The text is placed in the XML as it is, so callers must pass none of the characters XML
  // reserves, such as & or <.
  write_file(
      parts + "/word/document.xml",
      R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
      R"(<w:body><w:p><w:r><w:t>)" +
          text + R"(</w:t></w:r></w:p></w:body></w:document>)");
  // Changing into the directory first makes the stored names relative to the package root, as the
  // relationship target expects. It also means path must be absolute. The quotes keep the shell
  // from reading the brackets as a pattern.
  ASSERT_EQ(
      std::system(("cd '" + parts + "' && zip -q -X '" + path + "' '[Content_Types].xml' _rels/.rels word/document.xml")
                      .c_str()),
      0);
}

TEST_F(EngineDossier, ThreePdfsAndAWordFile) {
  const std::string letter = dir_ + "/letter.docx";
  write_docx(letter, "Dear committee");
  ASSERT_EQ(engine_.request(dossier_request({{a_, ""}, {b_, ""}, {letter, "Letter"}, {c_, ""}}, Options{}, dest_)),
            "\"Done\"");
  // Cover, contents, 2 + 5 pages, the letter's page, 1 page.
  EXPECT_EQ(tool_output("qpdf --show-npages '" + dest_ + "'"), "11\n");
  const std::string contents = page_text(dest_, 2);
  for (const char* number : {" 3\n", " 5\n", " 10\n", " 11\n"})
    EXPECT_TRUE(has(contents, number)) << number << contents;
  EXPECT_TRUE(has(page_text(dest_, 10), "Dear committee"));
  EXPECT_TRUE(has_number(page_text(dest_, 10), "10", "11"));
  // The first 14 characters are exactly the lines for the cover and the contents page; the part
  // pages are left out of the comparison.
  EXPECT_EQ(link_pages(dest_).substr(0, 14), "1\n2 3 5 10 11\n");
  EXPECT_EQ(bookmarks(dest_), "Contents>2|alpha>3|bravo>5|Letter>10|charlie>11\n");
  // The converted file is gone.
  EXPECT_EQ(dir_entries(dir_),
            (std::set<std::string>{"alpha.pdf", "bravo.PDF", "charlie.pdf", "letter.docx", "out.pdf"}));
}

TEST_F(EngineDossier, PartsThatAreNotPdfAreConvertedFirst) {
  const std::string notes = dir_ + "/notes.txt";
  write_file(notes, "Delta notes\n");
  Options o;
  o.title = "";
  // With neither cover nor contents the parts start at page 1: alpha on 1 and 2, the converted
  // notes on 3, charlie on 4.
  o.toc = false;
  ASSERT_EQ(engine_.request(dossier_request({{a_, ""}, {notes, ""}, {c_, ""}}, o, dest_)), "\"Done\"");
  EXPECT_EQ(tool_output("qpdf --show-npages '" + dest_ + "'"), "4\n");
  EXPECT_TRUE(has(page_text(dest_, 3), "Delta notes"));
  EXPECT_EQ(bookmarks(dest_), "alpha>1|notes>3|charlie>4\n");
  // The converted file is gone.
  EXPECT_EQ(dir_entries(dir_),
            (std::set<std::string>{"alpha.pdf", "bravo.PDF", "charlie.pdf", "notes.txt", "out.pdf"}));
}

TEST_F(EngineDossier, BlankTitleGivesNoCoverAndNoInformation) {
  Options o;
  // Spaces and a tab count as no title: the cover is dropped, leaving one contents page and 8 part
  // pages, and no Title entry is written.
  o.title = " \t ";
  o.lang = "de";
  ASSERT_EQ(engine_.request(dossier_request(three(), o, dest_)), "\"Done\"");
  EXPECT_EQ(tool_output("qpdf --show-npages '" + dest_ + "'"), "9\n");
  EXPECT_FALSE(has(tool_output("pdfinfo '" + dest_ + "'"), "Title:"));
  const std::string contents = page_text(dest_, 1);
  EXPECT_TRUE(has(contents, "Inhaltsverzeichnis"));
  EXPECT_TRUE(has_number(contents, "1", "9")) << contents;
  EXPECT_EQ(bookmarks(dest_), "Inhaltsverzeichnis>1|First part>2|bravo>4|Third (last)>9\n");

  // Bookmarks without contents, and nothing else asked.
  o.toc = false;
  o.numbers = false;
  ASSERT_EQ(engine_.request(dossier_request(three(), o, dest_)), "\"Done\"");
  EXPECT_EQ(tool_output("qpdf --show-npages '" + dest_ + "'"), "8\n");
  EXPECT_EQ(bookmarks(dest_), "First part>1|bravo>3|Third (last)>8\n");
  // A stamp on page 1 would contain the total, 8, while the page's own text is just "Ap1".
  EXPECT_FALSE(has(page_text(dest_, 1), "8"));
}

TEST_F(EngineDossier, TwentySevenPartsNeedTwoContentsPages) {
  // The same one-page file may be listed repeatedly, and each entry becomes a part with a page of
  // its own.
  std::vector<std::pair<std::string, std::string>> parts(27, {c_, ""});
  Options o;
  o.title = "";
  o.bookmarks = false;
  ASSERT_EQ(engine_.request(dossier_request(parts, o, dest_)), "\"Done\"");
  EXPECT_EQ(tool_output("qpdf --show-npages '" + dest_ + "'"), "29\n");
  const std::string links = link_pages(dest_);
  // The second contents page links only to 29, so 26 entries fit on the first. Part 27 starts on
  // page 2 + 27 = 29.
  EXPECT_TRUE(has(links, "\n2 29\n3\n")) << links;
  EXPECT_TRUE(has(page_text(dest_, 2), "27."));
}

// A part's links by name still lead to its own pages, behind the front
// pages or as the first part, and a second copy of the part gets names of
// its own; its form fields come along.
TEST_F(EngineDossier, PartsKeepTheirLinksByNameAndTheirForms) {
  const std::string linked = dir_ + "/linked.pdf";
  write_file(linked, linked_form_pdf());
  // With nothing in front, the first copy keeps pages 1 and 2 and the second takes 3 and 4, so its
  // links must move by 2.
  Options bare;
  bare.title = "";
  bare.toc = false;
  bare.numbers = false;
  struct Case {
    Options opts;
    std::vector<std::pair<std::string, std::string>> parts;
    const char* links;
    const char* fields;
  };
  // In the first case the linked part starts on page 5, after cover, contents and alpha's two
  // pages, so its links 1 2 2 1 become 5 6 6 5, and 7 8 8 7 in the second copy. The copy's fields
  // gain "-2" because PDF form fields with the same full name count as one field.
  const Case cases[] = {
      {Options{},
       {{a_, ""}, {linked, ""}, {linked, ""}},
       "1\n2 3 5 7\n3\n4\n5 6 6 5\n6\n7 8 8 7\n8\n",
       "name@5 secret@6 name-2@7 secret-2@8\n"},
      {bare, {{linked, ""}, {linked, ""}}, "1 2 2 1\n2\n3 4 4 3\n4\n", "name@1 secret@2 name-2@3 secret-2@4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parts.size());
    ASSERT_EQ(engine_.request(dossier_request(c.parts, c.opts, dest_)), "\"Done\"");
    EXPECT_TRUE(qpdf_check_clean(dest_));
    EXPECT_EQ(link_pages(dest_), c.links);
    EXPECT_EQ(form_fields(dest_), c.fields);
  }
}

TEST_F(EngineDossier, RefusalsLeaveNothingBehind) {
  // Known content at the destination lets the loop tell an untouched file from one that was
  // removed or rewritten.
  write_file(dest_, "previous");
  const std::string locked = dir_ + "/locked.pdf", opened = dir_ + "/open.pdf", empty = dir_ + "/empty.pdf";
  ASSERT_EQ(std::system(("qpdf --encrypt secret owner 256 -- '" + a_ + "' '" + locked + "'").c_str()), 0);
  // This file has an empty user password, so it could be opened without asking, yet the engine is
  // expected to answer password_required as it does for the locked one.
  ASSERT_EQ(std::system(("qpdf --encrypt '' owner 256 -- '" + a_ + "' '" + opened + "'").c_str()), 0);
  write_file(empty, build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
  const std::string notes = dir_ + "/notes.docx", broken = dir_ + "/broken.pdf";
  write_file(notes, "not a package");
  const std::string sheet = dir_ + "/sheet.odt";
  write_file(sheet, "not a kind we convert");
  write_file(broken, "%PDF-1.7 nothing");
  // Taken after the last input is written, so a name that appears or vanishes later comes from a
  // request.
  const auto before = dir_entries(dir_);

  Options long_date;
  // One character over the accepted length of 60, just as the list below is one part over the
  // accepted 100.
  long_date.date = std::string(61, 'd');
  std::vector<std::pair<std::string, std::string>> many(101, {c_, ""});
  struct Case {
    std::vector<std::pair<std::string, std::string>> parts;
    Options opts;
    const char* reply;
  };
  const Case cases[] = {
      {{}, Options{}, "{\"Err\":\"bad_range\"}"},
      {many, Options{}, "{\"Err\":\"bad_range\"}"},
      {three(), long_date, "{\"Err\":\"bad_range\"}"},
      {{{a_, ""}, {locked, ""}}, Options{}, "{\"Err\":\"password_required\"}"},
      {{{opened, ""}}, Options{}, "{\"Err\":\"password_required\"}"},
      {{{a_, ""}, {empty, ""}}, Options{}, "{\"Err\":\"corrupted\"}"},
      {{{a_, ""}, {broken, ""}}, Options{}, "{\"Err\":\"unsupported\"}"},
      {{{a_, ""}, {dir_ + "/missing.pdf", ""}}, Options{}, "{\"Err\":\"io\"}"},
      {{{a_, ""}, {notes, ""}}, Options{}, "{\"Err\":\"corrupted\"}"},
      {{{a_, ""}, {sheet, ""}}, Options{}, "{\"Err\":\"unsupported\"}"},
      {{{a_, ""}, {dest_, ""}}, Options{}, "{\"Err\":\"same_file\"}"},
  };
  // One engine serves all the cases in turn, so after each refusal it must still answer the next
  // request.
  for (const Case& c : cases) {
    EXPECT_EQ(engine_.request(dossier_request(c.parts, c.opts, dest_)), c.reply) << c.parts.size();
    EXPECT_EQ(read_file(dest_), "previous");
    EXPECT_EQ(dir_entries(dir_), before);
  }
  // The limits themselves are accepted.
  Options sixty;
  sixty.date = std::string(60, 'd');
  EXPECT_EQ(engine_.request(dossier_request({{c_, ""}}, sixty, dest_)), "\"Done\"");
  EXPECT_EQ(engine_.request(dossier_request(std::vector(100, std::pair{c_, std::string()}), Options{}, dest_)),
            "\"Done\"");
  // At 26 entries a page, 100 parts need 4 contents pages; with the cover and 100 part pages that
  // makes 105.
  EXPECT_EQ(tool_output("qpdf --show-npages '" + dest_ + "'"), "105\n");
}

}  // namespace
}  // namespace kavro::test
