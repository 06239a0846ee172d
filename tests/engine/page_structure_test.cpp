// What cut, joined and moved pages keep of their document's structure,
// through the real engine: page labels, the structure tree of tagged files,
// bookmarks and links, article threads. Results are read back with qpdf's
// JSON (page_structure.py), pdfinfo and qpdf --check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "corpus.h"
#include "engine_harness.h"
#include "pdf_builder.h"
#include "tool_output.h"

namespace kavro::test {
namespace {

constexpr const char* kDone = "\"Done\"";

std::string stream(const std::string& dict, const std::string& body) {
  return "<< " + dict + " /Length " + std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream";
}

// A document of 300 x 300 pages: object 1 is the catalog (with
// `catalog_extra`), 2 the page tree (giving Helvetica as /F1), 3 the font,
// then page i as object 4 + i (with `page_extra[i]`), then each page's
// content (`contents[i]`, else its word of `words`), then `more` from object
// 4 + 2n on.
std::string pages_pdf(const std::vector<std::string>& words, const std::string& catalog_extra,
                      const std::vector<std::string>& page_extra = {}, const std::vector<std::string>& more = {},
                      const std::vector<std::string>& contents = {}) {
  const std::size_t n = words.size();
  std::vector<std::string> objects;
  std::string kids;
  for (std::size_t i = 0; i < n; ++i) kids += std::to_string(4 + i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) +
                    " /MediaBox [0 0 300 300] /Resources << /Font << /F1 3 0 R >> >> >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (std::size_t i = 0; i < n; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(4 + n + i) + " 0 R " +
                      (i < page_extra.size() ? page_extra[i] : "") + " >>");
  }
  for (std::size_t i = 0; i < n; ++i) {
    objects.push_back(stream("", i < contents.size() ? contents[i] : text_at(50, 150, 20, words[i])));
  }
  objects.insert(objects.end(), more.begin(), more.end());
  return build_pdf(objects);
}

// The lines of page_structure.py for the file, by their name.
std::map<std::string, std::string> structure_of(const std::string& path) {
  const std::string out = tool_output(std::string(kPython) + " '" + std::string(KAVRO_SOURCE_DIR) +
                                      "/tests/engine/page_structure.py' '" + path + "'");
  std::map<std::string, std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    if (value.starts_with(' ')) value.erase(0, 1);
    lines[line.substr(0, colon)] = value;
  }
  return lines;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

std::string list(const std::vector<std::string>& paths) {
  std::string out = "[";
  for (const auto& path : paths) out += (out.size() > 1 ? "," : "") + json_quote(path);
  return out + "]";
}

std::string page_op(const std::string& op, const std::string& indices, int to, const std::string& out) {
  return "{\"PageOp\":{\"op\":\"" + op + "\",\"indices\":[" + indices + "],\"to\":" + std::to_string(to) +
         ",\"margins\":[],\"out\":" + json_quote(out) + "}}";
}
std::string extract(const std::string& indices, const std::string& dest) {
  return "{\"Extract\":{\"indices\":[" + indices + "],\"dest\":" + json_quote(dest) + "}}";
}
std::string insert(const std::string& other, int at, const std::string& out) {
  return "{\"Insert\":{\"other\":" + json_quote(other) + ",\"at\":" + std::to_string(at) +
         ",\"out\":" + json_quote(out) + "}}";
}
std::string merge(const std::vector<std::string>& others, const std::string& dest) {
  return "{\"Merge\":{\"others\":" + list(others) + ",\"dest\":" + json_quote(dest) + "}}";
}
std::string split(int every, const std::vector<std::string>& outs) {
  return "{\"Split\":{\"every\":" + std::to_string(every) + ",\"outs\":" + list(outs) + "}}";
}

// Three tagged pages: "alpha" in a paragraph; a picture (a figure whose
// alternate text is "passport of Jane Roe", named fig1 in the ID tree) and
// "bravo"; "charlie" and a link to page one, tagged as a Link element. The
// paragraphs are of the custom type Para, which the role map gives `role`.
std::string tagged_pdf(const std::string& role = "/P") {
  auto marked = [](const std::string& tag, int id, const std::string& body) {
    return "/" + tag + " << /MCID " + std::to_string(id) + " >> BDC " + body + "EMC\n";
  };
  return pages_pdf(
      {"alpha", "bravo", "charlie"}, "/StructTreeRoot 10 0 R /MarkInfo << /Marked true >>",
      {"/StructParents 0", "/StructParents 1 /Resources << /Font << /F1 3 0 R >> /XObject << /Im1 19 0 R >> >>",
       "/StructParents 2 /Annots [18 0 R]"},
      {
          "<< /Type /StructTreeRoot /K 11 0 R /ParentTree 17 0 R /ParentTreeNextKey 4 /RoleMap << /Para " + role +
              " >> /IDTree << /Names [(fig1) 13 0 R] >> >>",
          "<< /Type /StructElem /S /Document /P 10 0 R /K [12 0 R 13 0 R 14 0 R 15 0 R 16 0 R] >>",
          "<< /Type /StructElem /S /Para /P 11 0 R /Pg 4 0 R /K 0 >>",
          "<< /Type /StructElem /S /Figure /P 11 0 R /Pg 5 0 R /Alt (passport of Jane Roe) /ID (fig1) /K 0 >>",
          "<< /Type /StructElem /S /Para /P 11 0 R /Pg 5 0 R /K 1 >>",
          "<< /Type /StructElem /S /Para /P 11 0 R /Pg 6 0 R /K 0 >>",
          "<< /Type /StructElem /S /Link /P 11 0 R /Pg 6 0 R /K << /Type /OBJR /Obj 18 0 R >> >>",
          "<< /Nums [0 [12 0 R] 1 [13 0 R 14 0 R] 2 [15 0 R] 3 16 0 R] >>",
          "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Dest [4 0 R /Fit] /StructParent 3 >>",
          stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                 "\x40"),
      },
      {marked("Para", 0, text_at(50, 150, 20, "alpha")),
       marked("Figure", 0, "q 100 0 0 100 50 150 cm /Im1 Do Q ") + marked("Para", 1, text_at(50, 50, 20, "bravo")),
       marked("Para", 0, text_at(50, 150, 20, "charlie"))});
}

class PageStructure : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    out_ = engine_.private_dir() + "/out.pdf";
  }

  // Opens `source`, runs `request` and gives the named lines of each of
  // `outputs` (the output alone when none is named).
  std::vector<std::map<std::string, std::string>> run(const std::string& source, const std::string& request,
                                                      std::vector<std::string> outputs = {}) {
    if (outputs.empty()) outputs.push_back(out_);
    for (const auto& out : outputs) ::unlink(out.c_str());
    EXPECT_EQ(engine_.request(open_request(source)).rfind("{\"Opened\":", 0), 0u);
    EXPECT_EQ(engine_.request(request), kDone);
    std::vector<std::map<std::string, std::string>> found;
    for (const auto& out : outputs) {
      EXPECT_TRUE(qpdf_check_clean(out)) << out;
      found.push_back(structure_of(out));
    }
    return found;
  }

  std::string file(const std::string& name, const std::string& bytes) {
    write_file(dir_ + "/" + name, bytes);
    return dir_ + "/" + name;
  }

  EngineProcess engine_;
  std::string dir_, out_;
};

// Each page keeps the label it had, whatever the operation; pages from
// another file bring theirs (a file without labels: its page numbers); a
// blank page has an empty label; a file whose pages had no labels gets none.
TEST_F(PageStructure, PagesKeepTheirLabels) {
  const std::string labelled =
      file("labelled.pdf", pages_pdf({"p1", "p2", "p3", "p4", "p5", "p6"},
                                     "/PageLabels << /Nums [0 << /S /r >> 2 << /S /D >> 5 << /S /D /P (A-) >>] >>"));
  const std::string plain = file("plain.pdf", pages_pdf({"q1", "q2"}, ""));
  const std::string dir = engine_.private_dir();
  ASSERT_EQ(structure_of(labelled)["labels"], "i|ii|1|2|3|A-1");
  struct Case {
    const char* what;
    const std::string* source;
    std::string request;
    std::vector<std::string> outputs;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {"delete the first", &labelled, page_op("delete", "0", 0, out_), {}, {"ii|1|2|3|A-1"}},
      {"delete two", &labelled, page_op("delete", "2,3", 0, out_), {}, {"i|ii|3|A-1"}},
      {"blank page", &labelled, page_op("blank", "", 2, out_), {}, {"i|ii||1|2|3|A-1"}},
      {"move to the front", &labelled, page_op("move", "5", 0, out_), {}, {"A-1|i|ii|1|2|3"}},
      {"insert a file without labels", &labelled, insert(plain, 2, out_), {}, {"i|ii|1|2|1|2|3|A-1"}},
      {"insert itself", &labelled, insert(labelled, 6, out_), {}, {"i|ii|1|2|3|A-1|i|ii|1|2|3|A-1"}},
      {"extract", &labelled, extract("5,1,3", out_), {}, {"ii|2|A-1"}},
      {"split",
       &labelled,
       split(4, {dir + "/s1.pdf", dir + "/s2.pdf"}),
       {dir + "/s1.pdf", dir + "/s2.pdf"},
       {"i|ii|1|2", "3|A-1"}},
      {"merge", &labelled, merge({plain}, out_), {}, {"i|ii|1|2|3|A-1|1|2"}},
      {"merge onto a file without labels", &plain, merge({labelled}, out_), {}, {"1|2|i|ii|1|2|3|A-1"}},
      {"delete without labels", &plain, page_op("delete", "0", 0, out_), {}, {"-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = run(*c.source, c.request, c.outputs);
    ASSERT_EQ(found.size(), c.labels.size());
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].at("labels"), c.labels[i]);
  }

  // The corpus's R manual: deleting the title page leaves every other label.
  const std::string manual = corpus_pdfs() + "/R-intro.pdf";
  if (::access(manual.c_str(), R_OK) != 0) GTEST_SKIP() << "corpus not installed";
  const std::string before = structure_of(manual).at("labels");
  ASSERT_TRUE(before.starts_with("T-1|T-2|i|ii|iii|iv|1|2|")) << before;
  const auto after = run(manual, page_op("delete", "0", 0, out_));
  EXPECT_EQ(after[0].at("labels"), before.substr(before.find('|') + 1));
}

// Deleting, extracting or splitting leaves no element of a page not written
// (the picture's alternate text included) and every kept page's content
// claimed once; joined tagged files keep each page's marks on its own
// elements, renumbered into one tree.
TEST_F(PageStructure, StructureTreeFollowsThePages) {
  const std::string tagged = file("tagged.pdf", tagged_pdf());
  const std::string other = file("other.pdf", tagged_pdf("/H1"));
  const std::string stray = file("stray.pdf", pages_pdf({"stray"}, "", {"/StructParents 0"}));
  // Made by LibreOffice 7.4 from libreoffice-tagged-picture.fodt beside it
  // (soffice --headless --convert-to
  // 'pdf:writer_pdf_Export:{"UseTaggedPDF":{"type":"boolean","value":"true"}}'):
  // three pages, the second with a picture whose alternate text is
  // "passport of Jane Roe", held by a figure element without content.
  const std::string office = std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/libreoffice-tagged-picture.pdf";
  const std::string dir = engine_.private_dir();
  ASSERT_EQ(structure_of(tagged)["struct"], "1:Para 2:Figure(passport of Jane Roe),Para 3:Para");
  struct Output {
    std::string structure;  // the struct line
    std::string elements;   // the elements line, unless empty
    bool picture;           // the alternate text is in the file
  };
  struct Case {
    const char* what;
    const std::string* source;
    std::string request;
    std::vector<std::string> paths;  // the output alone when empty
    std::vector<Output> outputs;
    std::size_t claims;  // times pdfinfo -struct-text shows each page's words
  };
  const std::string figure = "Figure(passport of Jane Roe)";
  const std::string whole = "Document Para " + figure + " Para Para Link";
  const std::vector<std::string> parts = {dir + "/s1.pdf", dir + "/s2.pdf", dir + "/s3.pdf"};
  const Case cases[] = {
      {"delete the picture's page",
       &tagged,
       page_op("delete", "1", 0, out_),
       {},
       {{"1:Para 2:Para", "Document Para Para Link", false}},
       1},
      // The link to page one leaves with that page, and its element.
      {"extract the last page", &tagged, extract("2", out_), {}, {{"1:Para", "Document Para", false}}, 1},
      {"extract the first page", &tagged, extract("0", out_), {}, {{"1:Para", "Document Para", false}}, 1},
      {"split",
       &tagged,
       split(1, parts),
       parts,
       {{"1:Para", "Document Para", false},
        {"1:" + figure + ",Para", "Document " + figure + " Para", true},
        {"1:Para", "Document Para", false}},
       1},
      {"merged with itself",
       &tagged,
       merge({tagged}, out_),
       {},
       {{"1:Para 2:" + figure + ",Para 3:Para 4:Para 5:" + figure + ",Para 6:Para", whole + " " + whole, true}},
       2},
      // The added file's Para means H1: it keeps that meaning under a name of
      // its own, and its elements come first as its pages do.
      {"inserted first, roles apart",
       &tagged,
       insert(other, 0, out_),
       {},
       {{"1:Para-2 2:" + figure + ",Para-2 3:Para-2 4:Para 5:" + figure + ",Para 6:Para",
         "Document Para-2 " + figure + " Para-2 Para-2 Link " + whole, true}},
       2},
      // A page of an untagged file leads into no element of the base.
      {"an untagged page with a stray number",
       &tagged,
       insert(stray, 1, out_),
       {},
       {{"1:Para 2: 3:" + figure + ",Para 4:Para", whole, true}},
       1},
      {"merged onto an untagged page with a stray number",
       &stray,
       merge({tagged}, out_),
       {},
       {{"1: 2:Para 3:" + figure + ",Para 4:Para", whole, true}},
       1},
      {"LibreOffice: delete the picture's page",
       &office,
       page_op("delete", "1", 0, out_),
       {},
       {{"1:Standard 2:Standard", "Document Standard Standard", false}},
       1},
      {"LibreOffice: merged with itself",
       &office,
       merge({office}, out_),
       {},
       {{"1:Standard 2:Standard 3:Standard 4:Standard 5:Standard 6:Standard", "", true}},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = run(*c.source, c.request, c.paths);
    ASSERT_EQ(found.size(), c.outputs.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      const Output& want = c.outputs[i];
      EXPECT_EQ(found[i].at("struct"), want.structure);
      if (!want.elements.empty()) {
        EXPECT_EQ(found[i].at("elements"), want.elements);
      }
      const std::string path = c.paths.empty() ? out_ : c.paths[i];
      EXPECT_EQ(tool_output("qpdf --json '" + path + "'").find("passport") != std::string::npos, want.picture);
      const std::string text = tool_output("pdfinfo -struct-text '" + path + "' 2>&1");
      for (const char* word : {"alpha", "bravo", "charlie", "Application form", "Signature page"}) {
        const std::size_t claimed = occurrences(text, word);
        EXPECT_TRUE(claimed == 0 || claimed == c.claims) << word << "\n" << text;
      }
    }
  }
}

// Four pages "one" to "four". Bookmarks: Ch1 (closed) to page one, over S11
// to page two; Ch2 (a go-to action) to page three, over S21 (by the name
// "four") to page four and S22 to page two; Web to a web address; Group,
// which leads nowhere, over G1 to page four; Lonely, which leads nowhere.
// Page one links to page three, to page two (an action) and to the web;
// page three links to page one (by the name "start") and to page four.
std::string bookmarked_pdf() {
  return pages_pdf(
      {"one", "two", "three", "four"},
      "/Outlines 12 0 R /Names << /Dests << /Names [(four) [7 0 R /Fit] (start) [4 0 R /Fit]] >> >>",
      {"/Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 20 20] /Dest [6 0 R /Fit] >>"
       " << /Type /Annot /Subtype /Link /Rect [30 0 50 20] /A << /S /GoTo /D [5 0 R /Fit] >> >>"
       " << /Type /Annot /Subtype /Link /Rect [60 0 80 20] /A << /S /URI /URI (https://example.org/) >> >>]",
       "",
       "/Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 20 20] /Dest (start) >>"
       " << /Type /Annot /Subtype /Link /Rect [30 0 50 20] /Dest [7 0 R /Fit] >>]"},
      {
          "<< /Type /Outlines /First 13 0 R /Last 17 0 R /Count 8 >>",
          "<< /Title (Ch1) /Parent 12 0 R /Next 14 0 R /Dest [4 0 R /Fit] /First 18 0 R /Last 18 0 R /Count -1 >>",
          "<< /Title (Ch2) /Parent 12 0 R /Prev 13 0 R /Next 15 0 R /A << /S /GoTo /D [6 0 R /Fit] >>"
          " /First 19 0 R /Last 20 0 R /Count 2 >>",
          "<< /Title (Web) /Parent 12 0 R /Prev 14 0 R /Next 16 0 R /A << /S /URI /URI (https://example.org/) >> >>",
          "<< /Title (Group) /Parent 12 0 R /Prev 15 0 R /Next 17 0 R /First 21 0 R /Last 21 0 R /Count 1 >>",
          "<< /Title (Lonely) /Parent 12 0 R /Prev 16 0 R >>",
          "<< /Title (S11) /Parent 13 0 R /Dest [5 0 R /Fit] >>",
          "<< /Title (S21) /Parent 14 0 R /Next 20 0 R /Dest (four) >>",
          "<< /Title (S22) /Parent 14 0 R /Prev 19 0 R /Dest [5 0 R /XYZ 0 300 0] >>",
          "<< /Title (G1) /Parent 16 0 R /Dest [7 0 R /Fit] >>",
      });
}

// An output keeps the bookmarks and links that lead to its own pages; a
// bookmark whose page is gone stays only as the parent of one that leads
// somewhere, open or closed as it was.
TEST_F(PageStructure, OutputsKeepTheBookmarksAndLinksOfTheirPages) {
  const std::string source = file("bookmarked.pdf", bookmarked_pdf());
  const std::string dir = engine_.private_dir();
  ASSERT_EQ(structure_of(source)["outline"], "Ch1~>1(S11>2),Ch2>3(S21>4,S22>2),Web,Group(G1>4),Lonely");
  ASSERT_EQ(link_pages(source), "1 3 2\n2\n3 1 4\n4\n");
  struct Case {
    const char* what;
    std::string request;
    std::vector<std::string> outputs;
    std::vector<std::string> outlines;
    std::vector<std::string> links;  // link_pages
  };
  const std::string back_half = "Ch2>1(S21>2),Web,Group(G1>2),Lonely";
  const Case cases[] = {
      {"extract the last two", extract("2,3", out_), {}, {back_half}, {"1 2\n2\n"}},
      {"extract the second", extract("1", out_), {}, {"Ch1~(S11>1),Ch2(S22>1),Web,Lonely"}, {"1\n"}},
      {"split in halves",
       split(2, {dir + "/s1.pdf", dir + "/s2.pdf"}),
       {dir + "/s1.pdf", dir + "/s2.pdf"},
       {"Ch1~>1(S11>2),Ch2(S22>2),Web,Lonely", back_half},
       {"1 2\n2\n", "1 2\n2\n"}},
      {"delete the first two", page_op("delete", "0,1", 0, out_), {}, {back_half}, {"1 2\n2\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = run(source, c.request, c.outputs);
    ASSERT_EQ(found.size(), c.outlines.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      const std::string path = c.outputs.empty() ? out_ : c.outputs[i];
      EXPECT_EQ(found[i].at("outline"), c.outlines[i]);
      EXPECT_EQ(link_pages(path), c.links[i]);
      // Every level says how many items it shows.
      EXPECT_EQ(tool_output("qpdf --check '" + path + "' 2>&1").find("WARNING"), std::string::npos);
    }
  }
  // The web link and the web bookmark stay where their page stays.
  EXPECT_NE(tool_output("qpdf --json '" + dir + "/s1.pdf'").find("https://example.org/"), std::string::npos);

  // A 25-page chapter of the corpus's 311-page manual (648 bookmarks): each
  // bookmark it keeps leads to one of its pages or holds one that does, and
  // each link leads to one of its pages.
  const std::string manual = corpus_pdfs() + "/gnuplot.pdf";
  if (::access(manual.c_str(), R_OK) != 0) GTEST_SKIP() << "corpus not installed";
  std::string chapter;
  for (int i = 100; i < 125; ++i) chapter += (chapter.empty() ? "" : ",") + std::to_string(i);
  const auto found = run(manual, extract(chapter, out_));
  std::istringstream bookmarks(found[0].at("bookmarks"));
  std::size_t items = 0, dead = 0;
  bookmarks >> items >> dead;
  EXPECT_GT(items, 10u);
  EXPECT_LT(items, 100u);
  EXPECT_EQ(dead, 0u) << found[0].at("outline");
  const std::string links = link_pages(out_);
  EXPECT_EQ(links.find('?'), std::string::npos) << links;
}

// Three pages, and two article threads: Story runs through a bead on each
// page, Aside has one bead, on page two.
std::string threaded_pdf() {
  return pages_pdf({"one", "two", "three"}, "/Threads [10 0 R 11 0 R]",
                   {"/B [12 0 R]", "/B [13 0 R 15 0 R]", "/B [14 0 R]"},
                   {
                       "<< /Type /Thread /F 12 0 R /I << /Title (Story) >> >>",
                       "<< /Type /Thread /F 15 0 R /I << /Title (Aside) >> >>",
                       "<< /Type /Bead /T 10 0 R /N 13 0 R /V 14 0 R /P 4 0 R /R [0 0 100 100] >>",
                       "<< /Type /Bead /N 14 0 R /V 12 0 R /P 5 0 R /R [0 0 100 100] >>",
                       "<< /Type /Bead /N 12 0 R /V 13 0 R /P 6 0 R /R [0 0 100 100] >>",
                       "<< /Type /Bead /T 11 0 R /N 15 0 R /V 15 0 R /P 5 0 R /R [0 100 100 200] >>",
                   });
}

// A bead whose page goes leaves its thread's chain; a thread with no bead
// left leaves the document.
TEST_F(PageStructure, ThreadsLoseTheBeadsOfPagesLeftOut) {
  const std::string source = file("threaded.pdf", threaded_pdf());
  ASSERT_EQ(structure_of(source)["threads"], "1,2,3 2");
  struct Case {
    std::string request;
    const char* threads;
  };
  const Case cases[] = {
      {page_op("delete", "1", 0, out_), "1,2"},
      {page_op("delete", "0", 0, out_), "1,2 1"},
      {extract("1", out_), "1 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const auto found = run(source, c.request);
    EXPECT_EQ(found[0].at("threads"), c.threads);
  }
}

}  // namespace
}  // namespace kavro::test
