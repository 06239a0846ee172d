// Page operations, insertion, extraction, merging and splitting through the
// real engine, with the results read back by independent tools: pdftotext for
// the order of the pages, pdfinfo for rotations and boxes, pdffonts for the
// fonts, qpdf for the file's soundness and for references to missing objects.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

#include "corpus.h"
#include "engine_harness.h"
#include "pdf_builder.h"
#include "tool_output.h"

namespace kavro::test {
namespace {

std::string run_tool(const std::string& command) {
  std::string out;
  if (std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    ::pclose(pipe);
  }
  return out;
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The text of each page, white space trimmed, joined by "|".
std::string page_words(const std::string& path) {
  const std::string text = run_tool("pdftotext -layout '" + path + "' -");
  std::string joined;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\f', start)) != std::string::npos; start = end + 1) {
    std::string page = text.substr(start, end - start);
    page.erase(0, page.find_first_not_of(" \n"));
    page.erase(page.find_last_not_of(" \n") + 1);
    joined += (start == 0 ? "" : "|") + page;
  }
  return joined;
}

// pdfinfo's rotation and boxes of every page, one line per page:
// "rot media crop", the boxes as x0,y0,x1,y1 with the numbers pdfinfo prints.
std::string page_geometry(const std::string& path) {
  const std::string info = run_tool("pdfinfo -box -f 1 -l 100000 '" + path + "'");
  std::map<int, std::string> rot, media, crop;
  std::istringstream lines(info);
  static const std::regex line(R"(Page\s+(\d+) (rot|MediaBox|CropBox):\s+(.*))");
  static const std::regex numbers(R"(\s+)");
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    if (!std::regex_match(l, m, line)) continue;
    std::string value = std::regex_replace(m[3].str(), numbers, ",");
    // "0.00" → "0"
    value = std::regex_replace(value, std::regex(R"(\.00\b)"), "");
    const int page = std::stoi(m[1]);
    (m[2] == "rot" ? rot : m[2] == "MediaBox" ? media : crop)[page] = value;
  }
  std::string out;
  for (const auto& [page, r] : rot) out += (out.empty() ? "" : "|") + r + " " + media[page] + " " + crop[page];
  return out;
}

int qpdf_check(const std::string& path) {
  return std::system(("qpdf --check '" + path + "' > /dev/null 2>&1").c_str());
}

// The objects of the file as qpdf's JSON shows them.
std::string objects_json(const std::string& path) { return run_tool("qpdf --json --json-key=qpdf '" + path + "'"); }

// References in the file whose object does not exist ("no objects" when
// qpdf shows none at all).
std::set<std::string> dangling_references(const std::string& path) {
  const std::string json = objects_json(path);
  std::set<std::string> defined, used;
  static const std::regex key(R"re("obj:(\d+ \d+ R)")re");
  static const std::regex value(R"re("(\d+ \d+ R)")re");
  for (std::sregex_iterator i(json.begin(), json.end(), key), end; i != end; ++i) defined.insert((*i)[1]);
  for (std::sregex_iterator i(json.begin(), json.end(), value), end; i != end; ++i) used.insert((*i)[1]);
  std::set<std::string> missing;
  if (defined.empty()) missing.insert("no objects");
  for (const auto& ref : used) {
    if (defined.count(ref) == 0) missing.insert(ref);
  }
  return missing;
}

// The number of pages below the root Pages node, after a line for each
// node whose Count says another number than the pages below it.
std::string tree_count(const std::string& path) {
  return run_tool("qpdf --json --json-key=qpdf '" + path + "' | " + std::string(kPython) +
                  " -c '\n"
                  "import json,sys\n"
                  "sys.setrecursionlimit(10000)\n"
                  "o=json.load(sys.stdin)[\"qpdf\"][1]\n"
                  "def leaves(r):\n"
                  "  v=o[\"obj:\"+r][\"value\"]\n"
                  "  if v.get(\"/Type\")!=\"/Pages\": return 1\n"
                  "  n=sum(leaves(k) for k in v[\"/Kids\"])\n"
                  "  if n!=v[\"/Count\"]: print(r,v[\"/Count\"],n)\n"
                  "  return n\n"
                  "print(leaves(o[\"obj:\"+o[\"trailer\"][\"value\"][\"/Root\"]][\"value\"][\"/Pages\"]))\n"
                  "'");
}

// What a joined file shows beyond its pages' text (join_summary.py).
std::string join_summary(const std::string& path) {
  return run_tool(std::string(kPython) + " '" + std::string(KAVRO_SOURCE_DIR) + "/tests/engine/join_summary.py' '" +
                  path + "'");
}

std::string stream(const std::string& dict, const std::string& body) {
  return "<< " + dict + " /Length " + std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream";
}

std::string content(const std::string& text) { return stream("", text_at(50, 100, 24, text)); }

// Three pages drawing from one Resources dictionary that they share: "alpha"
// in Helvetica, "bravo" in Courier, and a picture beside a form without
// resources of its own that shows "charlie" in Times-Roman. Each page has a
// named destination, and an outline item leads to each by name.
std::string shared_resources_pdf() {
  return build_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 12 0 R >> /Outlines 13 0 R >>",
      "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 /MediaBox [0 0 400 600] >>",
      "<< /Font << /F1 7 0 R /F2 8 0 R /F3 9 0 R >> /XObject << /Im1 10 0 R /Fm1 11 0 R >> >>",
      "<< /Type /Page /Parent 2 0 R /Resources 3 0 R /Contents 17 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Resources 3 0 R /Contents 18 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Resources 3 0 R /Contents 19 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
      stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80"),
      stream("/Type /XObject /Subtype /Form /BBox [0 0 400 600]", text_at(50, 100, 24, "charlie", "F3")),
      "<< /Names [(p1) [4 0 R /Fit] (p2) [5 0 R /Fit] (p3) [6 0 R /Fit]] >>",
      "<< /Type /Outlines /First 14 0 R /Last 16 0 R /Count 3 >>",
      "<< /Title (One) /Parent 13 0 R /Next 15 0 R /Dest (p1) >>",
      "<< /Title (Two) /Parent 13 0 R /Prev 14 0 R /Next 16 0 R /Dest (p2) >>",
      "<< /Title (Three) /Parent 13 0 R /Prev 15 0 R /Dest (p3) >>",
      content("alpha"),
      stream("", text_at(50, 100, 24, "bravo", "F2")),
      stream("", "q 20 0 0 20 10 10 cm /Im1 Do Q /Fm1 Do\n"),
  });
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Five pages under two inner Pages nodes. The root gives MediaBox 400 x 600
// and the font; the second node gives 300 x 500 and Rotate 270; "bravo" has
// its own Rotate 90. An outline item names "charlie", and a link on "alpha"
// names "echo".
std::string tree_pdf() {
  return build_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 12 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 5 /MediaBox [0 0 400 600]"
      " /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 7 0 R 8 0 R] /Count 3 >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [9 0 R 10 0 R] /Count 2 /Rotate 270 /MediaBox [0 0 300 500] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Page /Parent 3 0 R /Contents 14 0 R /Annots [<< /Type /Annot /Subtype /Link"
      " /Rect [0 0 10 10] /Dest [10 0 R /Fit] >>] >>",
      "<< /Type /Page /Parent 3 0 R /Contents 15 0 R /Rotate 90 >>",
      "<< /Type /Page /Parent 3 0 R /Contents 16 0 R >>",
      "<< /Type /Page /Parent 4 0 R /Contents 17 0 R >>",
      "<< /Type /Page /Parent 4 0 R /Contents 18 0 R >>",
      "<< >>",
      "<< /Type /Outlines /First 13 0 R /Last 13 0 R /Count 1 >>",
      "<< /Title (Go) /Parent 12 0 R /Dest [8 0 R /Fit] >>",
      content("alpha"),
      content("bravo"),
      content("charlie"),
      content("delta"),
      content("echo"),
  });
}

// Three pages, "first", "second", "third", that link by page: the first to
// the third (a destination) and to the second (a go-to action), the third back
// to the first. An outline item leads to the first page and one below it to
// the third. The second page draws "answerkey" in the layer Answers, hidden
// when the file opens, and "notes" in the layer Notes, shown. The form holds
// price and qty on the first page and total on the third, which sums them
// (and checks itself against qty, in a script held in a stream) in its
// scripts and is the calculation order.
std::string layered_form_pdf() {
  const std::string hidden = "/OC /oc1 BDC " + text_at(50, 150, 20, "answerkey") + "EMC /OC /oc2 BDC " +
                             text_at(50, 100, 20, "notes") + "EMC\n";
  return build_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 9 0 R /OCProperties << /OCGs [12 0 R 13 0 R]"
      " /D << /OFF [12 0 R] /Order [12 0 R 13 0 R] >> >> /AcroForm << /Fields [14 0 R 15 0 R 16 0 R]"
      " /CO [16 0 R] /DA (/Helv 10 Tf 0 g) /DR << /Font << /Helv 17 0 R >> >> >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 300 300] >>",
      "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 17 0 R >> >> /Contents 18 0 R"
      " /Annots [6 0 R 7 0 R 14 0 R 15 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 17 0 R >> /Properties << /oc1 12 0 R /oc2 13 0 R >>"
      " >> /Contents 19 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 17 0 R >> >> /Contents 20 0 R /Annots [8 0 R 16 0 R] >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 20 20] /Dest [5 0 R /Fit] >>",
      "<< /Type /Annot /Subtype /Link /Rect [30 0 50 20] /A << /S /GoTo /D [4 0 R /XYZ 0 300 0] >> >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 20 20] /Dest [3 0 R /FitH 300] >>",
      "<< /Type /Outlines /First 10 0 R /Last 10 0 R /Count 2 >>",
      "<< /Title (Start) /Parent 9 0 R /Dest [3 0 R /Fit] /First 11 0 R /Last 11 0 R /Count 1 >>",
      "<< /Title (End) /Parent 10 0 R /A << /S /GoTo /D [5 0 R /Fit] >> >>",
      "<< /Type /OCG /Name (Answers) >>",
      "<< /Type /OCG /Name (Notes) >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (price) /V (2) /Rect [10 250 60 270] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (qty) /V (3) /Rect [70 250 120 270] /P 3 0 R >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (total) /Rect [10 250 60 270] /P 5 0 R /AA <<"
      " /C << /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", new Array \\(\"price\", \"qty\"\\)\\);) >>"
      " /V << /S /JavaScript /JS 21 0 R >> >> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      content("first"),
      stream("", text_at(50, 200, 20, "second") + hidden),
      content("third"),
      stream("", "if (event.value > this.getField(\"qty\").value * 100) app.alert(1);"),
  });
}

// One page of a form whose total a function of its document script
// computes (telling a quoted price apart with a regular expression), with
// buttons that clear some of its fields and hide the total, clear all of
// them and send the name, by actions and by scripts; an attachment,
// data.csv, and a note holding a file of its own. The name field is
// "Prénom", stored in UTF-16 when `wide`, else in PDFDocEncoding.
std::string calc_form_pdf(bool wide) {
  const std::string first_name = wide ? "<FEFF0050007200E9006E006F006D>" : "(Pr\xE9nom)";
  auto widget = [](const std::string& rest) { return "<< /Type /Annot /Subtype /Widget /P 3 0 R " + rest + " >>"; };
  auto button = [&](const std::string& name, int x, const std::string& action) {
    return widget("/FT /Btn /Ff 65536 /T (" + name + ") /Rect [" + std::to_string(x) + " 200 " +
                  std::to_string(x + 50) + " 220] /A " + action);
  };
  return build_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R]"
      " /CO [6 0 R] /DA (/Helv 10 Tf 0 g) /DR << /Font << /Helv 12 0 R >> >> >>"
      " /Names << /JavaScript << /Names [(calc) 13 0 R] >> /EmbeddedFiles << /Names [(data.csv) 14 0 R] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
      "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 12 0 R >> >> /Contents 15 0 R"
      " /Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 16 0 R] >>",
      widget("/FT /Tx /T (price) /V (2) /DV (2) /Rect [10 250 60 270]"),
      widget("/FT /Tx /T (qty) /V (3) /DV (3) /Rect [70 250 120 270]"),
      widget("/FT /Tx /T (total) /Rect [130 250 180 270] /AA << /C << /S /JavaScript /JS 17 0 R >> >>"),
      widget("/FT /Tx /T " + first_name + " /V (Ada) /DV (Ada) /Rect [190 250 290 270]"),
      button("clear", 10, "<< /S /ResetForm /Fields [(price) 5 0 R] /Next << /S /Hide /T (total) >> >>"),
      button(
          "clearall", 70,
          "<< /S /ResetForm /Next << /S /SubmitForm /F (https://example.org/form) /Fields [" + first_name + "] >> >>"),
      button("jsclear", 130, "<< /S /JavaScript /JS 18 0 R >>"),
      button("jsclearall", 190, "<< /S /JavaScript /JS 19 0 R >>"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /S /JavaScript /JS 20 0 R >>",
      "<< /Type /Filespec /F (data.csv) /UF (data.csv) /EF << /F 21 0 R >> >>",
      content("form"),
      "<< /Type /Annot /Subtype /FileAttachment /Rect [250 10 270 30] /Contents (note)"
      " /FS << /Type /Filespec /F (note.txt) /UF (note.txt) /EF << /F 22 0 R >> >> >>",
      stream("", "event.value = total();"),
      stream("", "this.resetForm([\"price\", \"qty\"]);"),
      stream("", "this.resetForm();"),
      stream("",
             "function total() {\n  var s = this.getField(\"price\").valueAsString;\n"
             "  return /\"/.test(s) ? 0 : this.getField(\"price\").value * this.getField(\"qty\").value;\n}\n"),
      stream("/Type /EmbeddedFile", "a,b\n1,2\n"),
      stream("/Type /EmbeddedFile", "remember\n"),
  });
}

// Two pages, "bone" and "btwo", with a bookmark each and a layer shown, in a
// file whose layers are hidden unless listed as shown.
std::string bookmarked_pdf() {
  return build_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R /OCProperties << /OCGs [8 0 R] /D << /BaseState /OFF /ON [8 0 R] "
      "/Order [8 0 R] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 300] /Resources << /Font << /F1 9 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /Contents 10 0 R >>",
      "<< /Type /Page /Parent 2 0 R /Contents 11 0 R >>",
      "<< /Type /Outlines /First 6 0 R /Last 7 0 R /Count 2 >>",
      "<< /Title (B1) /Parent 5 0 R /Next 7 0 R /Dest [3 0 R /Fit] >>",
      "<< /Title (B2) /Parent 5 0 R /Prev 6 0 R /Dest [4 0 R /Fit] >>",
      "<< /Type /OCG /Name (Draft) >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      content("bone"),
      content("btwo"),
  });
}

// The words of `text` in sorted order, joined by spaces.
std::string word_list(const std::string& text) {
  std::string list;
  for (const auto& word : sorted_words(text)) list += (list.empty() ? "" : " ") + word;
  return list;
}

// Per page, the words pdftotext finds, pages joined by "|".
std::string words_per_page(const std::string& path) {
  const std::string text = run_tool("pdftotext -layout '" + path + "' -");
  std::string joined;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\f', start)) != std::string::npos; start = end + 1) {
    joined += (start == 0 ? "" : "|") + word_list(text.substr(start, end - start));
  }
  return joined;
}

std::string pdfinfo_pages(const std::string& path) {
  std::smatch m;
  const std::string info = run_tool("pdfinfo '" + path + "'");
  return std::regex_search(info, m, std::regex(R"(Pages:\s+(\d+))")) ? m[1].str() : "none";
}

class EnginePages : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    source_ = dir_ + "/tree.pdf";
    write_file(source_, tree_pdf());
    out_ = engine_.private_dir() + "/out.pdf";
  }

  void open(const std::string& path) { ASSERT_EQ(engine_.request(open_request(path)).rfind("{\"Opened\":", 0), 0u); }

  std::string page_op(const std::string& op, const std::string& indices, int to, const std::string& margins) {
    open(source_);
    return engine_.request("{\"PageOp\":{\"op\":\"" + op + "\",\"indices\":[" + indices + "],\"to\":" +
                           std::to_string(to) + ",\"margins\":[" + margins + "],\"out\":" + json_quote(out_) + "}}");
  }

  static std::string list(const std::vector<std::string>& paths) {
    std::string out = "[";
    for (const auto& path : paths) out += (out.size() > 1 ? "," : "") + json_quote(path);
    return out + "]";
  }

  // What each reader makes of a file the engine wrote, against `pages` (each
  // page's words in sorted order, pages joined by "|") and, when given,
  // pdfinfo's turn and boxes: qpdf's check and count, pdfinfo's count, every
  // node's Count, pdftotext's words, and the pages PDFium lists, loads and
  // reads the words of.
  void expect_read_alike(const std::string& path, const std::string& pages, const std::string& geometry) {
    const auto n = static_cast<std::size_t>(std::count(pages.begin(), pages.end(), '|') + 1);
    EXPECT_EQ(qpdf_check(path), 0);
    EXPECT_EQ(run_tool("qpdf --show-npages '" + path + "'"), std::to_string(n) + "\n");
    EXPECT_EQ(pdfinfo_pages(path), std::to_string(n));
    EXPECT_EQ(tree_count(path), std::to_string(n) + "\n");
    EXPECT_EQ(words_per_page(path), pages);
    if (!geometry.empty()) {
      EXPECT_EQ(page_geometry(path), geometry);
    }
    const std::string opened = engine_.request(open_request(path));
    ASSERT_EQ(opened.rfind("{\"Opened\":", 0), 0u) << opened;
    EXPECT_EQ(occurrences(opened, "]") - 1, n) << opened;
    std::string drawn;
    for (std::size_t i = 0; i < n; ++i) {
      std::string text = engine_.request("{\"Text\":{\"index\":" + std::to_string(i) + "}}");
      text = std::regex_replace(text, std::regex(R"(\\[rn]|^\{"Text":"|"\}$)"), " ");
      drawn += (i == 0 ? "" : "|") + word_list(text);
    }
    EXPECT_EQ(drawn, pages) << "as PDFium reads it";
    EXPECT_TRUE(dangling_references(path).empty());
  }

  EngineProcess engine_;
  std::string dir_, source_, out_;
};

constexpr const char* kDone = "\"Done\"";

TEST_F(EnginePages, FixtureReadsAsBuilt) {
  EXPECT_EQ(page_words(source_), "alpha|bravo|charlie|delta|echo");
  EXPECT_EQ(page_geometry(source_),
            "0 0,0,400,600 0,0,400,600|90 0,0,400,600 0,0,400,600|0 0,0,400,600 0,0,400,600|"
            "270 0,0,300,500 0,0,300,500|270 0,0,300,500 0,0,300,500");
}

TEST_F(EnginePages, PageOperations) {
  struct Case {
    const char* op;
    const char* indices;
    int to;
    const char* margins;
    const char* words;
    const char* geometry;  // empty: as the source
  };
  const std::string same = page_geometry(source_);
  const Case cases[] = {
      {"rotate", "", 0, "", "alpha|bravo|charlie|delta|echo", ""},
      // none → 90, own 90 → 180, inherited 270 → 0 on that page only.
      {"rotate", "3,1,0,1", 0, "", "alpha|bravo|charlie|delta|echo",
       "90 0,0,400,600 0,0,400,600|180 0,0,400,600 0,0,400,600|0 0,0,400,600 0,0,400,600|"
       "0 0,0,300,500 0,0,300,500|270 0,0,300,500 0,0,300,500"},
      {"delete", "2,0,2", 0, "", "bravo|delta|echo",
       "90 0,0,400,600 0,0,400,600|270 0,0,300,500 0,0,300,500|270 0,0,300,500 0,0,300,500"},
      // The blank page takes the size of the page before it as shown.
      {"blank", "", 2, "", "alpha|bravo||charlie|delta|echo",
       "0 0,0,400,600 0,0,400,600|90 0,0,400,600 0,0,400,600|0 0,0,600,400 0,0,600,400|"
       "0 0,0,400,600 0,0,400,600|270 0,0,300,500 0,0,300,500|270 0,0,300,500 0,0,300,500"},
      {"blank", "", 0, "", "|alpha|bravo|charlie|delta|echo", ""},
      // Beside a page its node turns: upright, the node's turn not inherited.
      {"blank", "", 4, "", "alpha|bravo|charlie|delta||echo",
       "0 0,0,400,600 0,0,400,600|90 0,0,400,600 0,0,400,600|0 0,0,400,600 0,0,400,600|"
       "270 0,0,300,500 0,0,300,500|0 0,0,500,300 0,0,500,300|270 0,0,300,500 0,0,300,500"},
      {"blank", "", 5, "", "alpha|bravo|charlie|delta|echo|", ""},
      // Margins are left, bottom, right, top as shown: 90 and 270 turn them.
      {"crop", "0,1,3", 0, "10,20,30,40", "alpha|bravo|charlie|delta|echo",
       "0 0,0,400,600 10,20,370,560|90 0,0,400,600 40,10,380,570|0 0,0,400,600 0,0,400,600|"
       "270 0,0,300,500 20,30,260,490|270 0,0,300,500 0,0,300,500"},
      {"crop", "", 0, "182,0,182,0", "alpha|bravo|charlie|delta|echo", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " [" + c.indices + "] to " + std::to_string(c.to));
    ASSERT_EQ(page_op(c.op, c.indices, c.to, c.margins), kDone);
    EXPECT_EQ(engine_.request("\"Info\""), "{\"Err\":\"no_such_doc\"}");  // closed for reopening
    EXPECT_EQ(qpdf_check(out_), 0);
    EXPECT_EQ(missing_resources(out_), "");
    EXPECT_EQ(page_words(out_), c.words);
    if (*c.geometry != '\0') {
      EXPECT_EQ(page_geometry(out_), c.geometry);
    }
    EXPECT_TRUE(dangling_references(out_).empty());
  }
  // Exactly 36 points left: 300 - 2 x 132 across the shown page.
  ASSERT_EQ(page_op("crop", "3", 0, "0,132,0,132"), kDone);
  EXPECT_NE(page_geometry(out_).find("|270 0,0,300,500 132,0,168,500|"), std::string::npos) << page_geometry(out_);
}

TEST_F(EnginePages, DeletionTakesReferencesAndCountsAlong) {
  ASSERT_EQ(page_op("delete", "2,4", 0, ""), kDone);
  const std::string json = objects_json(out_);
  // The outline item and the link that led only to those pages go with
  // them; the inner nodes count what they hold.
  EXPECT_EQ(json.find("/Dest"), std::string::npos) << json;
  EXPECT_EQ(json.find("/Outlines"), std::string::npos) << json;
  EXPECT_EQ(run_tool("qpdf --show-npages '" + out_ + "'"), "3\n");
  static const std::regex counts(R"re("/Count": (\d+))re");
  std::multiset<std::string> found;
  for (std::sregex_iterator i(json.begin(), json.end(), counts), end; i != end; ++i) found.insert((*i)[1]);
  EXPECT_EQ(found, (std::multiset<std::string>{"1", "2", "3"}));  // nodes 2 and 1, root 3
  EXPECT_TRUE(dangling_references(out_).empty());
}

// Pages moved on a flat tree and across the nodes of a nested one: each
// page keeps its words and what it inherited (rotation, boxes, font).
TEST_F(EnginePages, MoveAcrossThePageTree) {
  const std::string flat = dir_ + "/flat.pdf";
  std::vector<PageSpec> pages;
  for (const char* word : {"alpha", "bravo", "charlie", "delta", "echo"})
    pages.push_back({200, 200, 0, text_at(20, 100, 20, word), ""});
  write_file(flat, simple_pdf(pages));
  struct Case {
    const std::string* file;
    const char* indices;
    int to;
    std::vector<std::size_t> order;  // the source's pages in their new order
  };
  const Case cases[] = {
      {&flat, "3", 0, {3, 0, 1, 2, 4}},
      {&flat, "0,1", 5, {2, 3, 4, 0, 1}},
      {&flat, "2", 2, {0, 1, 2, 3, 4}},
      {&flat, "3,1", 3, {0, 2, 1, 3, 4}},
      // Nested: alpha, bravo, charlie under one node; delta, echo under one
      // that turns them and gives their box.
      {&source_, "3", 0, {3, 0, 1, 2, 4}},
      {&source_, "1", 0, {1, 0, 2, 3, 4}},
      {&source_, "0,1", 5, {2, 3, 4, 0, 1}},
      {&source_, "4,0", 2, {1, 0, 4, 2, 3}},
      {&source_, "2,3,4", 0, {2, 3, 4, 0, 1}},  // the second node left empty
      {&source_, "0,1,2,3,4", 0, {0, 1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(*c.file + " [" + c.indices + "] to " + std::to_string(c.to));
    std::vector<std::string> words, geometry;
    std::istringstream word_list(page_words(*c.file)), geometry_list(page_geometry(*c.file));
    for (std::string item; std::getline(word_list, item, '|');) words.push_back(item);
    for (std::string item; std::getline(geometry_list, item, '|');) geometry.push_back(item);
    std::string want_words, want_geometry;
    for (const std::size_t from : c.order) {
      want_words += (want_words.empty() ? "" : "|") + words.at(from);
      want_geometry += (want_geometry.empty() ? "" : "|") + geometry.at(from);
    }
    open(*c.file);
    ASSERT_EQ(engine_.request(std::string("{\"PageOp\":{\"op\":\"move\",\"indices\":[") + c.indices + "],\"to\":" +
                              std::to_string(c.to) + ",\"margins\":[],\"out\":" + json_quote(out_) + "}}"),
              kDone);
    EXPECT_EQ(qpdf_check(out_), 0);
    EXPECT_EQ(page_words(out_), want_words);
    EXPECT_EQ(page_geometry(out_), want_geometry);
    EXPECT_TRUE(dangling_references(out_).empty());
    EXPECT_EQ(tree_count(out_), "5\n");
  }
}

struct NestedTree {
  const char* name;
  int levels;
  bool lying;
};

void PrintTo(const NestedTree& tree, std::ostream* out) { *out << tree.name; }

class EngineNestedPages : public EnginePages, public ::testing::WithParamInterface<NestedTree> {};

// Every page operation on pages deep in the page tree, or whose Parent names
// a node outside it, writes a file that every reader counts and draws alike:
// each page keeps the box, turn and font its listing node gives it, and no
// node counts a page that it lost or misses one that it gained.
TEST_P(EngineNestedPages, EveryOperationWritesWhatEveryReaderCountsAndDraws) {
  const NestedTree& tree = GetParam();
  const std::string nested = dir_ + "/nested.pdf";
  write_file(nested, nested_pages_pdf(tree.levels, tree.lying));
  const std::string host = dir_ + "/host.pdf";
  write_file(host, simple_pdf({PageSpec{200, 200, 0, text_at(20, 100, 12, "host"), ""}}));
  const std::string turned = "90 0,0,300,400 0,0,300,400";
  auto turned_pages = [&](int n) {
    std::string all;
    for (int i = 0; i < n; ++i) all += (i == 0 ? "" : "|") + turned;
    return all;
  };
  const std::string hosted = "0 0,0,200,200 0,0,200,200";
  // The blank page takes the size of the page before it as shown.
  const std::string shown = "0 0,0,400,300 0,0,400,300";
  auto page_op = [&](const char* op, const char* indices, int to, const char* margins) {
    return std::string("{\"PageOp\":{\"op\":\"") + op + "\",\"indices\":[" + indices +
           "],\"to\":" + std::to_string(to) + ",\"margins\":[" + margins + "],\"out\":" + json_quote(out_) + "}}";
  };
  std::vector<std::string> parts;
  for (int i = 0; i < 4; ++i) parts.push_back(engine_.private_dir() + "/part" + std::to_string(i) + ".pdf");
  struct Output {
    const char* name;
    std::string opened;  // the document the request is sent to
    std::string request;
    std::vector<std::string> files;  // where the results lie, with what they show
    std::vector<std::string> pages, geometry;
  };
  const Output outputs[] = {
      {"move", nested, page_op("move", "3", 0, ""), {out_}, {"delta|alpha|bravo|charlie"}, {turned_pages(4)}},
      {"rotate",
       nested,
       page_op("rotate", "0", 0, ""),
       {out_},
       {"alpha|bravo|charlie|delta"},
       {"180 0,0,300,400 0,0,300,400|" + turned_pages(3)}},
      {"delete", nested, page_op("delete", "1", 0, ""), {out_}, {"alpha|charlie|delta"}, {turned_pages(3)}},
      {"blank page",
       nested,
       page_op("blank", "", 2, ""),
       {out_},
       {"alpha|bravo||charlie|delta"},
       {turned_pages(2) + "|" + shown + "|" + turned_pages(2)}},
      {"crop",
       nested,
       page_op("crop", "2", 0, "10,10,10,10"),
       {out_},
       {"alpha|bravo|charlie|delta"},
       {turned_pages(2) + "|90 0,0,300,400 10,10,290,390|" + turned}},
      {"extract",
       nested,
       "{\"Extract\":{\"indices\":[0,3],\"dest\":" + json_quote(out_) + "}}",
       {out_},
       {"alpha|delta"},
       {turned_pages(2)}},
      {"split",
       nested,
       "{\"Split\":{\"every\":1,\"outs\":" + list(parts) + "}}",
       parts,
       {"alpha", "bravo", "charlie", "delta"},
       {turned, turned, turned, turned}},
      {"insert another into it",
       nested,
       "{\"Insert\":{\"other\":" + json_quote(host) + ",\"at\":3,\"out\":" + json_quote(out_) + "}}",
       {out_},
       {"alpha|bravo|charlie|host|delta"},
       {turned_pages(3) + "|" + hosted + "|" + turned}},
      {"insert into another",
       host,
       "{\"Insert\":{\"other\":" + json_quote(nested) + ",\"at\":1,\"out\":" + json_quote(out_) + "}}",
       {out_},
       {"host|alpha|bravo|charlie|delta"},
       {hosted + "|" + turned_pages(4)}},
      {"merged before another",
       nested,
       "{\"Merge\":{\"others\":" + list({host}) + ",\"dest\":" + json_quote(out_) + "}}",
       {out_},
       {"alpha|bravo|charlie|delta|host"},
       {turned_pages(4) + "|" + hosted}},
      {"merged after another",
       host,
       "{\"Merge\":{\"others\":" + list({nested}) + ",\"dest\":" + json_quote(out_) + "}}",
       {out_},
       {"host|alpha|bravo|charlie|delta"},
       {hosted + "|" + turned_pages(4)}},
      {"two to a sheet",
       nested,
       "{\"Impose\":{\"mode\":\"2up\",\"big\":false,\"dest\":" + json_quote(out_) + "}}",
       {out_},
       {"alpha bravo|charlie delta"},
       {""}},
      {"booklet",
       nested,
       "{\"Impose\":{\"mode\":\"booklet\",\"big\":false,\"dest\":" + json_quote(out_) + "}}",
       {out_},
       {"alpha delta|bravo charlie"},
       {""}},
      {"page numbers",
       nested,
       "{\"Decorate\":{\"decor\":{\"kind\":\"text\",\"text\":\"{n}/{total}\",\"pos\":\"bc\",\"size\":0,"
       "\"color\":\"\",\"opacity\":0,\"start\":1,\"skip_first\":false},\"indices\":[],\"out\":" +
           json_quote(out_) + "}}",
       {out_},
       {"1/4 alpha|2/4 bravo|3/4 charlie|4/4 delta"},
       {turned_pages(4)}},
  };
  for (const Output& o : outputs) {
    SCOPED_TRACE(o.name);
    open(o.opened);
    ASSERT_EQ(engine_.request(o.request), kDone);
    for (std::size_t i = 0; i < o.files.size(); ++i) {
      SCOPED_TRACE(o.files[i]);
      expect_read_alike(o.files[i], o.pages[i], o.geometry[i]);
      // Nothing of a page left out stays.
      const std::string kept = command_output("qpdf --qdf --object-streams=disable '" + o.files[i] + "' -");
      for (const char* word : {"alpha", "bravo", "charlie", "delta"}) {
        EXPECT_EQ(kept.find(std::string("(") + word + ")") != std::string::npos,
                  o.pages[i].find(word) != std::string::npos)
            << word;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, EngineNestedPages,
                         ::testing::Values(NestedTree{"levels33", 33, false}, NestedTree{"levels1000", 1000, false},
                                           NestedTree{"levels1024", 1024, false},
                                           NestedTree{"parent_outside_the_tree", 3, true}),
                         [](const ::testing::TestParamInfo<NestedTree>& row) { return std::string(row.param.name); });

// pdfTeX lists forty pages, "Page1" to "Page40", under nodes of at most six
// kids, three levels deep (tests/fixtures/pdftex-page-tree.tex): pages taken
// from several nodes, moved or added across them leave every node's Count
// exact.
TEST_F(EnginePages, ProducersNestedNodesKeepExactCounts) {
  const std::string tex = std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/pdftex-page-tree.pdf";
  const std::string host = dir_ + "/host.pdf";
  write_file(host, simple_pdf({PageSpec{200, 200, 0, text_at(20, 100, 12, "host"), ""}}));
  // The pages numbered `from` to `to`, in order.
  auto run = [](int from, int to) {
    std::string words;
    for (int page = from; page <= to; ++page) words += (page == from ? "" : "|") + ("Page" + std::to_string(page));
    return words;
  };
  std::vector<std::string> parts;
  for (int i = 0; i < 3; ++i) parts.push_back(engine_.private_dir() + "/part" + std::to_string(i) + ".pdf");
  struct Case {
    const char* name;
    std::string request;
    std::vector<std::string> files, pages;
  };
  const Case cases[] = {
      {"delete from three nodes",
       "{\"PageOp\":{\"op\":\"delete\",\"indices\":[0,6,37],\"to\":0,\"margins\":[],\"out\":" + json_quote(out_) + "}}",
       {out_},
       {run(2, 6) + "|" + run(8, 37) + "|" + run(39, 40)}},
      {"move the last page first",
       "{\"PageOp\":{\"op\":\"move\",\"indices\":[39],\"to\":0,\"margins\":[],\"out\":" + json_quote(out_) + "}}",
       {out_},
       {"Page40|" + run(1, 39)}},
      {"blank page between two nodes",
       "{\"PageOp\":{\"op\":\"blank\",\"indices\":[],\"to\":36,\"margins\":[],\"out\":" + json_quote(out_) + "}}",
       {out_},
       {run(1, 36) + "||" + run(37, 40)}},
      {"insert another",
       "{\"Insert\":{\"other\":" + json_quote(host) + ",\"at\":37,\"out\":" + json_quote(out_) + "}}",
       {out_},
       {run(1, 37) + "|host|" + run(38, 40)}},
      {"extract across nodes",
       "{\"Extract\":{\"indices\":[5,6,35,36],\"dest\":" + json_quote(out_) + "}}",
       {out_},
       {"Page6|Page7|Page36|Page37"}},
      {"split",
       "{\"Split\":{\"every\":15,\"outs\":" + list(parts) + "}}",
       parts,
       {run(1, 15), run(16, 30), run(31, 40)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(tex);
    ASSERT_EQ(engine_.request(c.request), kDone);
    for (std::size_t i = 0; i < c.files.size(); ++i) expect_read_alike(c.files[i], c.pages[i], "");
  }
}

// PDFium lists no page below more than 1,024 nested nodes: it counts such
// pages and cannot load them. A document that holds them is refused whole,
// whether opened or brought into another, rather than shown or joined
// without them; at 1,024 levels every page opens, the large documents whose
// sizes are read without PDFium included. 100,000 levels once took the
// object model's stack.
TEST_F(EnginePages, PageTreesDeeperThanPdfiumListsAreRefusedWhole) {
  const std::string host = dir_ + "/host.pdf";
  write_file(host, simple_pdf({PageSpec{200, 200, 0, text_at(20, 100, 12, "host"), ""}}));
  struct Case {
    int levels, below;
    bool opens;
  };
  const Case cases[] = {{1025, 3, false}, {5000, 3, false}, {100'000, 3, false}, {1025, 119, false}, {1024, 119, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.levels) + " levels, " + std::to_string(c.below + 1) + " pages");
    const std::string deep = dir_ + "/deep.pdf";
    write_file(deep, nested_pages_pdf(c.levels, false, c.below));
    const std::string opened = engine_.request(open_request(deep));
    if (c.opens) {
      EXPECT_EQ(occurrences(opened, "]") - 1, static_cast<std::size_t>(c.below + 1));
      continue;
    }
    EXPECT_EQ(opened, "{\"Err\":\"too_large\"}");
    open(host);
    EXPECT_EQ(
        engine_.request("{\"Insert\":{\"other\":" + json_quote(deep) + ",\"at\":1,\"out\":" + json_quote(out_) + "}}"),
        "{\"Err\":\"too_large\"}");
    EXPECT_FALSE(exists(out_));
    open(host);
    EXPECT_EQ(engine_.request("{\"Merge\":{\"others\":" + list({deep}) + ",\"dest\":" + json_quote(out_) + "}}"),
              "{\"Err\":\"too_large\"}");
    EXPECT_FALSE(exists(out_));
  }

  // A branch 100,000 nodes deep that holds no page: PDFium lists the page
  // beside it, which opens and is read; a change to the file is refused.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 1 /MediaBox [0 0 300 400] /Resources << /Font << /F1 4 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      stream("", text_at(20, 100, 20, "alpha")),
  };
  for (int node = 6; node < 100'006; ++node) {
    objects.push_back("<< /Type /Pages /Parent " + std::to_string(node == 6 ? 2 : node - 1) + " 0 R /Kids [" +
                      (node + 1 < 100'006 ? std::to_string(node + 1) + " 0 R" : "") + "] /Count 0 >>");
  }
  const std::string branch = dir_ + "/branch.pdf";
  write_file(branch, build_pdf(objects));
  open(branch);
  EXPECT_EQ(engine_.request("{\"Text\":{\"index\":0}}"), "{\"Text\":\"alpha\"}");
  EXPECT_EQ(engine_.request("\"ListAnnots\""), "{\"Annots\":[]}");
  EXPECT_EQ(engine_.request("{\"PageOp\":{\"op\":\"rotate\",\"indices\":[0],\"to\":0,\"margins\":[],\"out\":" +
                            json_quote(out_) + "}}"),
            "{\"Err\":\"too_large\"}");
  EXPECT_FALSE(exists(out_));
}

TEST_F(EnginePages, RefusedPageOperationsWriteNothing) {
  write_file(dir_ + "/tilted.pdf", simple_pdf({PageSpec{200, 200, 45, "", ""}}));
  struct Case {
    const char* op;
    const char* indices;
    int to;
    const char* margins;
    const char* error;
  };
  const Case cases[] = {
      {"rotate", "5", 0, "", "corrupted"},
      {"turn", "0", 0, "", "unsupported"},
      {"delete", "", 0, "", "unsupported"},
      {"delete", "0,1,2,3,4", 0, "", "unsupported"},
      {"blank", "", 6, "", "bad_range"},
      {"move", "", 0, "", "corrupted"},
      {"move", "1", 6, "", "corrupted"},
      {"crop", "", 0, "1,2,3", "bad_range"},
      {"crop", "", 0, "0,0,2000.5,0", "bad_range"},
      {"crop", "", 0, "-1,0,0,0", "bad_range"},
      {"crop", "3", 0, "0,132.1,0,132", "bad_range"},  // 35.9 points left
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " [" + c.indices + "]");
    EXPECT_EQ(page_op(c.op, c.indices, c.to, c.margins), std::string("{\"Err\":\"") + c.error + "\"}");
    EXPECT_FALSE(exists(out_));
  }
  // A page at 45 degrees cannot be given a valid quarter turn.
  open(dir_ + "/tilted.pdf");
  EXPECT_EQ(engine_.request("{\"PageOp\":{\"op\":\"rotate\",\"indices\":[0],\"to\":0,\"margins\":[],\"out\":" +
                            json_quote(out_) + "}}"),
            "{\"Err\":\"bad_range\"}");
  EXPECT_FALSE(exists(out_));
}

TEST_F(EnginePages, InsertCarriesAttributesDownAndKeepsTextAndFonts) {
  const std::string other = dir_ + "/other.pdf";
  write_file(other, tree_pdf());
  struct Case {
    int at;
    const char* words;
  };
  const Case cases[] = {
      {0, "alpha|bravo|charlie|delta|echo|alpha|bravo|charlie|delta|echo"},
      {2, "alpha|bravo|alpha|bravo|charlie|delta|echo|charlie|delta|echo"},
      {4, "alpha|bravo|charlie|delta|alpha|bravo|charlie|delta|echo|echo"},
      {5, "alpha|bravo|charlie|delta|echo|alpha|bravo|charlie|delta|echo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    open(source_);
    ASSERT_EQ(engine_.request("{\"Insert\":{\"other\":" + json_quote(other) + ",\"at\":" + std::to_string(c.at) +
                              ",\"out\":" + json_quote(out_) + "}}"),
              kDone);
    EXPECT_EQ(engine_.request("\"Info\""), "{\"Err\":\"no_such_doc\"}");
    EXPECT_EQ(qpdf_check(out_), 0);
    EXPECT_EQ(missing_resources(out_), "");
    EXPECT_EQ(page_words(out_), c.words);
    EXPECT_TRUE(dangling_references(out_).empty());
    // Every inserted page shows as it did, inherited rotation and box included.
    const std::string geometry = page_geometry(out_);
    EXPECT_NE(geometry.find(page_geometry(other)), std::string::npos) << geometry;
    EXPECT_NE(
        run_tool("pdffonts -f " + std::to_string(c.at + 1) + " -l " + std::to_string(c.at + 5) + " '" + out_ + "'")
            .find("Helvetica"),
        std::string::npos);
  }
  open(source_);
  EXPECT_EQ(
      engine_.request("{\"Insert\":{\"other\":" + json_quote(other) + ",\"at\":6,\"out\":" + json_quote(out_) + "}}"),
      "{\"Err\":\"bad_range\"}");
  const std::string empty = dir_ + "/empty.pdf";
  write_file(empty, build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
  open(source_);
  EXPECT_EQ(engine_.request("{\"Insert\":{\"other\":" + json_quote(empty) +
                            ",\"at\":0,\"out\":" + json_quote(engine_.private_dir() + "/never.pdf") + "}}"),
            "{\"Err\":\"bad_range\"}");
  EXPECT_FALSE(exists(engine_.private_dir() + "/never.pdf"));
}

TEST_F(EnginePages, ExtractKeepsDocumentOrder) {
  struct Case {
    const char* indices;
    const char* reply;
    const char* words;
  };
  const Case cases[] = {
      {"3,0", kDone, "alpha|delta"},
      {"4,3,2,1,0", kDone, "alpha|bravo|charlie|delta|echo"},
      {"1,1", "{\"Err\":\"unsupported\"}", nullptr},  // one page written, two expected
      {"", "{\"Err\":\"bad_range\"}", nullptr},
      {"5", "{\"Err\":\"bad_range\"}", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.indices);
    ::unlink(out_.c_str());
    open(source_);
    ASSERT_EQ(engine_.request(std::string("{\"Extract\":{\"indices\":[") + c.indices +
                              "],\"dest\":" + json_quote(out_) + "}}"),
              c.reply);
    EXPECT_NE(engine_.request("\"Info\"").find("\"Info\""), std::string::npos);  // still open
    if (c.words == nullptr) {
      EXPECT_FALSE(exists(out_));
      continue;
    }
    EXPECT_EQ(qpdf_check(out_), 0);
    EXPECT_EQ(missing_resources(out_), "");
    EXPECT_EQ(page_words(out_), c.words);
    EXPECT_TRUE(dangling_references(out_).empty());
  }
}

TEST_F(EnginePages, MergeAppendsOtherDocumentsPages) {
  const std::string b = dir_ + "/b.pdf";
  const std::string c = dir_ + "/c.pdf";
  write_file(b, simple_pdf({PageSpec{200, 300, 180, text_at(20, 100, 20, "bee"), ""}}, "<< /Title (B) >>"));
  write_file(c, tree_pdf());
  open(source_);
  ASSERT_EQ(engine_.request("{\"Merge\":{\"others\":" + list({b, c, b}) + ",\"dest\":" + json_quote(out_) + "}}"),
            kDone);
  EXPECT_NE(engine_.request("\"Info\"").find("\"Info\""), std::string::npos);
  EXPECT_EQ(qpdf_check(out_), 0);
  EXPECT_EQ(page_words(out_), "alpha|bravo|charlie|delta|echo|bee|alpha|bravo|charlie|delta|echo|bee");
  EXPECT_TRUE(dangling_references(out_).empty());
  const std::string geometry = page_geometry(out_);
  EXPECT_NE(geometry.find(page_geometry(c)), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("180 0,0,200,300"), std::string::npos) << geometry;
  EXPECT_EQ(run_tool("pdfinfo '" + out_ + "'").find("Title:"), std::string::npos);  // B's information stays out
  EXPECT_NE(run_tool("pdffonts '" + out_ + "'").find("Helvetica"), std::string::npos);
  // The base's bookmark, then the one of the appended copy of it.
  EXPECT_EQ(join_summary(out_), "outline: Go>3,Go>9\nlayers:\nscripts:\norder:\n");
}

TEST_F(EnginePages, SplitWritesEveryPartOrNone) {
  const std::string dir = engine_.private_dir();
  struct Case {
    int every;
    std::vector<std::string> outs;
    const char* reply;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {2, {dir + "/s1.pdf", dir + "/s2.pdf", dir + "/s3.pdf"}, kDone, {"alpha|bravo", "charlie|delta", "echo"}},
      {0,
       {dir + "/s1.pdf", dir + "/s2.pdf", dir + "/s3.pdf", dir + "/s4.pdf", dir + "/s5.pdf"},
       kDone,
       {"alpha", "bravo", "charlie", "delta", "echo"}},
      {9, {dir + "/s1.pdf"}, kDone, {"alpha|bravo|charlie|delta|echo"}},
      {2, {dir + "/s1.pdf", dir + "/s2.pdf"}, "{\"Err\":\"bad_range\"}", {}},
      {2, {dir + "/s1.pdf", dir + "/s2.pdf", dir + "/s3.pdf", dir + "/s4.pdf"}, "{\"Err\":\"bad_range\"}", {}},
      // The third part cannot be written: the first two are taken back.
      {2, {dir + "/s1.pdf", dir + "/s2.pdf", dir + "/missing/s3.pdf"}, "{\"Err\":\"io\"}", {}},
  };
  open(source_);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.every) + " into " + std::to_string(c.outs.size()));
    for (const auto& out : c.outs) ::unlink(out.c_str());
    EXPECT_EQ(engine_.request("{\"Split\":{\"every\":" + std::to_string(c.every) + ",\"outs\":" + list(c.outs) + "}}"),
              c.reply);
    for (std::size_t i = 0; i < c.outs.size(); ++i) {
      if (c.words.empty()) {
        EXPECT_FALSE(exists(c.outs[i])) << c.outs[i];
        continue;
      }
      EXPECT_EQ(qpdf_check(c.outs[i]), 0);
      EXPECT_EQ(page_words(c.outs[i]), c.words[i]);
      EXPECT_TRUE(dangling_references(c.outs[i]).empty());
    }
  }
  EXPECT_NE(engine_.request("\"Info\"").find("\"Info\""), std::string::npos);  // still open
  // 501 parts are too many even when every path is there.
  std::vector<PageSpec> pages(501, PageSpec{50, 50, 0, "", ""});
  write_file(dir_ + "/many.pdf", simple_pdf(pages));
  open(dir_ + "/many.pdf");
  std::vector<std::string> outs;
  for (int i = 0; i < 501; ++i) outs.push_back(dir + "/m" + std::to_string(i) + ".pdf");
  EXPECT_EQ(engine_.request("{\"Split\":{\"every\":1,\"outs\":" + list(outs) + "}}"), "{\"Err\":\"bad_range\"}");
  EXPECT_FALSE(exists(outs[0]));
}

// A reference to an object the file lacks names nothing in a part either.
TEST_F(EnginePages, SplitWritesNoDanglingReference) {
  std::string plain = tree_pdf();
  const std::string page = "/Parent 3 0 R /Contents 15 0 R";
  ASSERT_NE(plain.find(page), std::string::npos);
  plain.replace(plain.find(page), page.size(), page + " /Thumb 40 0 R");
  write_file(dir_ + "/missing.pdf", plain);
  const std::string source = dir_ + "/missing-fixed.pdf";
  // The cross-reference table rewritten for the longer page.
  command_output("qpdf '" + dir_ + "/missing.pdf' '" + source + "' 2>&1");
  const std::string dir = engine_.private_dir();
  const std::vector<std::string> outs = {dir + "/p1.pdf", dir + "/p2.pdf", dir + "/p3.pdf"};
  open(source);
  ASSERT_EQ(engine_.request("{\"Split\":{\"every\":2,\"outs\":" + list(outs) + "}}"), kDone);
  const char* words[] = {"alpha|bravo", "charlie|delta", "echo"};
  for (std::size_t i = 0; i < outs.size(); ++i) {
    EXPECT_EQ(qpdf_check(outs[i]), 0);
    EXPECT_EQ(page_words(outs[i]), words[i]);
    EXPECT_TRUE(dangling_references(outs[i]).empty());
  }
}

// A part holds the fonts and pictures of its own pages only, though every
// page named them all, and the named destinations and bookmarks of its own
// pages only.
TEST_F(EnginePages, PartsCarryOnlyWhatTheirPagesUse) {
  const std::string shared = dir_ + "/shared.pdf";
  write_file(shared, shared_resources_pdf());
  const std::string dir = engine_.private_dir();
  struct Part {
    const char* words;
    const char* font;
    std::size_t images;
    const char* name;
  };
  const Part parts[] = {
      {"alpha", "/Helvetica", 0, "p1"}, {"bravo", "/Courier", 0, "p2"}, {"charlie", "/Times-Roman", 1, "p3"}};
  auto check = [&](const std::string& path, const Part& part) {
    SCOPED_TRACE(part.words);
    EXPECT_EQ(qpdf_check(path), 0);
    EXPECT_EQ(page_words(path), part.words);
    EXPECT_TRUE(dangling_references(path).empty());
    const std::string json = objects_json(path);
    for (const char* font : {"/Helvetica", "/Courier", "/Times-Roman"}) {
      EXPECT_EQ(occurrences(json, std::string("\"/BaseFont\": \"") + font + "\""), font == part.font ? 1u : 0u) << font;
    }
    EXPECT_EQ(occurrences(json, "\"/Subtype\": \"/Image\""), part.images);
    for (const char* name : {"p1", "p2", "p3"}) {
      // The outline item and the name tree name it when its page is here.
      EXPECT_EQ(occurrences(json, std::string("\"u:") + name + "\""), std::string_view(name) == part.name ? 2u : 0u)
          << name;
    }
    const std::string outlines = run_tool("qpdf --json --json-key=outlines '" + path + "'");
    EXPECT_EQ(occurrences(outlines, "\"title\""), 1u);
  };

  open(shared);
  const std::vector<std::string> outs = {dir + "/s1.pdf", dir + "/s2.pdf", dir + "/s3.pdf"};
  ASSERT_EQ(engine_.request("{\"Split\":{\"every\":1,\"outs\":" + list(outs) + "}}"), kDone);
  for (std::size_t i = 0; i < outs.size(); ++i) check(outs[i], parts[i]);

  for (std::size_t i = 0; i < 3; ++i) {
    ::unlink(out_.c_str());
    ASSERT_EQ(
        engine_.request("{\"Extract\":{\"indices\":[" + std::to_string(i) + "],\"dest\":" + json_quote(out_) + "}}"),
        kDone);
    check(out_, parts[i]);
  }
  // Pages that draw from shared resources still draw the same when all stay.
  ASSERT_EQ(engine_.request("{\"Extract\":{\"indices\":[0,1,2],\"dest\":" + json_quote(out_) + "}}"), kDone);
  EXPECT_EQ(page_words(out_), "alpha|bravo|charlie");
  EXPECT_EQ(run_tool("pdffonts '" + out_ + "' | tail -n +3 | wc -l"), "3\n");
}

// Merged or inserted after another file's pages, a file's links by name
// still reach their pages (names the base already has are renamed, with the
// links that use them), its form fields come along and can be filled, and
// its pages show as they did whatever the base's page tree gives.
TEST_F(EnginePages, JoinedFilesKeepTheirNamedLinksAndForms) {
  const std::string linked = dir_ + "/linked.pdf";
  const std::string turned = dir_ + "/turned.pdf";
  const std::string plain = dir_ + "/plain.pdf";
  write_file(linked, linked_form_pdf());
  write_file(turned, linked_form_pdf(90));
  write_file(plain, simple_pdf({PageSpec{200, 300, 0, text_at(20, 100, 20, "bee"), ""}}));
  // One page linking to its own (held), a name whose tree holds its pairs by reference.
  const std::string held = dir_ + "/held.pdf";
  write_file(held, build_pdf({
                       "<< /Type /Catalog /Pages 2 0 R /Names << /Dests << /Names 4 0 R >> >> >>",
                       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Annots [5 0 R] >>",
                       "[(held) [3 0 R /Fit]]",
                       "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /Dest (held) >>",
                   }));
  struct Case {
    const char* what;
    std::string request;
    const std::string* source;
    std::string words;
    const char* links;     // link_pages, lines joined by "|"
    const char* fields;    // form_fields
    const char* geometry;  // of every page, lines joined by "|"; empty: not checked
  };
  // pdftotext shows the fields' values with their pages' words.
  const std::string one = "one Ann", two = "two SecretValue 4711";
  const std::string merge_of_linked =
      "{\"Merge\":{\"others\":" + list({linked}) + ",\"dest\":" + json_quote(out_) + "}}";
  const Case cases[] = {
      {"merged after a page without names or form", merge_of_linked, &plain, "bee|" + one + "|" + two, "1|2 3 3 2|3",
       "name@2 secret@3", ""},
      {"merged after a page whose names are held by reference", merge_of_linked, &held, "|" + one + "|" + two,
       "1 1|2 3 3 2|3", "name@2 secret@3", ""},
      {"merged after itself: every name taken", merge_of_linked, &linked, one + "|" + two + "|" + one + "|" + two,
       "1 2 2 1|2|3 4 4 3|4", "name@1 secret@2 name-2@3 secret-2@4", ""},
      {"merged under a root node that turns its pages", merge_of_linked, &turned,
       one + "|" + two + "|" + one + "|" + two, "1 2 2 1|2|3 4 4 3|4", "name@1 secret@2 name-2@3 secret-2@4",
       "90 0,0,400,600 0,0,400,600|90 0,0,400,600 0,0,400,600|0 0,0,400,600 0,0,400,600|0 0,0,400,600 0,0,400,600"},
      {"inserted into itself",
       "{\"Insert\":{\"other\":" + json_quote(linked) + ",\"at\":1,\"out\":" + json_quote(out_) + "}}", &linked,
       one + "|" + one + "|" + two + "|" + two, "1 4 4 1|2 3 3 2|3|4", "name@1 name-2@2 secret-2@3 secret@4", ""},
      {"inserted beside pages a root node turns",
       "{\"Insert\":{\"other\":" + json_quote(linked) + ",\"at\":2,\"out\":" + json_quote(out_) + "}}", &turned,
       one + "|" + two + "|" + one + "|" + two, "1 2 2 1|2|3 4 4 3|4", "name@1 secret@2 name-2@3 secret-2@4",
       "90 0,0,400,600 0,0,400,600|90 0,0,400,600 0,0,400,600|0 0,0,400,600 0,0,400,600|0 0,0,400,600 0,0,400,600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(out_.c_str());
    open(*c.source);
    ASSERT_EQ(engine_.request(c.request), kDone);
    EXPECT_EQ(qpdf_check(out_), 0);
    EXPECT_EQ(std::system(("qpdf --json '" + out_ + "' > /dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(page_words(out_), c.words);
    std::string links = link_pages(out_);
    std::replace(links.begin(), links.end(), '\n', '|');
    EXPECT_EQ(links, std::string(c.links) + "|");
    EXPECT_EQ(form_fields(out_), std::string(c.fields) + "\n");
    if (*c.geometry != '\0') {
      EXPECT_EQ(page_geometry(out_), c.geometry);
    }
    EXPECT_TRUE(dangling_references(out_).empty());
  }

  // The carried form fills in the engine, and the value lands in its field.
  open(plain);
  ASSERT_EQ(engine_.request(merge_of_linked), kDone);
  const std::string merged = dir_ + "/merged.pdf";
  ASSERT_EQ(std::rename(out_.c_str(), merged.c_str()), 0);
  open(merged);
  const std::string listed = engine_.request("\"ListForms\"");
  static const std::regex field(R"re("oid":(\[\d+,\d+\]),"page":(\d+),"name":"([^"]*)")re");
  std::string names, secret_oid;
  for (std::sregex_iterator i(listed.begin(), listed.end(), field), end; i != end; ++i) {
    names += (*i)[3].str() + "@" + (*i)[2].str() + " ";
    if ((*i)[3] == "secret") secret_oid = (*i)[1];
  }
  EXPECT_EQ(names, "name@1 secret@2 ") << listed;
  ASSERT_FALSE(secret_oid.empty()) << listed;
  ASSERT_EQ(engine_.request("{\"Save\":{\"out\":" + json_quote(out_) + ",\"add\":[],\"remove\":[],\"fields\":[[" +
                            secret_oid + ",\"Filled in\"]],\"images\":[],\"texts\":[]}}"),
            kDone);
  EXPECT_NE(run_tool("qpdf --json --json-key=acroform '" + out_ + "'").find("u:Filled in"), std::string::npos);
}

// A field whose every widget leaves with its pages leaves too, value and
// all, whether the pages are deleted, left out of an extract or sent to
// another part; a field still shown on a kept page stays.
TEST_F(EnginePages, FieldsLeaveWithTheirPages) {
  const std::string linked = dir_ + "/linked.pdf";
  write_file(linked, linked_form_pdf());
  const std::string dir = engine_.private_dir();
  struct Case {
    std::string request;
    std::string out;
    const char* words;
    const char* fields;
    bool secret;  // the value of the field on page two is in the file
  };
  const Case cases[] = {
      {"{\"PageOp\":{\"op\":\"delete\",\"indices\":[1],\"to\":0,\"margins\":[],\"out\":" + json_quote(out_) + "}}",
       out_, "one Ann", "name@1", false},
      {"{\"PageOp\":{\"op\":\"delete\",\"indices\":[0],\"to\":0,\"margins\":[],\"out\":" + json_quote(out_) + "}}",
       out_, "two SecretValue 4711", "secret@1", true},
      {"{\"Extract\":{\"indices\":[0],\"dest\":" + json_quote(out_) + "}}", out_, "one Ann", "name@1", false},
      {"{\"Split\":{\"every\":1,\"outs\":" + list({dir + "/s1.pdf", dir + "/s2.pdf"}) + "}}", dir + "/s1.pdf",
       "one Ann", "name@1", false},
      {"{\"Split\":{\"every\":1,\"outs\":" + list({dir + "/s1.pdf", dir + "/s2.pdf"}) + "}}", dir + "/s2.pdf",
       "two SecretValue 4711", "secret@1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    ::unlink(c.out.c_str());
    open(linked);
    ASSERT_EQ(engine_.request(c.request), kDone);
    EXPECT_EQ(qpdf_check(c.out), 0);
    EXPECT_EQ(page_words(c.out), c.words);
    EXPECT_EQ(form_fields(c.out), std::string(c.fields) + "\n");
    EXPECT_EQ(objects_json(c.out).find("SecretValue 4711") != std::string::npos, c.secret);
    EXPECT_TRUE(dangling_references(c.out).empty());
  }
}

// A document file of `parts` with bookmarks, behind a cover and contents when
// `front`.
std::string dossier_of(const std::vector<std::string>& parts, bool front, const std::string& dest) {
  std::string list;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    list += std::string(i > 0 ? "," : "") + "{\"path\":" + json_quote(parts[i]) + ",\"title\":\"Part " +
            std::to_string(i + 1) + "\"}";
  }
  return "{\"Dossier\":{\"parts\":[" + list + "],\"opts\":{\"title\":\"" + (front ? "File" : "") +
         "\",\"subtitle\":\"\",\"author\":\"\",\"date\":\"\",\"toc\":" + (front ? "true" : "false") +
         ",\"numbers\":false,\"bookmarks\":true,\"lang\":\"en\"},\"dest\":" + json_quote(dest) + "}}";
}

// Whatever the join and wherever the pages land, every link and bookmark of
// the added file leads to its own page's copy (a page copied later
// included), its hidden layer stays hidden, and the scripts of renamed
// fields look up the renamed copies.
TEST_F(EnginePages, JoinsKeepEveryLinkBookmarkLayerAndScript) {
  const std::string layered = dir_ + "/layered.pdf", marked = dir_ + "/marked.pdf", cover = dir_ + "/cover.pdf";
  const std::string shared = dir_ + "/shared.pdf";
  write_file(layered, layered_form_pdf());
  write_file(shared, shared_resources_pdf());
  write_file(marked, bookmarked_pdf());
  write_file(cover, simple_pdf({PageSpec{300, 300, 0, text_at(20, 100, 20, "cover"), ""}}));
  // Exported by LibreOffice 7.4 from toc_links.fodt beside it (soffice
  // --headless --convert-to pdf): a table of contents linking to the three
  // later pages, a link forward and one back, and a bookmark per heading.
  const std::string office = std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/toc_links.pdf";
  // Exported by LibreOffice 7.4 from libreoffice-reset-form.html beside it
  // (soffice --headless --convert-to pdf): a name, a price, a button that
  // clears every field and one that sends every field.
  const std::string office_form = std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/libreoffice-reset-form.pdf";
  const std::string calc = dir_ + "/calc.pdf", calc_wide = dir_ + "/calc_wide.pdf";
  write_file(calc, calc_form_pdf(false));
  write_file(calc_wide, calc_form_pdf(true));
  // Two copies of that form on pages `first` and `second`, the second's
  // names taking "-2": their fields, and what join_summary shows of them
  // after `outline`. Each reset, submission and script keeps to its own copy's
  // fields; a reset of every field names them all (its script escapes the
  // "é").
  auto calc_fields = [](int first, int second) {
    std::string all;
    for (const auto& [suffix, page] : {std::pair{"", first}, {"-2", second}}) {
      for (const char* name : {"price", "qty", "total", "Prénom", "clear", "clearall", "jsclear", "jsclearall"}) {
        all += (all.empty() ? "" : " ") + std::string(name) + suffix + "@" + std::to_string(page);
      }
    }
    return all;
  };
  auto calc_summary = [](const std::string& outline, int first, int second) {
    std::string scripts, actions;
    for (const std::string s : {"", "-2"}) {
      auto all = [&](const std::string& first_name) {
        return "price" + s + ",qty" + s + ",total" + s + "," + first_name + s + ",clear" + s + ",clearall" + s +
               ",jsclear" + s + ",jsclearall" + s;
      };
      scripts += " jsclear" + s + ":price" + s + ",qty" + s + " jsclearall" + s + ":" + all("Pr\\u00e9nom");
      actions += " clear" + s + ">ResetForm(price" + s + ",qty" + s + ")+Hide(total" + s + ") clearall" + s +
                 ">ResetForm(" + all("Prénom") + ")+SubmitForm(Prénom" + s + ")";
    }
    return "outline:" + outline + "\nlayers:\nscripts:" + scripts + "\norder: total,total-2\nactions:" + actions +
           "\nfiles: data-2.csv=data-2.csv data.csv=data.csv @" + std::to_string(first) + ":note.txt @" +
           std::to_string(second) +
           ":note.txt\ndocument scripts: calc:total(price,price,qty) calc-2:total_2(price-2,price-2,qty-2)\n";
  };
  auto merge = [&](const std::string& other) {
    return "{\"Merge\":{\"others\":" + list({other}) + ",\"dest\":" + json_quote(out_) + "}}";
  };
  auto insert = [&](int at) {
    return "{\"Insert\":{\"other\":" + json_quote(layered) + ",\"at\":" + std::to_string(at) +
           ",\"out\":" + json_quote(out_) + "}}";
  };
  const std::string added =
      "outline: Start>2(End>4)\nlayers: Answers- Notes+ / Answers Notes\n"
      "scripts: total:price,qty,qty\norder: total\n";
  const std::string twice =
      "layers: Answers- Notes+ Answers- Notes+ / Answers Notes Answers Notes\n"
      "scripts: total:price,qty,qty total-2:price-2,qty-2,qty-2\norder: total,total-2\n";
  struct Case {
    const char* what;
    std::string base;
    std::string request;
    const char* words;  // the end of the pages' words
    const char* links;  // link_pages
    std::string fields;
    std::string summary;
    std::vector<std::string> steps = {};  // filled and pressed with form_events.js
    const char* filled = "";              // what it shows
  };
  const Case cases[] = {
      {"merged after a cover", cover, merge(layered), "cover|2 3 first|second notes|third", "1\n2 4 3\n3\n4 2\n",
       "price@2 qty@2 total@4", added},
      {"merged after itself", layered, merge(layered), "third|2 3 first|second notes|third",
       "1 3 2\n2\n3 1\n4 6 5\n5\n6 4\n", "price@1 qty@1 total@3 price-2@4 qty-2@4 total-2@6",
       "outline: Start>1(End>3),Start>4(End>6)\n" + twice},
      {"inserted first", marked, insert(0), "2 3 first|second notes|third|bone|btwo", "1 3 2\n2\n3 1\n4\n5\n",
       "price@1 qty@1 total@3",
       "outline: Start>1(End>3),B1>4,B2>5\nlayers: Draft+ Answers- Notes+ / Draft Answers Notes\n"
       "scripts: total:price,qty,qty\norder: total\n"},
      {"inserted in the middle", marked, insert(1), "bone|2 3 first|second notes|third|btwo", "1\n2 4 3\n3\n4 2\n5\n",
       "price@2 qty@2 total@4",
       "outline: B1>1,Start>2(End>4),B2>5\nlayers: Draft+ Answers- Notes+ / Draft Answers Notes\n"
       "scripts: total:price,qty,qty\norder: total\n"},
      {"twice in a document file", cover, dossier_of({layered, layered}, true, out_),
       "third|2 3 first|second notes|third", "1\n2 3 6\n3 5 4\n4\n5 3\n6 8 7\n7\n8 6\n",
       "price@3 qty@3 total@5 price-2@6 qty-2@6 total-2@8",
       "outline: Contents>2,Part 1>3(Start>3(End>5)),Part 2>6(Start>6(End>8))\n" + twice},
      {"twice in a document file without front pages", cover, dossier_of({layered, layered}, false, out_),
       "third|2 3 first|second notes|third", "1 3 2\n2\n3 1\n4 6 5\n5\n6 4\n",
       "price@1 qty@1 total@3 price-2@4 qty-2@4 total-2@6",
       "outline: Part 1>1(Start>1(End>3)),Part 2>4(Start>4(End>6))\n" + twice},
      {"merged after itself: bookmarks by name", shared, merge(shared), "charlie|alpha|bravo|charlie",
       "1\n2\n3\n4\n5\n6\n", "", "outline: One>1,Two>2,Three>3,One>4,Two>5,Three>6\nlayers:\nscripts:\norder:\n"},
      {"a LibreOffice export merged after a cover", cover, merge(office), "Plums last.", "1\n2 3 5 4\n3 5\n4 3\n5\n",
       "", "outline: Apples>3,Pears>4,Plums>5\nlayers:\nscripts:\norder:\n"},
      // Typed into, the total of each copy computes from its own fields by
      // its own function; a script's reset clears its own copy's fields.
      {"a form merged after itself",
       calc,
       merge(calc),
       "Ada form|2 3 Ada form",
       "1\n2\n",
       calc_fields(1, 2),
       calc_summary("", 1, 2),
       {"price=5", "show", "price-2=7", "show", "press:jsclear-2", "show", "press:jsclearall", "show"},
       "price=5 qty=3 total=15 Prénom=Ada price-2=2 qty-2=3 total-2=6 Prénom-2=Ada\n"
       "price=5 qty=3 total=15 Prénom=Ada price-2=7 qty-2=3 total-2=21 Prénom-2=Ada\n"
       "price=5 qty=3 total=15 Prénom=Ada price-2=2 qty-2=3 total-2=21 Prénom-2=Ada\n"
       "price=2 qty=3 total= Prénom=Ada price-2=2 qty-2=3 total-2=21 Prénom-2=Ada\n"},
      {"a form merged after its copy that stores a name in UTF-16", calc, merge(calc_wide), "Ada form|2 3 Ada form",
       "1\n2\n", calc_fields(1, 2), calc_summary("", 1, 2)},
      {"a form twice in a document file",
       cover,
       dossier_of({calc, calc}, true, out_),
       "Ada form|2 3 Ada form",
       "1\n2 3 4\n3\n4\n",
       calc_fields(3, 4),
       calc_summary(" Contents>2,Part 1>3,Part 2>4", 3, 4),
       {"price-2=7", "press:jsclearall", "show"},
       "price=2 qty=3 total= Prénom=Ada price-2=7 qty-2=3 total-2=21 Prénom-2=Ada\n"},
      {"a LibreOffice form merged after itself", office_form, merge(office_form), "Send", "1\n2\n3\n4\n",
       "name@1 price@2 Widget@2 _2@2 name-2@3 price-2@4 Widget-2@4 _2-2@4",
       "outline:\nlayers:\nscripts:\norder:\nactions: Widget>ResetForm(name,price,Widget,_2) "
       "_2>SubmitForm(name,price,Widget,_2) Widget-2>ResetForm(name-2,price-2,Widget-2,_2-2) "
       "_2-2>SubmitForm(name-2,price-2,Widget-2,_2-2)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(out_.c_str());
    open(c.base);
    ASSERT_EQ(engine_.request(c.request), kDone);
    EXPECT_EQ(qpdf_check(out_), 0);
    EXPECT_TRUE(dangling_references(out_).empty());
    const std::string words = std::regex_replace(page_words(out_), std::regex(R"(\s+)"), " ");
    EXPECT_TRUE(words.ends_with(c.words)) << words;
    EXPECT_EQ(words.find("answerkey"), std::string::npos) << words;
    EXPECT_EQ(link_pages(out_), c.links);
    EXPECT_EQ(form_fields(out_), c.fields + "\n");
    EXPECT_EQ(join_summary(out_), c.summary);
    if (!c.steps.empty()) {
      std::string steps;
      for (const auto& step : c.steps) steps += " '" + step + "'";
      EXPECT_EQ(run_tool("mutool run '" + std::string(KAVRO_SOURCE_DIR) + "/tests/engine/form_events.js' '" + out_ +
                         "'" + steps),
                c.filled);
    }
  }
}

// The corpus's French manual, merged after a cover page: every link that
// led to a page leads to the same page, one further on.
TEST_F(EnginePages, CorpusManualKeepsItsLinksWhenMerged) {
  const std::string manual = corpus_pdfs() + "/PreviSat_fr.pdf";
  if (!exists(manual)) GTEST_SKIP() << "corpus not installed";
  const std::string cover = dir_ + "/cover.pdf";
  write_file(cover, simple_pdf({PageSpec{300, 300, 0, text_at(20, 100, 20, "cover"), ""}}));
  open(cover);
  ASSERT_EQ(engine_.request("{\"Merge\":{\"others\":" + list({manual}) + ",\"dest\":" + json_quote(out_) + "}}"),
            kDone);
  std::istringstream before(link_pages(manual));
  std::string expected = "1\n";
  std::size_t links = 0;
  for (std::string line; std::getline(before, line);) {
    std::istringstream pages(line);
    std::string page;
    pages >> page;
    expected += std::to_string(std::stoi(page) + 1);
    while (pages >> page) {
      links += page != "?";
      expected += " " + (page == "?" ? page : std::to_string(std::stoi(page) + 1));
    }
    expected += "\n";
  }
  EXPECT_EQ(links, 37u);
  EXPECT_EQ(link_pages(out_), expected);
}

// Files of another producer merged after themselves: every attachment and
// document script stays, a taken name numbered, each file's data its own.
TEST_F(EnginePages, CorpusAttachmentsAndScriptsSurviveAMerge) {
  const std::string files = corpus_pdfs() + "/Fpdf_EmbeddedFiles.pdf";
  const std::string script = corpus_pdfs() + "/Fpdf_SetJavascript.pdf";
  if (!exists(files) || !exists(script)) GTEST_SKIP() << "corpus not installed";
  open(files);
  ASSERT_EQ(engine_.request("{\"Merge\":{\"others\":" + list({files, script, script}) +
                            ",\"dest\":" + json_quote(out_) + "}}"),
            kDone);
  EXPECT_EQ(qpdf_check(out_), 0);
  EXPECT_EQ(join_summary(out_),
            "outline:\nlayers:\nscripts:\norder:\n"
            "files: Attachement1=grid.go Attachement1-2=grid-2.go Attachement2=License Attachement2-2=License-2\n"
            "document scripts: EmbeddedJS:() EmbeddedJS-2:()\n");
  EXPECT_EQ(run_tool("pdfdetach -list '" + out_ + "'"),
            "4 embedded files\n1: grid.go\n2: grid-2.go\n3: License\n4: License-2\n");
  for (const auto& [key, original] :
       {std::pair{"Attachement1-2", "Attachement1"}, {"Attachement2-2", "Attachement2"}}) {
    SCOPED_TRACE(key);
    const std::string data = run_tool("qpdf --show-attachment=" + std::string(key) + " '" + out_ + "'");
    EXPECT_FALSE(data.empty());
    EXPECT_EQ(data, run_tool("qpdf --show-attachment=" + std::string(original) + " '" + files + "'"));
  }
}
}  // namespace
}  // namespace kavro::test
