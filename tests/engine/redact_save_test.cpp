// Redaction, form values and retyped lines saved through the real, confined
// engine, and the written file checked with poppler, qpdf and mutool: a
// redacted word survives nowhere, a radio group keeps its widget on another
// page, filled values show in other viewers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <numbers>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <vector>

#include "base/inflate.h"
#include "base/utf8.h"
#include "corpus.h"
#include "engine_harness.h"
#include "jpeg_probe.h"
#include "pdf/compress/image_codec.h"
#include "pdf_builder.h"
#include "raster.h"
#include "tool_output.h"

namespace kavro::test {
namespace {

// Page 0 shows "Public" and "Secret"; the zone covers "Secret" and one
// widget of a radio group whose other widget is on page 1. The word is also
// in the document information, an outline title, notes (one held directly in
// Annots), a subject held behind a reference and a field value.
// With `exact_length`, the contents' Lengths are their own (the file is then
// plain enough for a redaction to copy what it leaves unchanged); without,
// they overshoot, as some writers' do.
std::string secret_pdf(bool exact_length = false) {
  return build_pdf(
      {
          "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /AcroForm << /Fields [12 0 R 15 0 R] >> >>",
          "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
          "/Contents 6 0 R /Annots [13 0 R 9 0 R << /Type /Annot /Subtype /Text /Rect [400 300 420 320] "
          "/Contents (a direct secret note) >>] >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
          "/Contents 7 0 R /Annots [14 0 R 15 0 R] >>",
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
          std::string(exact_length ? "<< /Length 77 >>" : "<< /Length 86 >>") +
              "\nstream\nBT /F1 14 Tf 72 700 Td (Public) Tj ET BT /F1 14 Tf 300 700 Td (Secret) Tj ET\n"
              "\nendstream",
          std::string(exact_length ? "<< /Length 40 >>" : "<< /Length 42 >>") +
              "\nstream\nBT /F1 14 Tf 72 700 Td (Page two) Tj ET\nendstream",
          "<< /Title (Secret plans) >>",
          "<< /Type /Annot /Subtype /Square /Rect [72 300 200 400] /Contents (The SECRET is here) /Subj 17 0 R >>",
          "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>",
          "<< /Title (Secret chapter) /Parent 10 0 R /Dest [3 0 R /Fit] >>",
          "<< /FT /Btn /Ff 49152 /T (pick) /Kids [13 0 R 14 0 R] /V /Off >>",
          "<< /Type /Annot /Subtype /Widget /Parent 12 0 R /P 3 0 R /Rect [300 650 314 664] "
          "/AP << /N << /A 16 0 R /Off 16 0 R >> >> /AS /Off >>",
          "<< /Type /Annot /Subtype /Widget /Parent 12 0 R /P 4 0 R /Rect [72 600 86 614] "
          "/AP << /N << /B 16 0 R /Off 16 0 R >> >> /AS /Off >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (note) /V (a secret value) /P 4 0 R /Rect [72 500 300 520] >>",
          "<< /Length 0 >>\nstream\n\nendstream",
          "(Secret by reference)",
      },
      "/Info 8 0 R");
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

class RedactSaveTest : public ::testing::Test {
 protected:
  std::string save(const std::string& source, const std::string& members) {
    const std::string opened = engine_.request(open_request(source));
    EXPECT_EQ(opened.rfind("{\"Opened\":", 0), 0u) << opened;
    return engine_.request("{\"Save\":{\"out\":" + json_quote(out_) + "," + members + "}}");
  }

  // Saves `source` with one black zone on its first page, removing the
  // annotations `remove` names: "[]" keeps the copying save's path open, a
  // removal sends the save through the object model.
  std::string save_zone(const std::string& source, const std::string& box, const char* remove) {
    return save(source, R"("add":[{"k":"rd","page":0,)" + box + R"(,"mode":"black"}],"remove":)" + remove +
                            R"(,"fields":[],"images":[],"texts":[])");
  }

  // Saves secret_pdf with a zone over the word and the radio widget beside
  // it, and checks the written file.
  void expect_secret_gone(bool exact_length);

  // Saves `source` with a zone over "Secret" on the first page, and checks
  // that the text keeps "Public" and nothing of the word.
  void redact_secret(const std::string& source) {
    ASSERT_EQ(save(source, R"("add":[{"k":"rd","page":0,"x":290,"y":70,"w":120,"h":90,"mode":"black"}],)"
                           R"("remove":[],"fields":[],"images":[],"texts":[])"),
              "\"Done\"");
    const std::string text = command_output("pdftotext '" + out_ + "' -");
    EXPECT_EQ(lower(text).find("secret"), std::string::npos) << text;
    EXPECT_NE(text.find("Public"), std::string::npos) << text;
  }

  EngineProcess engine_;
  std::string dir_ = make_temp_dir();
  // The confined engine writes only inside its private directory.
  std::string out_ = engine_.private_dir() + "/out.pdf";
};

TEST_F(RedactSaveTest, RedactedWordSurvivesNowhere) {
  for (const bool exact_length : {false, true}) {
    SCOPED_TRACE(exact_length ? "exact length" : "overshooting length");
    expect_secret_gone(exact_length);
  }
}

void RedactSaveTest::expect_secret_gone(bool exact_length) {
  const std::string source = dir_ + "/secret.pdf";
  write_file(source, secret_pdf(exact_length));
  ASSERT_NO_FATAL_FAILURE(redact_secret(source));

  // Decompressed, and with every string decoded by qpdf: content,
  // annotations, outline titles, metadata and field values alike.
  command_output("qpdf --qdf --object-streams=disable '" + out_ + "' '" + out_ + ".qdf'");
  EXPECT_EQ(lower(read_file(out_ + ".qdf")).find("secret"), std::string::npos);
  const std::string json = command_output("qpdf --json '" + out_ + "'");
  EXPECT_EQ(lower(json).find("secret"), std::string::npos);
  EXPECT_NE(json.find("u:The ██████ is here"), std::string::npos);
  EXPECT_NE(json.find("u:██████ chapter"), std::string::npos);
  EXPECT_NE(json.find("u:a direct ██████ note"), std::string::npos);
  EXPECT_NE(json.find("u:██████ by reference"), std::string::npos);

  // The radio widget under the zone went; the group keeps its other widget
  // and its place in the form.
  const std::string form = command_output("qpdf --json --json-key=acroform '" + out_ + "'");
  EXPECT_NE(form.find("\"fullname\": \"pick\""), std::string::npos) << form;
  EXPECT_NE(form.find("\"fullname\": \"note\""), std::string::npos) << form;
  EXPECT_NE(form.find("\"pageposfrom1\": 2"), std::string::npos) << form;
  EXPECT_EQ(form.find("\"pageposfrom1\": 1,"), std::string::npos) << form;
  EXPECT_NE(command_output("qpdf --check '" + out_ + "'").find("No syntax or stream encoding errors"),
            std::string::npos);
}

TEST_F(RedactSaveTest, FilledValuesAndRetypedLinesReachOtherViewers) {
  const std::string source = dir_ + "/form.pdf";
  write_file(source, secret_pdf());
  ASSERT_EQ(save(source, R"("add":[],"remove":[],"fields":[[[15,0],"Filled in"]],"images":[],)"
                         R"("texts":[{"page":1,"ids":[0],"text":"Второй лист"}])"),
            "\"Done\"");
  const std::string form = command_output("qpdf --json --json-key=acroform '" + out_ + "'");
  EXPECT_NE(form.find("\"value\": \"u:Filled in\""), std::string::npos) << form;
  EXPECT_NE(command_output("mutool draw -F txt '" + out_ + "' 2").find("Filled in"), std::string::npos);
  EXPECT_NE(command_output("pdftotext -f 2 -l 2 '" + out_ + "' -").find("Второй лист"), std::string::npos);
  EXPECT_NE(command_output("pdffonts '" + out_ + "'").find("DejaVuSans"), std::string::npos);
}

// The page (from 1) each link of page `page` of a file leads to, in the
// order of its Annots, as a reader following them finds it (0 for a link
// that leads nowhere).
std::vector<int> link_pages(const std::string& path, int page) {
  const std::string script = make_temp_dir() + "/links.js";
  write_file(script,
             "var doc = new Document(scriptArgs[0]);\n"
             "var links = doc.loadPage(parseInt(scriptArgs[1]) - 1).getLinks();\n"
             "for (var i = 0; i < links.length; ++i) print(links[i].uri);\n");
  std::istringstream lines(command_output("mutool run '" + script + "' '" + path + "' " + std::to_string(page)));
  std::vector<int> out;
  for (std::string line; std::getline(lines, line);) {
    out.push_back(line.starts_with("#page=") ? std::atoi(line.c_str() + 6) : 0);
  }
  return out;
}

// The page (from 1) each bookmark of a file leads to, in order (0 for one
// that leads nowhere).
std::vector<int> bookmark_pages(const std::string& path) {
  std::istringstream lines(command_output("mutool show '" + path + "' outline 2>/dev/null"));
  std::vector<int> out;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find("#page=");
    out.push_back(at == std::string::npos ? 0 : std::atoi(line.c_str() + at + 6));
  }
  return out;
}

// Where the pages of a hideout find their resources.
enum class Shared {
  no,         // each page its own
  named,      // both name one object, the first page's
  inherited,  // both take the first page's from their parent
};

// One hostile place for a redacted word: what the fixture adds to a
// two-page document whose first page shows "Zanzibar" under the zone, and
// what must still work afterwards.
struct Hideout {
  const char* name;
  std::string word;  // found only there, besides "zanzibar"
  std::string file;  // a file from elsewhere saved in place of the fixture
  std::string catalog, resources;
  Shared shared = Shared::no;  // shared resources are the last object
  std::string content, first_page, second_page;
  std::vector<std::string> objects;  // numbered from 8
  std::string trailer;
  std::string second_contents = "7 0 R";
  // What a reader still relies on in the saved file (its QDF form, the path).
  std::function<void(const std::string& qdf, const std::string& out)> still_works;
};

std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::vector<std::string> hideout_objects(const Hideout& h) {
  const std::string first = "BT /F1 14 Tf 72 700 Td (Public) Tj ET BT /F1 14 Tf 300 700 Td (Zanzibar) Tj ET\n";
  const std::string resources = "<< /Font << /F1 5 0 R >> " + h.resources + " >>";
  const std::string shared = std::to_string(8 + h.objects.size()) + " 0 R";
  std::string first_resources = "/Resources " + resources, second_resources = "/Resources << /Font << /F1 5 0 R >> >>";
  if (h.shared != Shared::no) {
    first_resources = second_resources = h.shared == Shared::named ? "/Resources " + shared : "";
  }
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R " + h.catalog + " >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 " +
          (h.shared == Shared::inherited ? "/Resources " + shared : std::string()) + " >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + first_resources + " /Contents 6 0 R " + h.first_page +
          " >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + second_resources + " /Contents " + h.second_contents +
          " " + h.second_page + " >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      stream("", first + h.content),
      stream("", "BT /F1 14 Tf 72 700 Td (Page two stays as it was) Tj ET\n"),
  };
  objects.insert(objects.end(), h.objects.begin(), h.objects.end());
  if (h.shared != Shared::no) objects.push_back(resources);
  return objects;
}

std::string hideout_pdf(const Hideout& h) {
  return h.file.empty() ? build_pdf(hideout_objects(h), h.trailer) : read_file(h.file);
}

// The picture of `size` that the other page draws (its data spells `kept`)
// stays, once in the file and drawn there; the zone's picture is another
// size, and so are the pictures the burning puts back.
void expect_one_kept_picture(const std::string& qdf, const std::string& out, const std::string& kept,
                             std::pair<int, int> size) {
  EXPECT_NE(qdf.find(kept), std::string::npos);
  const auto pictures = extracted_pictures(out);
  EXPECT_EQ(std::count(pictures.begin(), pictures.end(), size), 1);
  std::istringstream lines(command_output("pdfimages -list '" + out + "'"));
  int drawn = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    if (f.size() > 4 && f[2] == "image" && f[3] == std::to_string(size.first) && f[4] == std::to_string(size.second)) {
      EXPECT_EQ(f[0], "2") << line;
      ++drawn;
    }
  }
  EXPECT_EQ(drawn, 1);
}

// The objects of a QDF file that hold every one of `parts`.
int objects_holding(const std::string& qdf, const std::vector<std::string>& parts) {
  int count = 0;
  for (std::size_t at = 0; at < qdf.size();) {
    const std::size_t end = std::min(qdf.find("endobj", at), qdf.size());
    const std::string_view object = std::string_view(qdf).substr(at, end - at);
    count += std::all_of(parts.begin(), parts.end(),
                         [&](const std::string& part) { return object.find(part) != std::string_view::npos; });
    at = end + 6;
  }
  return count;
}

std::vector<Hideout> hideouts() {
  const std::string helvetica = "/Resources << /Font << /F1 5 0 R >> >>";
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 128 20] ";
  const std::string tiles = "/PatternType 1 /PaintType 1 /TilingType 1 ";
  // A picture of one row of grey pixels that spell `bytes`.
  const auto picture = [](const std::string& bytes) {
    return stream("/Type /XObject /Subtype /Image /Width " + std::to_string(bytes.size()) +
                      " /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                  bytes);
  };
  // A picture and a pattern drawn only under the zone, and a picture the
  // other page draws, all in resources both pages share.
  const auto shared_pictures = [&](const char* name, Shared shared) {
    return Hideout{.name = name,
                   .resources = "/XObject << /Im1 8 0 R /Im2 9 0 R >> /Pattern << /P1 10 0 R >>",
                   .shared = shared,
                   .content = "q 90 0 0 20 300 650 cm /Im1 Do Q /Pattern cs /P1 scn 300 680 100 10 re f\n",
                   .objects = {picture("Zanzibar"), picture("KeptPict"),
                               stream(tiles + "/BBox [0 0 4 4] /XStep 4 /YStep 4 /Resources << >>",
                                      "0 0 1 rg 0 0 4 4 re f % Zanzibar tiles"),
                               stream("", "q 90 0 0 20 72 500 cm /Im2 Do Q")},
                   .second_contents = "[7 0 R 11 0 R]",
                   .still_works = [](const std::string& qdf, const std::string& out) {
                     expect_one_kept_picture(qdf, out, "KeptPict", {8, 1});
                   }};
  };
  // A span around a picture under the zone and text beside it, whose texts
  // (no reading of the page's text sees them) tell of the picture; and a
  // span beside the zone whose text names the word.
  const auto figure_span = [&](const char* name, bool listed) {
    const std::string texts = "<< /Alt (Kigoma harbour) /ActualText (Kigoma) >>";
    return Hideout{
        .name = name,
        .word = "kigoma",
        .resources = "/XObject << /Im1 8 0 R >>" + std::string(listed ? " /Properties << /MC1 9 0 R >>" : ""),
        .content = "/Span " + (listed ? "/MC1" : texts) +
                   " BDC q 90 0 0 20 300 650 cm /Im1 Do Q BT /F1 14 Tf 72 660 Td (Okapi) Tj ET EMC\n"
                   "/Span << /ActualText (Twin of Zanzibar) /MCID 3 >> BDC BT /F1 14 Tf 72 630 Td (Twin) Tj ET EMC\n",
        .objects = {picture("Photo"), listed ? texts : std::string("null")},
        .still_works = [](const std::string&, const std::string& out) {
          const std::string text = command_output("pdftotext -f 1 -l 1 '" + out + "' -");
          EXPECT_NE(text.find("Okapi"), std::string::npos) << text;
          EXPECT_NE(text.find("Twin of ████████"), std::string::npos) << text;
        }};
  };
  // A signed link's key of 260 characters, under the zone in 2-point type
  // squeezed to a fifth of its width.
  std::string token;
  for (int i = 0; i < 260; ++i) token += "Kq7Zx2Wm9Pv"[i % 11];
  const std::string outlines = "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>";
  return {
      shared_pictures("a picture and a pattern in resources both pages name", Shared::named),
      shared_pictures("a picture and a pattern in resources both pages inherit", Shared::inherited),
      // Made by LibreOffice 7.4 from libreoffice-pictures.fodt beside it:
      //   soffice --headless --convert-to
      //     'pdf:writer_pdf_Export:{"UseLosslessCompression":{"type":"boolean","value":"true"}}'
      //     libreoffice-pictures.fodt
      // One resources object for both pages, also given by their parent; the
      // zone is over the word and a picture whose pixels spell it, the other
      // page draws another picture.
      {.name = "a LibreOffice export",
       .file = std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/libreoffice-pictures.pdf",
       .still_works =
           [](const std::string& qdf, const std::string& out) {
             expect_one_kept_picture(qdf, out, "PictureKept", {8, 3});
           }},
      // Made by LibreOffice 7.4 from redaction/libreoffice-transparency.fodt
      // beside it:
      //   soffice --headless --convert-to
      //     'pdf:writer_pdf_Export:{"ExportNotes":{"type":"boolean","value":"true"}}'
      //     libreoffice-transparency.fodt
      // One resources object for both pages; each page draws a translucent
      // rectangle beside the text, and a note lies on the word under the
      // zone. The rectangle the zone page keeps is drawn again through
      // graphics states of its own, and stays as translucent as it was.
      {.name = "a LibreOffice export with transparency and a note over the zone",
       .file = std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/redaction/libreoffice-transparency.pdf",
       .still_works =
           [](const std::string&, const std::string& out) {
             const std::string source =
                 std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/redaction/libreoffice-transparency.pdf";
             const Raster before = render_page(source, 1), after = render_page(out, 1);
             ASSERT_EQ(after.rgb.size(), before.rgb.size());
             // Inside the rectangle, below the words of its line.
             const std::size_t at = (static_cast<std::size_t>(120) * static_cast<std::size_t>(before.width) + 150) * 3;
             EXPECT_EQ(after.rgb.substr(at, 3), before.rgb.substr(at, 3));
           }},
      figure_span("the texts of a marked-content span written in the content", false),
      figure_span("the texts of a marked-content span listed in the resources", true),
      // What a widget and a note under the zone showed: its value or
      // contents, not the page's text, names what the zone hid.
      {.name = "a field under the zone whose value stands elsewhere",
       .word = "timbuktu",
       .catalog = "/AcroForm << /Fields [8 0 R 9 0 R] /DA (/Helv 0 Tf 0 g) >> /Outlines 10 0 R",
       .first_page = "/Annots [8 0 R 9 0 R 12 0 R]",
       .objects = {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (destination) /V (Timbuktu) "
                   "/Rect [300 640 400 660] /P 3 0 R >>",
                   "<< /Type /Annot /Subtype /Widget /FT /Tx /T (again) /V (Timbuktu) /Rect [72 500 200 520] "
                   "/P 3 0 R >>",
                   outlines, "<< /Title (Timbuktu trip) /Parent 10 0 R /Dest [4 0 R /Fit] >>",
                   "<< /Type /Annot /Subtype /Text /Rect [72 400 92 420] /Contents (Back from TIMBUKTU) >>"}},
      {.name = "a note under the zone whose text stands elsewhere",
       .word = "okavango",
       .catalog = "/Outlines 10 0 R",
       .first_page = "/Annots [8 0 R 9 0 R]",
       .objects = {"<< /Type /Annot /Subtype /Text /Rect [380 690 400 710] /Contents (Okavango delta) >>",
                   "<< /Type /Annot /Subtype /FreeText /Rect [72 400 300 420] /Contents (Trip to the Okavango) "
                   "/DA (/Helv 12 Tf 0 g) >>",
                   outlines, "<< /Title (OKAVANGO notes) /Parent 10 0 R /Dest [4 0 R /Fit] >>"}},
      // The page draws the word composed, the bookmark holds it decomposed.
      {.name = "a bookmark holding the word decomposed",
       .word = "rnberg",
       .catalog = "/Outlines 8 0 R",
       .content = "BT /F1 14 Tf 300 660 Td (N\\374rnberg) Tj ET\n",
       .objects = {"<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 1 >>",
                   "<< /Title <FEFF004E007503080072006E0062006500720067> /Parent 8 0 R /Dest [4 0 R /Fit] >>"},
       .still_works =
           [](const std::string&, const std::string& out) {
             const std::string bookmarks = command_output("mutool show '" + out + "' outline");
             EXPECT_NE(bookmarks.find("█████████"), std::string::npos) << bookmarks;
           }},
      {.name = "a term of 260 characters",
       .word = lower(token),
       .catalog = "/Outlines 9 0 R",
       .content = "BT /F1 2 Tf 20 Tz 295 650 Td (" + token + ") Tj ET\n",
       .first_page = "/Annots [8 0 R]",
       .objects = {"<< /Type /Annot /Subtype /Text /Rect [72 400 92 420] /Contents (Key: " + token + ") >>",
                   "<< /Type /Outlines /First 10 0 R /Last 10 0 R /Count 1 >>",
                   "<< /Title (" + token + ") /Parent 9 0 R /Dest [4 0 R /Fit] >>"}},
      // The second value is a widget's on the other page, which its form
      // does not list.
      {.name = "fields' values and defaults held in streams",
       .catalog = "/AcroForm << /Fields [8 0 R] /DA (/Helv 0 Tf 0 g) >>",
       .first_page = "/Annots [8 0 R]",
       .second_page = "/Annots [12 0 R]",
       .objects = {"<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 4096 /T (notes) /V 9 0 R /DV 10 0 R "
                   "/Rect [72 450 300 470] /P 3 0 R /AP << /N 11 0 R >> >>",
                   stream("", "Notes from Zanzibar"), stream("", "Zanzibar by default"),
                   stream(form + helvetica, "BT /F1 10 Tf 2 5 Td (Notes) Tj ET"),
                   "<< /Type /Annot /Subtype /Widget /FT /Tx /T (more) /V 13 0 R /Rect [72 420 300 440] /P 4 0 R >>",
                   stream("", "Zanzibar again")},
       .still_works =
           [](const std::string& qdf, const std::string&) {
             // The first field's drawing goes with its masked value.
             EXPECT_EQ(qdf.find("(Notes) Tj"), std::string::npos);
           }},
      // A font that names its glyphs in its encoding shows the word; one
      // whose glyph names tell nothing cannot be read, and an annotation
      // that holds the word elsewhere loses such an appearance.
      {.name = "appearances drawn with re-encoded fonts",
       .first_page = "/Annots [8 0 R 10 0 R 14 0 R]",
       .objects = {"<< /Type /Annot /Subtype /Stamp /Rect [72 600 200 620] /AP << /N 9 0 R >> >>",
                   stream(form + "/Resources << /Font << /F2 12 0 R >> >>",
                          "BT /F2 10 Tf 2 5 Td <0102030405060207> Tj ET"),
                   "<< /Type /Annot /Subtype /Stamp /Rect [72 500 200 520] /Subj (Zanzibar) /AP << /N 11 0 R >> >>",
                   stream(form + "/Resources << /Font << /F3 13 0 R >> >>", "BT /F3 10 Tf 2 5 Td <0102> Tj ET"),
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                   "/Encoding << /Differences [1 /Z /a /n /z /i /b /r] >> >>",
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [1 /g1 /g2] >> >>",
                   "<< /Type /Annot /Subtype /Stamp /Rect [72 400 200 420] /Subj (Kept) /AP << /N 11 0 R >> >>"},
       .still_works =
           [](const std::string& qdf, const std::string&) {
             EXPECT_EQ(objects_holding(qdf, {"/Subtype /Stamp", "/AP"}), 1);
             EXPECT_EQ(objects_holding(qdf, {"/Subtype /Stamp", "/AP", "(Kept)"}), 1);
           }},
      {.name = "a form template page",
       .catalog = "/Names << /Templates << /Names [(kept) 8 0 R (other) 9 0 R] >> >>",
       .objects = {"<< /Type /Page /MediaBox [0 0 612 792] " + helvetica + " /Contents 10 0 R >>",
                   "<< /Type /Page /MediaBox [0 0 612 792] " + helvetica + " /Contents 11 0 R >>",
                   stream("", "BT /F1 12 Tf 72 700 Td (Kept template) Tj ET"),
                   stream("", "BT /F1 12 Tf 72 700 Td (Zanzibar form) Tj ET")},
       .still_works =
           [](const std::string& qdf, const std::string&) {
             EXPECT_NE(qdf.find("(Kept template)"), std::string::npos);
             EXPECT_EQ(qdf.find("(other)"), std::string::npos);
           }},
      // The word is also a bookmark's: no reading of the page's text sees it.
      {.name = "text in a pattern's cell",
       .word = "patternword",
       .catalog = "/Outlines 9 0 R",
       .resources = "/Pattern << /P1 8 0 R >>",
       .content = "/Pattern cs /P1 scn 300 640 100 50 re f\n",
       .objects = {stream(tiles + "/BBox [0 0 100 20] /XStep 100 /YStep 20 " + helvetica,
                          "BT /F1 10 Tf 0 5 Td (Patternword) Tj ET"),
                   "<< /Type /Outlines /First 10 0 R /Last 10 0 R /Count 1 >>",
                   "<< /Title (Patternword notes) /Parent 9 0 R /Dest [4 0 R /Fit] >>"}},
      // Set outside any q ... Q: what is drawn after it (a stroke, a picture,
      // text in its own colour) does not paint with it.
      {.name = "a pattern set for good and painted only under the zone",
       .word = "cellword",
       .resources = "/Pattern << /P1 8 0 R >> /XObject << /Im 9 0 R >>",
       .content = "/Pattern cs /P1 scn 300 640 100 50 re f 0 G 1 w 72 100 m 500 100 l S "
                  "q 40 0 0 20 72 300 cm /Im Do Q 0 g BT /F1 10 Tf 72 400 Td (Kept after) Tj ET\n",
       .objects = {stream(tiles + "/BBox [0 0 100 20] /XStep 100 /YStep 20 " + helvetica,
                          "BT /F1 10 Tf 0 5 Td (Cellword) Tj ET"),
                   picture("AZ")},
       .still_works =
           [](const std::string& qdf, const std::string&) {
             EXPECT_NE(qdf.find("(Kept after) Tj"), std::string::npos);
             EXPECT_NE(qdf.find("500 100 l S"), std::string::npos);
           }},
      {.name = "a shading's samples",
       .word = "shadeword",
       .resources = "/Shading << /Sh1 8 0 R >>",
       .content = "q 300 640 100 50 re W n /Sh1 sh Q\n",
       .objects = {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [300 0 400 0] /Function 9 0 R >>",
                   stream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [9] /BitsPerSample 8", "SHADEWORD")}},
      {.name = "a Type 3 glyph drawing the word",
       .word = "glyphword",
       .resources = "/Font << /F1 5 0 R /T3 8 0 R >>",
       .content = "BT /T3 20 Tf 300 650 Td (a) Tj ET\n",
       .second_page = "/Annots [10 0 R]",
       .objects = {"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                   "/CharProcs << /a 9 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 "
                   "/LastChar 97 /Widths [1000] " +
                       helvetica + " >>",
                   stream("", "1000 0 d0 BT /F1 100 Tf 0 200 Td (Glyphword) Tj ET"),
                   "<< /Type /Annot /Subtype /Link /Rect [72 600 200 620] "
                   "/A << /S /URI /URI (https://example.org/glyphword) >> >>"}},
      {.name = "an image inside a pattern",
       .word = "imageword",
       .resources = "/Pattern << /P1 8 0 R >>",
       .content = "/Pattern cs /P1 scn 300 640 100 50 re f\n",
       .objects = {stream(tiles + "/BBox [0 0 90 10] /XStep 90 /YStep 10 /Resources << /XObject << /Im1 9 0 R >> >>",
                          "q 90 0 0 10 0 0 cm /Im1 Do Q"),
                   stream("/Type /XObject /Subtype /Image /Width 9 /Height 1 /ColorSpace /DeviceGray "
                          "/BitsPerComponent 8",
                          "IMAGEWORD")}},
      {.name = "XFA datasets",
       .catalog = "/AcroForm << /Fields [] /XFA [(datasets) 8 0 R] >>",
       .objects = {stream("", "<xfa:datasets><xfa:data><place>Zanzibar</place></xfa:data></xfa:datasets>")}},
      {.name = "a link's URI on the other page",
       .second_page = "/Annots [8 0 R 9 0 R]",
       .objects = {"<< /Type /Annot /Subtype /Link /Rect [72 600 200 620] "
                   "/A << /S /URI /URI (https://example.org/zanzibar) >> >>",
                   "<< /Type /Annot /Subtype /Link /Rect [72 560 200 580] "
                   "/A << /S /URI /URI (https://example.org/kept) >> >>"},
       .still_works = [](const std::string& qdf,
                         const std::string&) { EXPECT_NE(qdf.find("(https://example.org/kept)"), std::string::npos); }},
      {.name = "named destinations",
       .catalog = "/Names << /Dests 8 0 R >> /Dests << /Zanzibar [4 0 R /Fit] /Okapi [3 0 R /Fit] >>",
       .second_page = "/Annots [11 0 R 12 0 R 13 0 R]",
       .objects = {"<< /Kids [9 0 R 10 0 R] >>",
                   "<< /Limits [(Alpha) (Beta)] /Names [(Alpha) [4 0 R /Fit] (Beta) [3 0 R /Fit]] >>",
                   "<< /Limits [(Mango) (Zanzibar)] /Names [(Mango) [4 0 R /Fit] (Zanzibar) [4 0 R /Fit]] >>",
                   "<< /Type /Annot /Subtype /Link /Rect [72 600 200 620] /Dest (Zanzibar) >>",
                   "<< /Type /Annot /Subtype /Link /Rect [72 560 200 580] /Dest (Mango) >>",
                   "<< /Type /Annot /Subtype /Link /Rect [72 520 200 540] /A << /S /GoTo /D /Zanzibar >> >>"},
       .still_works =
           [](const std::string&, const std::string& out) {
             // Every destination is still listed.
             const std::string dests = command_output("pdfinfo -dests '" + out + "'");
             for (const char* name : {"Alpha", "Beta", "Mango", "Okapi"}) {
               EXPECT_NE(dests.find(name), std::string::npos) << name << "\n" << dests;
             }
           }},
      {.name = "a page label's prefix",
       .catalog = "/PageLabels << /Nums [0 << /S /D /P (Zanzibar-) >> 1 << /S /r /P (Kept-) >>] >>",
       .still_works =
           [](const std::string&, const std::string& out) {
             const std::string labels = command_output("qpdf --json --json-key=pagelabels '" + out + "'");
             EXPECT_NE(labels.find("\"u:Kept-\""), std::string::npos) << labels;
           }},
      {.name = "a choice field's options",
       .catalog = "/AcroForm << /Fields [8 0 R 9 0 R] /DA (/Helv 0 Tf 0 g) >>",
       .second_page = "/Annots [8 0 R 9 0 R]",
       .objects = {"<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (place) "
                   "/Opt [(Mali) [(zz) (Zanzibar)]] /V (Mali) /Rect [72 500 200 520] /P 4 0 R >>",
                   "<< /Type /Annot /Subtype /Widget /FT /Tx /T (city) /V (Bamako) /Rect [72 450 200 470] /P 4 0 R "
                   "/AP << /N 10 0 R >> >>",
                   stream(form + helvetica, "BT /F1 10 Tf 2 5 Td (Bamako) Tj ET")},
       .still_works =
           [](const std::string& qdf, const std::string& out) {
             const std::string fields = command_output("qpdf --json --json-key=acroform '" + out + "'");
             EXPECT_NE(fields.find("\"value\": \"u:Bamako\""), std::string::npos) << fields;
             // The field without the word keeps its appearance.
             EXPECT_NE(qdf.find("(Bamako) Tj"), std::string::npos);
           }},
      // On the zone's page, away from the zone: the other page's text would
      // change with them.
      {.name = "annotation appearances",
       .first_page = "/Annots [8 0 R 10 0 R]",
       .objects = {"<< /Type /Annot /Subtype /Stamp /Rect [72 600 200 620] /AP << /N 9 0 R >> >>",
                   stream(form + helvetica, "BT /F1 10 Tf 2 5 Td (Zanzibar) Tj ET"),
                   "<< /Type /Annot /Subtype /Square /Rect [72 500 200 520] "
                   "/AP << /N << /On 11 0 R /Off 11 0 R >> >> /AS /On >>",
                   stream(form + "/Resources << /XObject << /Fm 12 0 R >> >>", "/Fm Do"),
                   stream(form + helvetica, "BT /F1 10 Tf 2 5 Td [(Zan) -10 (ZIBAR)] TJ ET")}},
      {.name = "XMP metadata",
       .catalog = "/Metadata 8 0 R",
       .second_page = "/Metadata 8 0 R",
       .objects = {stream("/Type /Metadata /Subtype /XML", "<x:xmpmeta><dc:title>Zanzibar</dc:title></x:xmpmeta>")}},
      {.name = "document information",
       .objects = {"<< /Title (Zanzibar) /Keywords (ZANZIBAR, notes) >>"},
       .trailer = "/Info 8 0 R"},
      {.name = "an entry of the trailer", .objects = {"(Zanzibar)"}, .trailer = "/Note (Zanzibar notes) /Extra 8 0 R"},
      {.name = "an embedded file's name",
       .catalog = "/Names << /EmbeddedFiles << /Names [(zanzibar.txt) 8 0 R] >> >>",
       .second_page = "/AF [8 0 R]",
       .objects = {"<< /Type /Filespec /F (zanzibar.txt) /UF (zanzibar.txt) /Desc (Zanzibar notes) "
                   "/EF << /F 9 0 R >> >>",
                   stream("/Type /EmbeddedFile", "Notes taken in Zanzibar")}},
      // The map gives its first codes as an array, then a range from 0x20:
      // the word is drawn with codes of both.
      {.name = "a font whose ToUnicode map gives a range as an array",
       .first_page = "/Annots [8 0 R]",
       .objects = {"<< /Type /Annot /Subtype /Stamp /Rect [72 600 200 620] /AP << /N 9 0 R >> >>",
                   stream(form + "/Resources << /Font << /F2 10 0 R >> >>",
                          "BT /F2 10 Tf 2 5 Td <0102033928212031> Tj ET"),
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 11 0 R "
                   "/Encoding << /Differences [1 /Z /a /n 32 /a /b /c /d /e /f /g /h /i /j /k /l /m /n /o /p /q /r "
                   "/s /t /u /v /w /x /y /z] >> >>",
                   stream("",
                          "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Arrayed def "
                          "1 begincodespacerange <00> <FF> endcodespacerange 2 beginbfrange "
                          "<01> <03> [<005A> <0061> <006E>] <20> <39> <0061> endbfrange endcmap "
                          "CMapName currentdict /CMap defineresource pop end end")}},
      // Each link and bookmark must still reach its own page.
      {.name = "destinations named alike but for letter case",
       .catalog = "/Names << /Dests 8 0 R >> /Dests << /Zanzibar [3 0 R /XYZ 0 500 0] /ZANZIBAR [4 0 R /XYZ 0 "
                  "500 0] >> /Outlines 13 0 R",
       .second_page = "/Annots [9 0 R 10 0 R 11 0 R 12 0 R]",
       .objects = {"<< /Names [(ZANZIBAR) [4 0 R /XYZ 0 700 0] (Zanzibar) [3 0 R /XYZ 0 700 0]] >>",
                   "<< /Type /Annot /Subtype /Link /Rect [72 600 200 620] /Dest (Zanzibar) >>",
                   "<< /Type /Annot /Subtype /Link /Rect [72 560 200 580] /Dest (ZANZIBAR) >>",
                   "<< /Type /Annot /Subtype /Link /Rect [72 520 200 540] /A << /S /GoTo /D /Zanzibar >> >>",
                   "<< /Type /Annot /Subtype /Link /Rect [72 480 200 500] /A << /S /GoTo /D /ZANZIBAR >> >>",
                   "<< /Type /Outlines /First 14 0 R /Last 14 0 R /Count 1 >>",
                   "<< /Title (Chapter two) /Parent 13 0 R /Dest (ZANZIBAR) >>"},
       .still_works =
           [](const std::string&, const std::string& out) {
             EXPECT_EQ(link_pages(out, 2), (std::vector<int>{1, 2, 1, 2}));
             EXPECT_EQ(bookmark_pages(out), std::vector<int>{2});
           }},
      {.name = "texts in PDFDocEncoding and UTF-8",
       .catalog = "/Outlines 8 0 R",
       .objects = {"<< /Type /Outlines /First 9 0 R /Last 10 0 R /Count 2 >>",
                   "<< /Title (Zanzibar\220s history \240 5 \204 end) /Parent 8 0 R /Next 10 0 R "
                   "/Dest [3 0 R /Fit] >>",
                   "<< /Title <EFBBBF436166C3A9205A616E7A69626172> /Parent 8 0 R /Prev 9 0 R /Dest [4 0 R /Fit] >>"},
       .still_works =
           [](const std::string&, const std::string& out) {
             const std::string outline = command_output("mutool show '" + out + "' outline");
             EXPECT_NE(outline.find("████████’s history € 5 — end"), std::string::npos) << outline;
             EXPECT_NE(outline.find("Café ████████"), std::string::npos) << outline;
           }},
      {.name = "a bookmark",
       .catalog = "/Outlines 8 0 R",
       .objects = {"<< /Type /Outlines /First 9 0 R /Last 10 0 R /Count 2 >>",
                   "<< /Title (Zanzibar chapter) /Parent 8 0 R /Next 10 0 R /Dest [3 0 R /Fit] >>",
                   "<< /Title (Introduction) /Parent 8 0 R /Prev 9 0 R /Dest [4 0 R /Fit] >>"},
       .still_works =
           [](const std::string&, const std::string& out) {
             const std::string outline = command_output("mutool show '" + out + "' outline");
             EXPECT_NE(outline.find("Introduction"), std::string::npos) << outline;
           }},
      {.name = "a file associated with the zone's page",
       .first_page = "/AF [<< /Type /Filespec /F (notes.txt) /AFRelationship /Data /EF << /F 8 0 R >> >>]",
       .objects = {stream("/Type /EmbeddedFile", "Notes taken in Zanzibar")}},
      {.name = "a rich-media annotation's assets",
       .second_page = "/Annots [8 0 R]",
       .objects = {"<< /Type /Annot /Subtype /RichMedia /Rect [72 500 200 600] "
                   "/RichMediaContent << /Assets << /Names [(clip.txt) 9 0 R] >> >> >>",
                   "<< /Type /Filespec /F (clip.txt) /UF (clip.txt) /EF << /F 10 0 R >> >>",
                   stream("/Type /EmbeddedFile", "Filmed in Zanzibar")}},
      // Picture-only stamps: nothing in them names the word, only their
      // place says they lie over it.
      {.name = "annotations over the zone, one held in the page's list, one with its Rect held by reference",
       .first_page = "/Annots [8 0 R << /Type /Annot /Subtype /Stamp /Rect [300 640 400 660] /AP << /N 10 0 R >> >>]",
       .objects = {"<< /Type /Annot /Subtype /Stamp /Rect 9 0 R /AP << /N 10 0 R >> >>", "[300 690 400 720]",
                   stream("/Type /XObject /Subtype /Form /BBox [0 0 100 30]", "1 0 0 rg 0 0 100 30 re f")},
       .still_works =
           [](const std::string&, const std::string& out) {
             EXPECT_EQ(render_page(out, 1).count(290, 70, 410, 160, &Raster::is_reddish), 0);
           }},
      // The zone's page writes the last letter's accent apart (its text
      // reads "Cafe" and U+0301); a bookmark writes it in one character.
      {.name = "a word whose last letter's accent is written apart",
       .word = "caf\u00E9",
       .catalog = "/Outlines 10 0 R",
       .resources = "/XObject << /Fx 8 0 R >>",
       .content = "q 1 0 0 1 300 680 cm /Fx Do Q",
       .objects = {stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F2 9 0 R >> >>",
                          "BT /F2 14 Tf 0 0 Td (Cafe\\001) Tj ET"),
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 12 0 R >>",
                   "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>",
                   "<< /Title <FEFF004D0065006E0075002000430061006600E9> /Parent 10 0 R /Dest [4 0 R /Fit] >>",
                   stream("",
                          "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Apart def "
                          "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <01> <0301> endbfchar "
                          "1 beginbfrange <20> <7E> <0020> endbfrange endcmap "
                          "CMapName currentdict /CMap defineresource pop end end")}},
      // Markup that splits the word: no string of the file holds it whole.
      // On the zone's page, whose text the value's masking changes.
      {.name = "a field's rich value",
       .word = "zibar",
       .catalog = "/AcroForm << /Fields [8 0 R] /DA (/Helv 0 Tf 0 g) >>",
       .first_page = "/Annots [8 0 R]",
       .objects = {"<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 33554432 /T (place) /V (Zanzibar notes) "
                   "/RV (<body><p><b>Zan</b>zibar notes</p></body>) /Rect [72 450 200 470] /P 3 0 R >>"}},
  };
}

void PrintTo(const Hideout& hideout, std::ostream* out) { *out << hideout.name; }

// A hideout's name as a test's: its letters and digits, the rest one "_".
std::string row_name(const ::testing::TestParamInfo<Hideout>& row) {
  std::string name;
  for (const char c : std::string(row.param.name)) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

// Each hideout saved with a zone over the word through the real engine, the
// result read as a determined reader would: every stream inflated, every
// string decoded. A zone alone copies what it leaves unchanged; with another
// edit (removing nothing) the save goes the whole-model way. One row per
// hideout, both ways on one engine.
class RedactedWord : public RedactSaveTest, public ::testing::WithParamInterface<Hideout> {};

TEST_P(RedactedWord, HidesNowhere) {
  const Hideout& h = GetParam();
  const std::string source = dir_ + "/hideout.pdf";
  write_file(source, hideout_pdf(h));
  // What the source shows, which the saved file must show alike.
  const std::string second_page = command_output("pdftotext -f 2 -l 2 '" + source + "' -");
  const std::vector<int> links = link_pages(source, 2), bookmarks = bookmark_pages(source);
  for (const char* remove : {"[]", "[[999,0]]"}) {
    SCOPED_TRACE(std::string("removing ") + remove);
    ASSERT_EQ(save_zone(source, R"("x":290,"y":70,"w":120,"h":90)", remove), "\"Done\"");
    command_output("qpdf --qdf --object-streams=disable '" + out_ + "' '" + out_ + ".qdf'");
    const std::string qdf = read_file(out_ + ".qdf");
    const std::string json = command_output("qpdf --json '" + out_ + "'");
    // What a viewer shows, annotations' appearances included.
    const std::string shown = lower(command_output("mutool draw -q -F txt '" + out_ + "' 2>/dev/null"));
    for (const std::string& word : {std::string("zanzibar"), h.word}) {
      if (word.empty()) continue;
      EXPECT_EQ(lower(qdf).find(word), std::string::npos) << word;
      EXPECT_EQ(lower(json).find(word), std::string::npos) << word;
      EXPECT_EQ(shown.find(word), std::string::npos) << word;
    }
    EXPECT_EQ(command_output("pdftotext -f 2 -l 2 '" + out_ + "' -"), second_page);
    EXPECT_NE(command_output("pdftotext -f 1 -l 1 '" + out_ + "' -").find("Public"), std::string::npos);
    // Links of the other page and bookmarks lead where they led.
    EXPECT_EQ(link_pages(out_, 2), links);
    EXPECT_EQ(bookmark_pages(out_), bookmarks);
    EXPECT_NE(command_output("qpdf --check '" + out_ + "'").find("No syntax or stream encoding errors"),
              std::string::npos);
    EXPECT_EQ(missing_resources(out_), "");
    if (h.still_works) h.still_works(qdf, out_);
  }
}

INSTANTIATE_TEST_SUITE_P(Hideouts, RedactedWord, ::testing::ValuesIn(hideouts()), row_name);

// A form from another producer, LibreOffice 7.4 (`soffice --headless
// --convert-to pdf libreoffice-form.fodt` in tests/fixtures/redaction): two
// text fields hold one value, and the zone covers the first, whose value
// no reading of the page's text sees. The other field's value is masked
// and its drawing goes, on both save paths.
// A form a zone touches is cut inside as a page is: a recognised text layer
// held in one invisible form over the scan (as OCR tools write it), and a
// visible stamp form drawn through a matrix of its own, keep every word
// around the zone as text; another page drawing the same forms keeps them
// whole.
TEST_F(RedactSaveTest, AFormTouchedByAZoneIsCutInside) {
  const std::string layer =
      "BT 3 Tr /F1 12 Tf 72 700 Td (Invoice for Kowalczyk paid in full) Tj ET "
      "BT 3 Tr /F1 12 Tf 72 650 Td (Second line of the scan) Tj ET";
  const std::string stamp = "BT /F1 10 Tf 0 5 Td (Stamp form for Kowalczyk approved) Tj ET";
  const std::string page = "q 612 0 0 792 0 0 cm /Im0 Do Q /Fx1 Do q 1 0 0 1 72 500 cm /Fx2 Do Q";
  const std::string resources =
      "/Resources << /Font << /F1 5 0 R >> /XObject << /Im0 8 0 R /Fx1 9 0 R /Fx2 10 0 R >> >>";
  const std::string source = dir_ + "/forms.pdf";
  write_file(
      source,
      build_pdf(
          {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 6 0 R >>",
           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 7 0 R >>",
           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", stream("", page),
           stream("", page),
           stream("/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
                  "/BitsPerComponent 8",
                  std::string(16, '\xfa')),
           stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >>", layer),
           stream("/Type /XObject /Subtype /Form /BBox [0 0 300 20] /Matrix [1 0 0 1 10 -20] "
                  "/Resources << /Font << /F1 5 0 R >> >>",
                  stamp)}));
  // Over "Kowalczyk" in the layer (x 130.7 to 187.4) and in the stamp (x
  // 152.9 to 200.1, its baseline 307 from the top).
  ASSERT_EQ(save(source, R"("add":[{"k":"rd","page":0,"x":131,"y":82,"w":56,"h":14,"mode":"black"},)"
                         R"({"k":"rd","page":0,"x":153,"y":298,"w":47,"h":11,"mode":"black"}],)"
                         R"("remove":[],"fields":[],"images":[],"texts":[])"),
            "\"Done\"");
  for (const char* tool : {"pdftotext -f 1 -l 1 '%s' -", "mutool draw -q -F txt '%s' 1 2>/dev/null"}) {
    std::string command = tool;
    command.replace(command.find("%s"), 2, out_);
    const std::string text = command_output(command);
    for (const char* kept : {"Invoice for", "paid in full", "Second line of the scan", "Stamp form for", "approved"}) {
      EXPECT_NE(text.find(kept), std::string::npos) << tool << ": " << kept << "\n" << text;
    }
    EXPECT_EQ(lower(text).find("kowalczyk"), std::string::npos) << tool << "\n" << text;
  }
  const std::string second = command_output("pdftotext -f 2 -l 2 '" + out_ + "' -");
  EXPECT_NE(second.find("Invoice for Kowalczyk paid in full"), std::string::npos) << second;
  EXPECT_NE(second.find("Stamp form for Kowalczyk approved"), std::string::npos) << second;
  // The zone page draws copies; nothing of the word is kept for it.
  command_output("qpdf --qdf --object-streams=disable '" + out_ + "' '" + out_ + ".qdf'");
  const std::string qdf = read_file(out_ + ".qdf");
  EXPECT_EQ(objects_holding(qdf, {"/Subtype /Form"}), 4);
}

// The samples of the pictures `pdfimages` writes for page `page` (PPM for
// colour, PGM for grey and PBM for one bit a sample), in the order it finds
// them: width, height and the samples, one byte each (0 black, 255 white).
struct Extracted {
  std::size_t width = 0, height = 0, channels = 0;
  std::string samples;
  int at(std::size_t x, std::size_t y) const { return static_cast<unsigned char>(samples[(y * width + x) * channels]); }
};
std::vector<Extracted> extracted_samples(const std::string& pdf, int page, const std::string& prefix) {
  command_output("pdfimages -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf + "' '" + prefix +
                 "'");
  std::vector<Extracted> out;
  for (int n = 0;; ++n) {
    std::string number = std::to_string(n);
    number.insert(0, 3 - std::min<std::size_t>(number.size(), 3), '0');
    std::string data;
    for (const char* kind : {".ppm", ".pgm", ".pbm"}) {
      if (std::ifstream(prefix + "-" + number + kind)) data = read_file(prefix + "-" + number + kind);
    }
    if (data.empty()) return out;
    std::istringstream header(data);
    std::string magic;
    Extracted image;
    header >> magic >> image.width >> image.height;
    int max = 1;
    if (magic != "P4") header >> max;
    header.get();
    const std::string body = data.substr(static_cast<std::size_t>(header.tellg()));
    image.channels = magic == "P6" ? 3 : 1;
    if (magic == "P4") {
      const std::size_t stride = (image.width + 7) / 8;
      for (std::size_t y = 0; y < image.height; ++y) {
        for (std::size_t x = 0; x < image.width; ++x) {
          const bool ink = (body[y * stride + x / 8] >> (7 - x % 8)) & 1;
          image.samples += static_cast<char>(ink ? 0 : 255);
        }
      }
    } else {
      image.samples = body;
    }
    out.push_back(std::move(image));
  }
}

// A picture a zone touches stays a picture of its own kind where it is drawn,
// its samples under the zone painted over in its data: a camera photo stays
// a JPEG near its size, a CMYK photo keeps its colours where page 2 draws it
// whole, a scan of one bit a sample stays so. Nothing of the zoned samples
// is left in the file.
TEST_F(RedactSaveTest, APictureUnderAZoneIsPaintedInItsOwnData) {
  // Smooth light colours with some grain, as a photo has.
  const auto photo = [](std::uint32_t width, std::uint32_t height, std::size_t channels) {
    pdf::Image image{width, height, channels, {}};
    image.pixels.reserve(static_cast<std::size_t>(width) * height * channels);
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        for (std::size_t c = 0; c < channels; ++c) {
          noise = noise * 1103515245 + 12345;
          const auto value = 120 + (x * 60 / width) + (y * 40 / height) * (c + 1) % 60 + (noise >> 28);
          image.pixels.push_back(static_cast<std::uint8_t>(channels == 4 ? value / 4 : value));
        }
      }
    }
    return image;
  };
  const auto picture = [](const std::string& entries, const std::string& data) {
    return stream("/Type /XObject /Subtype /Image " + entries, data);
  };
  struct Case {
    const char* name;
    std::string picture;  // object 8, drawn on both pages
    std::string second;   // what page 2 draws of it
    std::string kind;     // as pdfimages -list says, on page 1 afterwards
    int bits;
  };
  const auto rgb = pdf::encode_jpeg(photo(1200, 900, 3), 85);
  const auto cmyk = pdf::encode_jpeg(photo(600, 450, 4), 85);
  ASSERT_TRUE(rgb && cmyk);
  std::string scan(static_cast<std::size_t>(2400 / 8) * 1800, '\xff');
  for (std::size_t row = 600; row < 1200; row += 3)
    std::fill_n(scan.begin() + static_cast<std::ptrdiff_t>(row * 300 + 40), 200, '\x00');
  const auto deflated = base::deflate(scan, 6).value_or("");
  const std::vector<std::uint8_t> cmyk_samples = photo(300, 200, 4).pixels;
  const Case cases[] = {
      {"a camera photo",
       picture("/Width 1200 /Height 900 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", *rgb), "",
       "jpeg", 8},
      {"a CMYK photo page 2 shows whole",
       picture("/Width 600 /Height 450 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /DCTDecode", *cmyk),
       "q 576 0 0 432 18 300 cm /Im8 Do Q", "jpeg", 8},
      {"a scan of one bit a sample",
       picture("/Width 2400 /Height 1800 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /FlateDecode", deflated),
       "", "image", 1},
      {"a CMYK picture of zlib data page 2 shows in part",
       picture("/Width 300 /Height 200 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /FlateDecode",
               base::deflate(std::string(cmyk_samples.begin(), cmyk_samples.end()), 6).value_or("")),
       "q 18 300 100 100 re W n 576 0 0 432 18 300 cm /Im8 Do Q", "cmyk", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir_ + "/photo.pdf";
    const std::string resources = "/Resources << /XObject << /Im8 8 0 R >> >>";
    write_file(source,
               build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 6 0 R >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 7 0 R >>",
                          "<< >>", stream("", "q 576 0 0 432 18 300 cm /Im8 Do Q"), stream("", c.second), c.picture}));
    // One inch in the middle of the picture (x 270 to 342, y 240 to 312 from the top).
    ASSERT_EQ(save(source, R"("add":[{"k":"rd","page":0,"x":270,"y":240,"w":72,"h":72,"mode":"black"}],)"
                           R"("remove":[],"fields":[],"images":[],"texts":[])"),
              "\"Done\"");
    // A picture page 2 shows whole is kept for it beside the painted copy.
    const auto before = read_file(source).size(), after = read_file(out_).size();
    const double allowed = c.second.empty() ? 1.2 : 2.2;
    EXPECT_LE(static_cast<double>(after), allowed * static_cast<double>(before) + 4096) << before << " -> " << after;
    const std::string listed = command_output("pdfimages -f 1 -l 1 -list '" + out_ + "'");
    EXPECT_NE(listed.find(" " + c.kind + " "), std::string::npos) << listed;
    const auto pictures = extracted_samples(out_, 1, dir_ + "/page1");
    ASSERT_FALSE(pictures.empty()) << listed;
    const Extracted& painted = pictures.front();
    // The zone's middle is (306, 276) from the top: (0.5, 0.5) of the picture.
    EXPECT_LT(painted.at(painted.width / 2, painted.height / 2), 40);
    EXPECT_GT(painted.at(painted.width / 10, painted.height / 10), 100);
    if (c.bits == 1) {
      EXPECT_NE(listed.find(" 1 "), std::string::npos) << listed;
    }
    if (!c.second.empty()) {
      // Page 2 shows the picture as it was, in its own colours: whole, or
      // where it shows it (its lower left corner).
      const auto shown = extracted_samples(out_, 2, dir_ + "/page2");
      const auto source_pictures = extracted_samples(source, 2, dir_ + "/source2");
      ASSERT_EQ(shown.size(), 1u);
      ASSERT_EQ(source_pictures.size(), 1u);
      if (c.second.find(" re W n ") == std::string::npos) {
        EXPECT_TRUE(shown[0].samples == source_pictures[0].samples);
      } else {
        EXPECT_EQ(shown[0].at(10, shown[0].height - 10), source_pictures[0].at(10, shown[0].height - 10));
      }
      EXPECT_NE(command_output("pdfimages -f 2 -l 2 -list '" + out_ + "'").find(" cmyk "), std::string::npos);
    }
  }
}

// A path a zone touches stays a path, cut around the zone: a page whose
// white background, tinted box and rule the zone meets (as an HTML page
// printed to PDF draws them) keeps them vector, its text stays text, and
// the zone is a box of its own, no picture.
TEST_F(RedactSaveTest, APathAZoneTouchesIsDrawnAroundIt) {
  const std::string source = dir_ + "/background.pdf";
  write_file(source, build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                "/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
                                stream("",
                                       "1 1 1 rg 0 0 612 792 re f 0.9 0.9 0.95 rg 50 600 512 120 re f "
                                       "0 g BT /F1 12 Tf 72 700 Td (Report for Kowalczyk on the background) Tj ET "
                                       "BT /F1 12 Tf 72 650 Td (Another line stays as text) Tj ET "
                                       "0 0 1 RG 2 w 72 703 m 540 703 l S"),
                                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
  ASSERT_EQ(save(source, R"("add":[{"k":"rd","page":0,"x":128,"y":81,"w":58,"h":24,"mode":"black"}],)"
                         R"("remove":[],"fields":[],"images":[],"texts":[])"),
            "\"Done\"");
  const std::string text = command_output("pdftotext '" + out_ + "' -");
  for (const char* kept : {"Report for", "on the background", "Another line stays as text"}) {
    EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
  }
  EXPECT_EQ(lower(text).find("kowalczyk"), std::string::npos) << text;
  // The rule and the tinted box on either side of the zone (y from the
  // top), and the zone black.
  const Raster raster = render_page(out_, 1);
  EXPECT_TRUE(raster.is_bluish(100, 89));
  EXPECT_TRUE(raster.is_bluish(500, 89));
  EXPECT_EQ(raster.count(130, 83, 184, 103, &Raster::is_ink), 54 * 20);
  // Glyphs cut in part come back as pixels; the zone and the paths do not.
  for (const auto& [width, height] : extracted_pictures(out_)) EXPECT_LT(width * height, 40 * 60);
  EXPECT_LT(read_file(out_).size(), 3 * read_file(source).size());
}

// Pixels that read differently (a channel off by more than 24) in two
// renderings of a page, outside the rectangle x, y, w, h (points from the
// top-left corner) grown by `margin` points.
int changed_outside(const Raster& before, const Raster& after, double x, double y, double w, double h, double margin) {
  if (before.width != after.width || before.height != after.height) return -1;
  int changed = 0;
  for (int py = 0; py < before.height; ++py) {
    for (int px = 0; px < before.width; ++px) {
      if (px + 1 > x - margin && px < x + w + margin && py + 1 > y - margin && py < y + h + margin) continue;
      const std::size_t at =
          (static_cast<std::size_t>(py) * static_cast<std::size_t>(before.width) + static_cast<std::size_t>(px)) * 3;
      for (std::size_t c = 0; c < 3; ++c) {
        if (std::abs(static_cast<unsigned char>(before.rgb[at + c]) - static_cast<unsigned char>(after.rgb[at + c])) >
            24) {
          ++changed;
          break;
        }
      }
    }
  }
  return changed;
}

// zlib data of `drawing`, then a block of a kind deflate does not have:
// readers draw what comes before it, the object model decodes none of it.
std::string damaged_after(const std::string& drawing) {
  z_stream z{};
  deflateInit(&z, 9);
  std::string out(drawing.size() + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(drawing.data()));  // NOLINT(*-const-cast): read only
  z.avail_in = static_cast<uInt>(drawing.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FULL_FLUSH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out + std::string("\x07\x00\x00\x00", 4);
}

// A picture zoned on page 1 is also drawn on page 2, cropped, by a content
// that is damaged (a compressed stream cut short, or one with a bad block
// after the drawing, which viewers still draw) or that draws a form along
// every path (a form that draws itself, its content large once inflated):
// the samples under the zone are painted all the same, in time, and page 2
// shows what it showed.
TEST_F(RedactSaveTest, ZonedSamplesArePaintedWhatEverTheOtherPageHolds) {
  std::string gray(200 * 200, '\xc0');
  const auto deflated = [](const std::string& data) { return base::deflate(data, 9).value_or(""); };
  const std::string picture = stream(
      "/Type /XObject /Subtype /Image /Width 200 /Height 200 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8 /Filter /FlateDecode",
      deflated(gray));
  // Page 2 shows the picture's lower right quarter only.
  std::string cut = deflated("q 250 300 150 150 re W n 300 0 0 300 100 300 cm /Im Do Q\n");
  cut.resize(cut.size() - 4);
  const std::string comments = "%" + std::string(1 << 20, 'x') + "\n";
  // The form shows the picture's lower right quarter only.
  const std::string self = deflated(comments +
                                    "q 0.5 0 0 0.5 0 0 cm /Fx Do Q q 0.5 0 0 0.5 50 0 cm /Fx Do Q "
                                    "q 50 0 50 50 re W n 100 0 0 100 0 0 cm /Im Do Q");
  struct Case {
    const char* name;
    std::string second;  // page 2's content
  };
  const Case cases[] = {
      {"a compressed content cut short", stream("/Filter /FlateDecode", cut)},
      {"a bad block after the drawing",
       stream("/Filter /FlateDecode", damaged_after("q 250 300 150 150 re W n 300 0 0 300 100 300 cm /Im Do Q\n"))},
      {"a form that draws itself twice", stream("", "q 3 0 0 3 100 300 cm /Fx Do Q")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string resources = "/Resources << /XObject << /Im 8 0 R /Fx 9 0 R >> >>";
    const std::string source = dir_ + "/shared.pdf";
    write_file(source,
               build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 6 0 R >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 7 0 R >>",
                          "<< >>", stream("", "q 300 0 0 300 100 300 cm /Im Do Q"), c.second, picture,
                          stream("/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Filter /FlateDecode", self)}));
    // The picture's upper left quarter.
    const std::string reply = save(source, R"("add":[{"k":"rd","page":0,"x":100,"y":192,"w":150,"h":150,)"
                                           R"("mode":"black"}],"remove":[],"fields":[],"images":[],"texts":[])");
    ASSERT_EQ(reply, "\"Done\"");
    // The picture page 2 draws is painted there.
    int found = 0;
    for (const Extracted& shown : extracted_samples(out_, 2, dir_ + "/second")) {
      if (shown.width != 200) continue;
      ++found;
      EXPECT_LT(shown.at(50, 50), 40);
      EXPECT_GT(shown.at(150, 150), 150);
    }
    EXPECT_GT(found, 0);
    EXPECT_EQ(changed_outside(render_page(source, 2), render_page(out_, 2), 0, 0, 0, 0, 0), 0);
  }
}

// A page without a zone that shows a zoned picture keeps showing it: one
// that draws a plot of 1.5 million points before the picture is read to its
// end, and the picture stays as it was there while the zone page draws it
// painted. One whose forms would take far longer to read than any reader
// draws stops the save, which says so and writes nothing.
TEST_F(RedactSaveTest, APageWithoutAZoneKeepsWhatItShows) {
  const std::string fixtures = std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/redaction/";
  const std::string picture = stream(
      "/Type /XObject /Subtype /Image /Width 200 /Height 200 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8 /Filter /FlateDecode",
      base::deflate(std::string(200 * 200, '\xc0'), 9).value_or(""));
  const auto shared = [&](const std::string& name, const std::string& second) {
    const std::string resources = "/Resources << /XObject << /Im 8 0 R /Fx 9 0 R >> >>";
    const std::string path = dir_ + "/" + name;
    // The form shows the picture small, below a megabyte of comment.
    const std::string form = "%" + std::string(1 << 20, 'x') + "\nq 10 0 0 10 0 0 cm /Im Do Q";
    write_file(path,
               build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 6 0 R >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 7 0 R >>",
                          "<< >>", stream("", "q 300 0 0 300 100 300 cm /Im Do Q"),
                          stream("/Filter /FlateDecode", base::deflate(second, 9).value_or("")), picture,
                          stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Filter /FlateDecode",
                                 base::deflate(form, 9).value_or(""))}));
    return path;
  };
  std::string plot = "0.1 w 50 100 m";
  plot.reserve(10'000'000);
  for (int i = 0; i < 1'500'000; ++i) {
    plot += ' ';
    plot += static_cast<char>('0' + i % 10);
    plot += ' ';
    plot += static_cast<char>('0' + i * 3 % 10);
    plot += " l";
  }
  plot += " S q 300 0 0 300 100 300 cm /Im Do Q";
  std::string often;
  for (int i = 0; i < 1000; ++i) {
    often += "q 1 0 0 1 " + std::to_string(i % 50 * 10) + " " + std::to_string(i / 50 * 10) + " cm /Fx Do Q\n";
  }
  struct Case {
    const char* name;
    std::string source;
    std::string zone;  // the picture's upper left quarter on page 1
    bool done;
  };
  const Case cases[] = {
      {"a plot of 1.5 million points before the picture", shared("plot.pdf", plot),
       R"("x":100,"y":192,"w":150,"h":150)", true},
      // make_picture_fixtures.py: ReportLab's plot before the photo of page 1.
      {"ReportLab's plot before the same photo", fixtures + "reportlab-shared-picture.pdf",
       R"("x":100,"y":152,"w":160,"h":120)", true},
      {"a form of a megabyte drawn a thousand times", shared("often.pdf", often), R"("x":100,"y":192,"w":150,"h":150)",
       false},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prefix = dir_ + "/row" + std::to_string(row++);
    std::remove(out_.c_str());
    const std::string reply = save(c.source, R"("add":[{"k":"rd","page":0,)" + c.zone +
                                                 R"(,"mode":"black"}],"remove":[],"fields":[],"images":[],"texts":[])");
    if (!c.done) {
      EXPECT_EQ(reply.rfind("{\"Err\":", 0), 0u) << reply;
      EXPECT_FALSE(std::ifstream(out_)) << "a file was written";
      continue;
    }
    ASSERT_EQ(reply, "\"Done\"");
    const auto before = extracted_samples(c.source, 2, prefix + "-before");
    const auto after = extracted_samples(out_, 2, prefix + "-after");
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(after[0].samples == before[0].samples);
    const auto first = extracted_samples(out_, 1, prefix + "-first");
    ASSERT_FALSE(first.empty());
    EXPECT_LT(first[0].at(first[0].width / 4, first[0].height / 4), 40);
    EXPECT_GT(first[0].at(first[0].width * 3 / 4, first[0].height * 3 / 4), 100);
  }
}

// A zoned picture's alternates (one for printing, which a printer takes in
// its place) leave with the samples under the zone, whether the zone page
// draws a painted copy of it or page 2 still draws it cropped.
TEST_F(RedactSaveTest, AZonedPictureKeepsNoAlternate) {
  const auto grey = [](int size) {
    return stream("/Type /XObject /Subtype /Image /Width " + std::to_string(size) + " /Height " + std::to_string(size) +
                      " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode" +
                      (size == 200 ? " /Alternates [<< /Image 9 0 R /DefaultForPrinting true >>]" : ""),
                  base::deflate(std::string(static_cast<std::size_t>(size * size), '\xc0'), 9).value_or(""));
  };
  for (const std::string& second :
       {std::string(), std::string("q 250 300 150 150 re W n 300 0 0 300 100 300 cm /Im Do Q")}) {
    SCOPED_TRACE(second.empty() ? "drawn on the zone page alone" : "drawn cropped on page 2");
    const std::string resources = "/Resources << /XObject << /Im 8 0 R >> >>";
    const std::string source = dir_ + "/alternates.pdf";
    write_file(
        source,
        build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 6 0 R >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 7 0 R >>", "<< >>",
                   stream("", "q 300 0 0 300 100 300 cm /Im Do Q"), stream("", second), grey(200), grey(400)}));
    ASSERT_EQ(save(source, R"("add":[{"k":"rd","page":0,"x":100,"y":192,"w":150,"h":150,"mode":"black"}],)"
                           R"("remove":[],"fields":[],"images":[],"texts":[])"),
              "\"Done\"");
    command_output("qpdf --qdf --object-streams=disable '" + out_ + "' '" + out_ + ".qdf'");
    EXPECT_EQ(read_file(out_ + ".qdf").find("/Alternates"), std::string::npos);
    const auto pictures = extracted_pictures(out_);
    EXPECT_EQ(std::count(pictures.begin(), pictures.end(), std::pair{400, 400}), 0);
    const auto first = extracted_samples(out_, 1, dir_ + (second.empty() ? "/alone" : "/cropped"));
    ASSERT_FALSE(first.empty());
    EXPECT_LT(first[0].at(50, 50), 40);
    EXPECT_LE(read_file(out_).size(), read_file(source).size() * 6 / 5 + 4096);
  }
}

// A scan of one bit a sample stays one bit a sample and as small as it came,
// however its producer wrote it (fax data read through /Decode [1 0] or
// with BlackIs1, zlib data turned by /Decode); a JPEG that keeps every
// colour sample is written again so, its fine colours as they were. Each
// fills its page: only the samples under the zone change.
TEST_F(RedactSaveTest, ScansAndJpegsKeepTheirKindAndSize) {
  const std::string fixtures = std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/redaction/";
  const auto filling = [&](const std::string& name, int width, int height, const std::string& entries,
                           const std::string& data) {
    const std::string path = dir_ + "/" + name;
    const std::string size = std::to_string(width * 3 / 4) + " " + std::to_string(height * 3 / 4);
    write_file(path, build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size +
                                    "] /Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>",
                                stream("", "q " + std::to_string(width * 3 / 4) + " 0 0 " +
                                               std::to_string(height * 3 / 4) + " 0 0 cm /Im Do Q"),
                                stream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                                           std::to_string(height) + " " + entries,
                                       data)}));
    return path;
  };
  // Rows of words, 1 for black, read through /Decode [1 0].
  std::string words(800 / 8 * 600, '\0');
  for (std::size_t y = 40; y < 560; ++y) {
    for (std::size_t x = 40; x < 760; ++x) {
      if (y % 30 < 14 && (x * 7 + y * 3) % 23 < 9) words[y * 100 + x / 8] |= static_cast<char>(0x80 >> (x % 8));
    }
  }
  // Fine stripes of colour above a smooth field.
  pdf::Image stripes{240, 160, 3, {}};
  for (std::uint32_t y = 0; y < 160; ++y) {
    for (std::uint32_t x = 0; x < 240; ++x) {
      const bool red = y < 80 && (x / 2) % 2 == 1;
      const bool green = y < 80 && !red;
      stripes.pixels.push_back(red ? 200 : green ? 60 : static_cast<std::uint8_t>(120 + x / 4));
      stripes.pixels.push_back(red ? 60 : green ? 170 : static_cast<std::uint8_t>(140 + y / 4));
      stripes.pixels.push_back(red || green ? 60 : 170);
    }
  }
  const auto every_colour = pdf::encode_jpeg(stripes, 90, false, {{1, 1}, {1, 1}, {1, 1}});
  ASSERT_TRUE(every_colour);
  struct Case {
    const char* name;
    std::string source;
    double x, y, w, h;  // the zone, in points from the top left
    int bits;
    std::string kind;  // as pdfimages -list says, where it matters
  };
  const Case cases[] = {
      // make_picture_fixtures.py: a scan at 200 dpi on an A6 page.
      {"Ghostscript's fax scan read through /Decode [1 0]", fixtures + "ghostscript-scan.pdf", 20, 40, 100, 40, 1,
       "ccitt"},
      {"img2pdf's fax scan", fixtures + "img2pdf-scan.pdf", 20, 40, 100, 40, 1, "ccitt"},
      {"a zlib scan read through /Decode [1 0]",
       filling("words.pdf", 800, 600, "/ColorSpace /DeviceGray /BitsPerComponent 1 /Decode [1 0] /Filter /FlateDecode",
               base::deflate(words, 9).value_or("")),
       100, 100, 200, 150, 1, ""},
      {"img2pdf's JPEG of every colour sample", fixtures + "img2pdf-444.pdf", 20, 30, 60, 40, 8, "jpeg"},
      {"a JPEG of every colour sample",
       filling("stripes.pdf", 240, 160, "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", *every_colour),
       20, 30, 60, 40, 8, "jpeg"},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prefix = dir_ + "/row" + std::to_string(row++);
    std::ostringstream zone;
    zone << R"("add":[{"k":"rd","page":0,"x":)" << c.x << R"(,"y":)" << c.y << R"(,"w":)" << c.w << R"(,"h":)" << c.h
         << R"(,"mode":"black"}],"remove":[],"fields":[],"images":[],"texts":[])";
    ASSERT_EQ(save(c.source, zone.str()), "\"Done\"");
    const auto before = read_file(c.source).size(), after = read_file(out_).size();
    EXPECT_LE(static_cast<double>(after), 1.2 * static_cast<double>(before) + 4096) << before << " -> " << after;
    std::istringstream listed(command_output("pdfimages -f 1 -l 1 -list '" + out_ + "'"));
    std::string line;
    for (int skip = 0; skip < 3; ++skip) std::getline(listed, line);
    std::istringstream fields(line);
    const std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    ASSERT_GT(f.size(), 8u) << line;
    EXPECT_EQ(f[7], std::to_string(c.bits)) << line;
    if (!c.kind.empty()) {
      EXPECT_EQ(f[8], c.kind) << line;
    }
    if (c.kind == "jpeg") {
      command_output("pdfimages -j -f 1 -l 1 '" + out_ + "' '" + prefix + "'");
      EXPECT_EQ(jpeg_layout(read_file(prefix + "-000.jpg")).sampling, (std::vector<int>{0x11, 0x11, 0x11}));
    }
    // Every sample under the zone is black; beside it, they read as before
    // (within what a JPEG written again moves them).
    const Raster page_before = render_page(c.source, 1), page_after = render_page(out_, 1);
    EXPECT_EQ(changed_outside(page_before, page_after, c.x, c.y, c.w, c.h, 2), 0);
    const auto was = extracted_samples(c.source, 1, prefix + "-was");
    const auto is = extracted_samples(out_, 1, prefix + "-is");
    ASSERT_FALSE(was.empty());
    ASSERT_FALSE(is.empty());
    ASSERT_EQ(was[0].width, is[0].width);
    ASSERT_EQ(was[0].height, is[0].height);
    ASSERT_EQ(was[0].channels, is[0].channels);
    const double scale = static_cast<double>(is[0].width) / page_before.width;
    int light_under = 0, off_beside = 0, beside = 0;
    for (std::size_t y = 0; y < is[0].height; ++y) {
      for (std::size_t x = 0; x < is[0].width; ++x) {
        const double px = (static_cast<double>(x) + 0.5) / scale, py = (static_cast<double>(y) + 0.5) / scale;
        const auto within = [&](double margin) {
          return px > c.x - margin && px < c.x + c.w + margin && py > c.y - margin && py < c.y + c.h + margin;
        };
        if (within(-1)) {
          light_under += is[0].at(x, y) > 60 ? 1 : 0;
        } else if (!within(8)) {
          ++beside;
          for (std::size_t k = 0; k < is[0].channels; ++k) {
            const std::size_t at = (y * is[0].width + x) * is[0].channels + k;
            if (std::abs(static_cast<unsigned char>(is[0].samples[at]) -
                         static_cast<unsigned char>(was[0].samples[at])) > 40) {
              ++off_beside;
              break;
            }
          }
        }
      }
    }
    EXPECT_EQ(light_under, 0);
    EXPECT_LE(off_beside, c.bits == 1 ? 0 : beside / 100) << beside;
  }
}

// A picture drawn turned loses the samples under the zone's own shape, not
// those under the square around it in the picture: the ones beside the zone
// show as before.
TEST_F(RedactSaveTest, ATurnedPictureIsPaintedUnderTheZonesShape) {
  const std::string source = dir_ + "/turned.pdf";
  // Turned by 30 degrees about (306, 446), 300 points a side.
  const double c = 300 * std::cos(std::numbers::pi / 6), s = 300 * std::sin(std::numbers::pi / 6);
  std::ostringstream placed;
  placed << "q " << c << " " << s << " " << -s << " " << c << " " << 306 - (c - s) / 2 << " " << 446 - (s + c) / 2
         << " cm /Im Do Q";
  write_file(source, build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                "/Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R >>",
                                stream("", placed.str()),
                                stream("/Type /XObject /Subtype /Image /Width 200 /Height 200 /ColorSpace /DeviceGray "
                                       "/BitsPerComponent 8 /Filter /FlateDecode",
                                       base::deflate(std::string(200 * 200, '\xc0'), 9).value_or(""))}));
  // make_picture_fixtures.py: a photo of 100 samples a side, placed alike.
  const std::string fixture = std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/redaction/reportlab-turned-picture.pdf";
  int row = 0;
  for (const std::string& path : {source, fixture}) {
    SCOPED_TRACE(path);
    // 100 points a side about the middle of the picture.
    ASSERT_EQ(save(path, R"("add":[{"k":"rd","page":0,"x":256,"y":296,"w":100,"h":100,"mode":"black"}],)"
                         R"("remove":[],"fields":[],"images":[],"texts":[])"),
              "\"Done\"");
    const auto pictures = extracted_samples(out_, 1, dir_ + "/turned" + std::to_string(row++));
    ASSERT_FALSE(pictures.empty());
    const Extracted& painted = pictures.front();
    int dark = 0;
    for (std::size_t y = 0; y < painted.height; ++y) {
      for (std::size_t x = 0; x < painted.width; ++x) dark += painted.at(x, y) < 60 ? 1 : 0;
    }
    // The zone holds (100 / 300)² of the picture's samples; the square
    // around it in the picture, turned by 30 degrees, 1.87 times as many.
    const double zone = static_cast<double>(painted.width * painted.height) / 9;
    EXPECT_GT(dark, 0.95 * zone);
    EXPECT_LT(dark, 1.25 * zone);
    // Beside the zone, one sample's width off, the page reads as before.
    const double sample = 300.0 / static_cast<double>(painted.width);
    EXPECT_EQ(changed_outside(render_page(path, 1), render_page(out_, 1), 256, 296, 100, 100, 1.5 * sample + 1), 0);
  }
}

// The program's own annotations kept beside a zone can still be taken up
// for editing after the redaction; a record that holds the word goes with it.
TEST_F(RedactSaveTest, KeptAnnotationsCanStillBeEdited) {
  const std::string source = dir_ + "/secret.pdf";
  write_file(source, secret_pdf());
  ASSERT_EQ(save(source, R"("add":[{"k":"hl","page":0,"x":72,"y":80,"w":60,"h":16,"color":"#ff0000"},)"
                         R"({"k":"nt","page":0,"x":350,"y":300,"text":"Secret meeting","color":""},)"
                         R"({"k":"nt","page":0,"x":400,"y":300,"text":"Kept remark","color":""}],)"
                         R"("remove":[],"fields":[],"images":[],"texts":[])"),
            "\"Done\"");
  const std::string annotated = dir_ + "/annotated.pdf";
  write_file(annotated, read_file(out_));
  redact_secret(annotated);
  ASSERT_EQ(engine_.request(open_request(out_)).rfind("{\"Opened\":", 0), 0u);
  const std::string listed = engine_.request("\"ListAnnots\"");
  EXPECT_NE(listed.find(R"(\"k\":\"hl\")"), std::string::npos) << listed;
  EXPECT_NE(listed.find(R"(\"text\":\"Kept remark\")"), std::string::npos) << listed;
  EXPECT_EQ(lower(listed).find("secret meeting"), std::string::npos) << listed;
}

TEST_F(RedactSaveTest, ValueUnderAZoneLeavesTheRestOfAnotherProducersForm) {
  const std::string source = std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/redaction/libreoffice-form.pdf";
  for (const char* remove : {"[]", "[[999,0]]"}) {
    SCOPED_TRACE(std::string("removing ") + remove);
    ASSERT_EQ(save_zone(source, R"("x":50,"y":74,"w":160,"h":18)", remove), "\"Done\"");
    command_output("qpdf --qdf --object-streams=disable '" + out_ + "' '" + out_ + ".qdf'");
    EXPECT_EQ(lower(read_file(out_ + ".qdf")).find("timbuktu"), std::string::npos);
    EXPECT_EQ(lower(command_output("qpdf --json '" + out_ + "'")).find("timbuktu"), std::string::npos);
    const std::string shown = command_output("mutool draw -q -F txt '" + out_ + "' 2>/dev/null");
    EXPECT_EQ(lower(shown).find("timbuktu"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Filler line"), std::string::npos) << shown;
    const std::string form = command_output("qpdf --json --json-key=acroform '" + out_ + "'");
    EXPECT_NE(form.find("\"value\": \"u:████████\""), std::string::npos) << form;
    EXPECT_EQ(form.find("destination"), std::string::npos) << form;
  }
}

// LibreOffice 7.4 (`soffice --headless --convert-to pdf accent-apart.fodt`
// in tests/fixtures/redaction) writes the text of a letter whose accent is
// typed apart as the letter and U+0301, and its heading's bookmark as the
// one character: the zone takes "Ask for Cafe\u0301", and the bookmark
// "Menu Café" loses the word.
TEST_F(RedactSaveTest, AWordWithItsAccentWrittenApartLeavesTheBookmarks) {
  const std::string source = std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/redaction/accent-apart.pdf";
  for (const char* remove : {"[]", "[[999,0]]"}) {
    SCOPED_TRACE(std::string("removing ") + remove);
    ASSERT_EQ(save_zone(source, R"("x":50,"y":108,"w":100,"h":20)", remove), "\"Done\"");
    const std::string outline = command_output("mutool show '" + out_ + "' outline");
    EXPECT_NE(outline.find("\"Menu ████\""), std::string::npos) << outline;
    EXPECT_NE(command_output("pdftotext '" + out_ + "' -").find("Filler line"), std::string::npos);
  }
}

// A file whose later revision replaced objects that sit in object streams:
// a redaction writes the objects nothing changed as they lie, object
// streams whole only where every object in them is current and used, and
// nothing of an earlier revision or an object nothing uses.
TEST_F(RedactSaveTest, EarlierRevisionsAndUnusedObjectsLeaveWithTheRedaction) {
  const std::vector<std::string> objects = {
      // Long enough that the model's reading of the file's start ends in it.
      "<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R /Lang 12 0 R /ViewerPreferences 11 0 R "
      "/PageLabels 13 0 R /Padding (" +
          std::string(1200, '-') + ") >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 5 0 R /Annots [6 0 R 9 0 R] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      stream("", "BT /F1 14 Tf 72 700 Td (Public) Tj ET BT /F1 14 Tf 300 700 Td (Secret) Tj ET"),
      "<< /Type /Annot /Subtype /Square /Rect [72 300 200 400] /Contents (The SECRET is here) >>",
      "<< /Type /Outlines /First 8 0 R /Last 8 0 R /Count 1 >>",
      "<< /Title (Secret chapter) /Parent 7 0 R /Dest [3 0 R /Fit] >>",
      "<< /Type /Annot /Subtype /Text /Rect [400 100 420 120] /Contents (an old secret note) >>",
      "<< /Note (an orphan secret) >>",
      "<< /DisplayDocTitle true >>",
      "(the secret language)",
      "<< /Nums [0 14 0 R] >>",
      "<< /S /D >>",
      // Unused, and between what the model reads and the next object stream.
      "(" + std::string(2000, '-') + ")",
  };
  // Objects 1, 2, 3, 5 and 15 in the file itself; 13 and 14 in the first
  // object stream (object 16), 4 and 6 to 10 in the second, 11 and 12 in
  // the third.
  const std::string packed = build_pdf_with_object_streams(objects, {-1, -1, -1, 1, -1, 1, 1, 1, 1, 1, 2, 2, 0, 0, -1});
  const std::size_t previous = std::stoul(packed.substr(packed.rfind("startxref") + 10));
  // The update replaces objects 9 and 12 where the file ends, after a
  // comment that keeps the reading of the file's end away from the objects
  // before it.
  std::string update = "%" + std::string(2048, '-') + "\n";
  std::vector<std::pair<int, std::size_t>> placed;
  for (const auto& [number, body] : std::vector<std::pair<int, std::string>>{
           {9, "<< /Type /Annot /Subtype /Text /Rect [400 100 420 120] /Contents (a newer note) >>"}, {12, "(fr)"}}) {
    placed.emplace_back(number, packed.size() + update.size());
    update += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  const std::size_t table = packed.size() + update.size();
  update += "xref\n0 1\n0000000000 65535 f \n";
  for (const auto& [number, at] : placed) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
    update += std::to_string(number) + " 1\n" + entry;
  }
  update += "trailer\n<< /Size 20 /Root 1 0 R /Prev " + std::to_string(previous) + " >>\nstartxref\n" +
            std::to_string(table) + "\n%%EOF\n";
  const std::string source = dir_ + "/revised.pdf";
  write_file(source, packed + update);

  ASSERT_NO_FATAL_FAILURE(redact_secret(source));
  command_output("qpdf --qdf --object-streams=disable '" + out_ + "' '" + out_ + ".qdf'");
  const std::string qdf = read_file(out_ + ".qdf");
  EXPECT_EQ(lower(qdf).find("secret"), std::string::npos);
  EXPECT_NE(qdf.find("a newer note"), std::string::npos);
  EXPECT_NE(qdf.find("(fr)"), std::string::npos);
  const std::string json = command_output("qpdf --json '" + out_ + "'");
  EXPECT_NE(json.find("u:The ██████ is here"), std::string::npos);
  EXPECT_NE(json.find("u:██████ chapter"), std::string::npos);
  // The first object stream went out as it was; the third held the old
  // object 12 and was packed anew.
  const std::string xref = command_output("qpdf --show-xref '" + out_ + "'");
  EXPECT_NE(xref.find("13/0: compressed; stream = 16, index = 0"), std::string::npos) << xref;
  EXPECT_EQ(xref.find("11/0: compressed; stream = 18"), std::string::npos) << xref;
  EXPECT_NE(command_output("qpdf --check '" + out_ + "'").find("No syntax or stream encoding errors"),
            std::string::npos);
}

const char* const kZoneOverTheWord = R"("add":[{"k":"rd","page":0,"x":290,"y":70,"w":120,"h":90,"mode":"black"}],)"
                                     R"("remove":[],"fields":[],"images":[],"texts":[])";

// A picture of one grey dot, less its length.
const char* const kThumb =
    "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";

// One object stream laid out by hand: its data before compression (header,
// members and whatever lies between), the objects it holds in the order of
// its header, where its first object starts, and bytes that follow the
// compressed data.
struct HandPacked {
  std::string data;
  std::vector<int> members;
  std::size_t first = 0;
  std::string after;
};

// Objects 1..n, those of `packed` in an object stream (object n + 1) when
// it holds any, and a cross-reference stream (object n + 2). A long comment
// line stands before each object, so that the model's reading of one object
// never reaches another.
std::string isolated_pdf(const std::vector<std::string>& objects, const HandPacked& packed) {
  const std::size_t stream_number = objects.size() + 1, xref_number = objects.size() + 2;
  struct Row {
    int type = 0;
    std::uint64_t a = 0, b = 0;
  };
  std::vector<Row> rows(xref_number + 1);
  rows[0] = {0, 0, 65535};
  for (std::size_t i = 0; i < packed.members.size(); ++i) {
    rows[static_cast<std::size_t>(packed.members[i])] = {2, stream_number, i};
  }
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  const std::string gap = "%" + std::string(2000, '-') + "\n";
  const auto plain = [&](std::size_t number, const std::string& body) {
    out += gap;
    rows[number] = {1, out.size(), 0};
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  };
  for (std::size_t n = 1; n <= objects.size(); ++n) {
    if (rows[n].type == 0) plain(n, objects[n - 1]);
  }
  uLongf size = compressBound(static_cast<uLong>(packed.data.size()));
  std::string deflated(size, '\0');
  compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(packed.data.data()),
            static_cast<uLong>(packed.data.size()), 9);
  deflated.resize(size);
  if (!packed.members.empty()) {
    plain(stream_number, "<< /Type /ObjStm /N " + std::to_string(packed.members.size()) + " /First " +
                             std::to_string(packed.first) + " /Filter /FlateDecode /Length " +
                             std::to_string(deflated.size() + packed.after.size()) + " >>\nstream\n" + deflated +
                             packed.after + "\nendstream");
  }
  std::string table;
  rows[xref_number] = {1, out.size() + gap.size(), 0};
  for (const Row& r : rows) {
    table += static_cast<char>(r.type);
    for (int shift = 56; shift >= 0; shift -= 8) table += static_cast<char>((r.a >> shift) & 0xFF);
    for (int shift = 56; shift >= 0; shift -= 8) table += static_cast<char>((r.b >> shift) & 0xFF);
  }
  plain(xref_number, "<< /Type /XRef /Size " + std::to_string(xref_number + 1) + " /W [1 8 8] /Root 1 0 R /Length " +
                         std::to_string(table.size()) + " >>\nstream\n" + table + "\nendstream");
  return out + "startxref\n" + std::to_string(rows[xref_number].a) + "\n%%EOF\n";
}

// The file as a determined reader sees it: its bytes, and the data of every
// compressed stream in it.
std::string with_streams_inflated(const std::string& file) {
  std::string out = file;
  for (std::size_t at = file.find("stream\n"); at != std::string::npos; at = file.find("stream\n", at + 1)) {
    const std::size_t start = at + 7, end = file.find("endstream", start);
    if (end == std::string::npos) break;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) continue;
    std::string data = file.substr(start, end - start), inflated(1 << 20, '\0');
    z.next_in = reinterpret_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(inflated.data());
    z.avail_out = static_cast<uInt>(inflated.size());
    inflate(&z, Z_FINISH);
    out += "\n" + inflated.substr(0, z.total_out);
    inflateEnd(&z);
  }
  return out;
}

// Objects that nothing in the save changes go out as they lie only when
// they hold nothing but what the model reads of them: a word in a comment,
// in an object stream's header or gaps, or after its compressed data,
// stays behind with the objects as the model writes them.
TEST_F(RedactSaveTest, WhatIsCopiedAsItLiesHoldsNoWord) {
  const std::string labels = "<< /Nums [0 << /S /D >>] >>";
  struct Case {
    const char* name;
    std::string prefs = "<< /DisplayDocTitle true >>";
    std::string between = " ", tail, header_junk, gap, after;
    std::string note = "<< /Type /Annot /Subtype /Square /Rect [72 300 200 400] >>";
    std::string thumb = stream(kThumb, "A");
  };
  const std::vector<Case> cases = {
      {.name = "nothing hidden"},
      {.name = "comments in an object",
       .note = "% Zanzibar\n<< /Type /Annot /Subtype /Square % Zanzibar\n/Rect [72 300 200 400] >> % Zanzibar"},
      {.name = "comments around a stream's end",
       .thumb = "<< " + std::string(kThumb) + " /Length 1 >>\nstream\nA\n% Zanzibar\nendstream % Zanzibar"},
      {.name = "a comment between packed objects", .between = " %Zanzibar\n"},
      {.name = "a comment after the last packed object", .tail = " % Zanzibar"},
      {.name = "a comment in a packed object", .prefs = "<< /DisplayDocTitle % Zanzibar\ntrue >>"},
      {.name = "words after an object stream's header", .header_junk = "Zanzibar\n"},
      {.name = "words before the first packed object", .gap = "Zanzibar "},
      {.name = "words after the compressed data", .after = "Zanzibar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string header = "8 " + std::to_string(c.gap.size()) + " 9 " +
                               std::to_string(c.gap.size() + c.prefs.size() + c.between.size()) + " " + c.header_junk;
    const HandPacked packed{header + c.gap + c.prefs + c.between + labels + c.tail, {8, 9}, header.size(), c.after};
    const std::string source = dir_ + "/isolated.pdf";
    write_file(source, isolated_pdf(hideout_objects({.name = c.name,
                                                     .catalog = "/ViewerPreferences 8 0 R /PageLabels 9 0 R",
                                                     .second_page = "/Annots [10 0 R] /Thumb 11 0 R",
                                                     .objects = {"", "", c.note, c.thumb}}),
                                    packed));
    ASSERT_NE(command_output("qpdf --check '" + source + "'").find("No syntax or stream encoding errors"),
              std::string::npos);
    ASSERT_EQ(save(source, kZoneOverTheWord), "\"Done\"");
    EXPECT_EQ(lower(with_streams_inflated(read_file(out_))).find("zanzibar"), std::string::npos);
    command_output("qpdf --qdf --object-streams=disable '" + out_ + "' '" + out_ + ".qdf'");
    const std::string qdf = read_file(out_ + ".qdf");
    for (const char* kept : {"/DisplayDocTitle true", "/S /D", "/Subtype /Square", "/Thumb"}) {
      EXPECT_NE(qdf.find(kept), std::string::npos) << kept;
    }
    EXPECT_NE(command_output("pdftotext '" + out_ + "' -").find("Page two"), std::string::npos);
    EXPECT_NE(command_output("qpdf --check '" + out_ + "'").find("No syntax or stream encoding errors"),
              std::string::npos);
  }
}

// The two halves of a file's identifier, as qpdf reads its trailer (hex
// digits; none when it has none). qpdf shows a half as a literal string
// when it holds a run of printable bytes: both forms are read.
std::vector<std::string> file_identifier(const std::string& path) {
  const std::string trailer = command_output("qpdf --show-object=trailer '" + path + "'");
  std::vector<std::string> halves;
  const std::size_t id = trailer.find("/ID [");
  if (id == std::string::npos) return halves;
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t at = id + 5;
  while (halves.size() < 2 && at < trailer.size()) {
    const char c = trailer[at];
    if (c == '<') {
      const std::size_t end = trailer.find('>', at);
      halves.push_back(trailer.substr(at + 1, end - at - 1));
      at = end + 1;
    } else if (c == '(') {
      std::string hex;
      int depth = 1;
      for (++at; at < trailer.size() && depth > 0; ++at) {
        char byte = trailer[at];
        if (byte == '\\' && at + 1 < trailer.size()) {
          const char next = trailer[++at];
          if (next >= '0' && next <= '7') {
            int value = 0;
            for (int n = 0; n < 3 && at < trailer.size() && trailer[at] >= '0' && trailer[at] <= '7'; ++n, ++at) {
              value = value * 8 + (trailer[at] - '0');
            }
            --at;
            byte = static_cast<char>(value);
          } else {
            const std::string_view from = "nrtbf", to = "\n\r\t\b\f";
            const std::size_t k = from.find(next);
            byte = k == std::string_view::npos ? next : to[k];
          }
        } else if (byte == '(') {
          ++depth;
        } else if (byte == ')' && --depth == 0) {
          break;
        }
        hex += kHex[static_cast<unsigned char>(byte) >> 4];
        hex += kHex[static_cast<unsigned char>(byte) & 15];
      }
      halves.push_back(hex);
      ++at;
    } else if (c == ']') {
      break;
    } else {
      ++at;
    }
  }
  return halves;
}

// An updated file keeps the first half of its identifier and takes a new
// second half at every save, on both ways of saving; a file without one
// gets one.
TEST_F(RedactSaveTest, EverySaveGivesANewSecondIdentifier) {
  for (const std::string trailer : {"/ID [<0a0b0c0d0e0f> <0a0b0c0d0e0f>]", ""}) {
    for (const char* remove : {"[]", "[[999,0]]"}) {
      SCOPED_TRACE(trailer + ", removing " + remove);
      const std::string source = dir_ + "/identified.pdf";
      write_file(source, hideout_pdf({.name = "identified", .trailer = trailer}));
      std::vector<std::vector<std::string>> saved;
      for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(save_zone(source, R"("x":290,"y":70,"w":120,"h":90)", remove), "\"Done\"");
        saved.push_back(file_identifier(out_));
        ASSERT_EQ(saved.back().size(), 2u);
      }
      if (!trailer.empty()) {
        EXPECT_EQ(saved[0][0], "0a0b0c0d0e0f");
        EXPECT_EQ(saved[1][0], "0a0b0c0d0e0f");
        EXPECT_NE(saved[0][1], "0a0b0c0d0e0f");
      }
      EXPECT_NE(saved[0][1], saved[1][1]);
    }
  }
}

// A reference to an object the file does not hold names nothing; what the
// save adds takes numbers that no such reference names.
TEST_F(RedactSaveTest, ReferencesToMissingObjectsStillNameNothing) {
  std::string missing;
  for (int n = 8; n < 40; ++n) missing += " " + std::to_string(n) + " 0 R";
  const std::string source = dir_ + "/dangling.pdf";
  // The second page draws its own stream, then what the missing objects hold.
  write_file(source, hideout_pdf({.name = "dangling", .second_contents = "[7 0 R" + missing + "]"}));
  ASSERT_EQ(save(source, kZoneOverTheWord), "\"Done\"");
  const auto second_page = [](const std::string& path) {
    return command_output("mutool draw -q -F txt '" + path + "' 2 2>/dev/null");
  };
  EXPECT_EQ(second_page(out_), second_page(source));
}

// `pdf` with an update that puts each body at its object number.
std::string updated(const std::string& pdf, const std::vector<std::pair<std::uint32_t, std::string>>& objects) {
  std::string update;
  std::string table = "xref\n0 1\n0000000000 65535 f \n";
  std::uint32_t size = 0;
  for (const auto& [number, body] : objects) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size() + update.size());
    table += std::to_string(number) + " 1\n" + entry;
    update += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    size = std::max(size, number + 1);
  }
  const std::size_t previous = std::stoul(pdf.substr(pdf.rfind("startxref") + 10));
  return pdf + update + table + "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R /Prev " +
         std::to_string(previous) + " >>\nstartxref\n" + std::to_string(pdf.size() + update.size()) + "\n%%EOF\n";
}

// An object numbered far beyond the others, or a reference naming such a
// number, costs the save no more than the objects there are.
TEST_F(RedactSaveTest, FarNumbersCostNothing) {
  const std::string page =
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
      ">> /Contents 7 0 R /Annots [100000000 0 R] >>";
  for (const bool listed : {true, false}) {
    SCOPED_TRACE(listed ? "listed" : "named alone");
    std::vector<std::pair<std::uint32_t, std::string>> update = {{4, page}};
    if (listed) update.emplace_back(100'000'000, "<< /Type /Annot /Subtype /Square /Rect [72 300 200 400] >>");
    const std::string source = dir_ + "/far.pdf";
    write_file(source, updated(hideout_pdf({.name = "far"}), update));
    ASSERT_EQ(save(source, kZoneOverTheWord), "\"Done\"");
    const std::string json = command_output("qpdf --json --json-key=qpdf '" + out_ + "'");
    EXPECT_EQ(json.find("\"/Square\"") != std::string::npos, listed);
    EXPECT_NE(command_output("qpdf --check '" + out_ + "'").find("No syntax or stream encoding errors"),
              std::string::npos);
  }
}

// A page tree node naming its kids twice: a reader takes the last, and so
// does the save in what it takes for the zone's page.
TEST_F(RedactSaveTest, PageTreeReadAsReadersDo) {
  // Pages that name all they have, so that nothing sends the model up the
  // tree.
  const std::string page = "<< /Type /Page /Parent 2 0 R /Rotate 0 /Resources << /Font << /F1 5 0 R >> >> ";
  for (const char* kids : {"/Kids", "/K#69ds"}) {
    SCOPED_TRACE(kids);
    const std::string source = dir_ + "/kids.pdf";
    write_file(source,
               isolated_pdf(
                   {
                       "<< /Type /Catalog /Pages 2 0 R >>",
                       "<< /Type /Pages /Kids [3 0 R] /Count 1 " + std::string(kids) + " [4 0 R] >>",
                       page + "/MediaBox [0 0 300 300] /CropBox [0 0 300 300] /Contents 6 0 R >>",
                       page + "/MediaBox [0 0 612 792] /CropBox [0 0 612 792] /Contents 7 0 R >>",
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                       stream("", "BT /F1 14 Tf 72 200 Td (Decoy) Tj ET"),
                       stream("", "BT /F1 14 Tf 72 700 Td (Public) Tj ET BT /F1 14 Tf 300 700 Td (Zanzibar) Tj ET"),
                   },
                   {}));
    const std::string opened = engine_.request(open_request(source));
    ASSERT_NE(opened.find("[[612,792]]"), std::string::npos) << opened;
    ASSERT_EQ(save(source, kZoneOverTheWord), "\"Done\"");
    const std::string text = command_output("pdftotext '" + out_ + "' -");
    EXPECT_EQ(lower(text).find("zanzibar"), std::string::npos) << text;
    EXPECT_NE(text.find("Public"), std::string::npos) << text;
  }
}

// A field whose value is a string held by reference: masking it takes the
// field's drawings with it, as when the value is held in the field, even
// where no reading of a drawing's text would find the word (outlines).
TEST_F(RedactSaveTest, ValueHeldByReferenceTakesItsDrawings) {
  struct Case {
    const char* name;
    int field, value;
    const char* listed;
    const char* held = "(Zanzibar)";
  };
  for (const Case& c : {Case{"the field first", 8, 9, "8 0 R"}, Case{"the value first", 9, 8, "9 0 R"},
                        Case{"a field no form lists", 8, 9, ""},
                        Case{"values listed, the field first", 8, 9, "8 0 R", "[(Harbour) (Zanzibar)]"},
                        Case{"values listed, the list first", 9, 8, "9 0 R", "[(Harbour) (Zanzibar)]"}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> more = {
        "",
        "",
        "<< /Type /Annot /Subtype /Widget /Parent " + std::to_string(c.field) +
            " 0 R /P 4 0 R /Rect [72 500 200 520] /AP << /N 11 0 R >> >>",
        stream("/Type /XObject /Subtype /Form /BBox [0 0 128 20]", "2 4 m 8 16 l 14 4 l h f"),
    };
    more[static_cast<std::size_t>(c.value) - 8] = c.held;
    more[static_cast<std::size_t>(c.field) - 8] =
        "<< /FT /Tx /T (place) /V " + std::to_string(c.value) + " 0 R /Kids [10 0 R] >>";
    const std::string source = dir_ + "/field.pdf";
    write_file(source,
               isolated_pdf(hideout_objects({.name = c.name,
                                             .catalog = "/AcroForm << /Fields [" + std::string(c.listed) + "] >>",
                                             .second_page = "/Annots [10 0 R]",
                                             .objects = more}),
                            {}));
    ASSERT_EQ(save(source, kZoneOverTheWord), "\"Done\"");
    const std::string json = command_output("qpdf --json --json-key=qpdf '" + out_ + "'");
    EXPECT_EQ(lower(json).find("zanzibar"), std::string::npos);
    const std::size_t widget = json.rfind("\"obj:", json.find("\"/Widget\""));
    ASSERT_NE(widget, std::string::npos) << json;
    // The old drawing goes. The masked value is drawn anew where its blocks
    // need an embedded face (viewers must then not redraw it), else viewers
    // are asked to draw it.
    EXPECT_EQ(command_output("qpdf --qdf --object-streams=disable '" + out_ + "' -").find("8 16 l"), std::string::npos);
    const bool drawn =
        json.substr(widget, json.find("\"obj:", widget + 1) - widget).find("\"/AP\"") != std::string::npos;
    EXPECT_NE(json.find(drawn ? "\"/NeedAppearances\": false" : "\"/NeedAppearances\": true"), std::string::npos);
  }
}

// A name held on its own where a destination is looked up by name: the
// link takes the masked name, and the word leaves with the unused object.
TEST_F(RedactSaveTest, NameHeldByReferenceLeaves) {
  const std::string source = dir_ + "/named.pdf";
  write_file(source, isolated_pdf(hideout_objects({.name = "named",
                                                   .second_page = "/Annots [9 0 R]",
                                                   .objects = {"/Zanzibar",
                                                               "<< /Type /Annot /Subtype /Link /Rect [72 600 200 620] "
                                                               "/Border [0 0 0] /Dest 8 0 R >>"}}),
                                  {}));
  ASSERT_EQ(save(source, kZoneOverTheWord), "\"Done\"");
  EXPECT_EQ(lower(with_streams_inflated(read_file(out_))).find("zanzibar"), std::string::npos);
  EXPECT_NE(command_output("qpdf --json --json-key=qpdf '" + out_ + "'").find("\"/Dest\": \"/"), std::string::npos);
}

// A file whose header is not at its start: readers count its offsets from
// the header, and so must the save. Here an unchanged copy of each object
// lies where its offset points when counted from the file's start.
TEST_F(RedactSaveTest, OffsetsCountFromTheHeader) {
  const std::size_t shift = 600;
  const std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::string pdf = std::string(shift, ' ') + header;
  std::vector<std::size_t> offsets;
  const std::vector<std::string> objects = hideout_objects({.name = "shifted"});
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const std::string object = std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    ASSERT_LT(object.size(), shift);
    pdf += object + std::string(shift - object.size(), ' ');
    offsets.push_back(pdf.size() - shift);
    pdf += object + "%" + std::string(300, '-') + "\n";
  }
  pdf += test::xref_and_trailer(offsets, pdf.size() - shift);
  const std::string source = dir_ + "/shifted.pdf";
  write_file(source, pdf);
  ASSERT_EQ(save(source, kZoneOverTheWord), "\"Done\"");
  const std::string text = command_output("pdftotext '" + out_ + "' -");
  EXPECT_EQ(lower(text).find("zanzibar"), std::string::npos) << text;
  EXPECT_NE(text.find("Public"), std::string::npos) << text;
  EXPECT_EQ(lower(with_streams_inflated(read_file(out_))).find("zanzibar"), std::string::npos);
}

// An attachment written into another page's list of annotations leaves
// with the redaction, its kind written plainly or with an escape.
TEST_F(RedactSaveTest, AttachmentsLeaveHoweverTheirKindIsWritten) {
  for (const char* kind : {"/FileAttachment", "/File#41ttachment"}) {
    SCOPED_TRACE(kind);
    const std::string source = dir_ + "/attached.pdf";
    write_file(source,
               isolated_pdf(hideout_objects({.name = kind,
                                             .second_page = "/Annots [<< /Type /Annot /Subtype " + std::string(kind) +
                                                            " /Rect [72 300 90 320] /FS << /Type /Filespec "
                                                            "/F (notes.txt) >> >>]"}),
                            {}));
    ASSERT_EQ(save(source, kZoneOverTheWord), "\"Done\"");
    const std::string json = command_output("qpdf --json --json-key=qpdf '" + out_ + "'");
    EXPECT_EQ(json.find("FileAttachment"), std::string::npos) << json;
    EXPECT_EQ(json.find("notes.txt"), std::string::npos);
  }
}

// Zone pages beyond one batch of burning, in a file with object streams and
// one font and one picture shared by every page: the other pages stay as
// they were, nothing shared is stored twice, and the file grows by the
// pictures put back on the zone pages and little more.
TEST_F(RedactSaveTest, ZonePagesAreBurntAloneAndTheRestOfTheFileStays) {
  const int count = 8;
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                      stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 "
                                             "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                             "AZ")};
  std::string kids;
  for (int page = 0; page < count; ++page) {
    const std::string n = std::to_string(page + 1);
    kids += std::to_string(objects.size() + 1) + " 0 R ";
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> "
        "/XObject << /Im 5 0 R >> >> /Contents " +
        std::to_string(objects.size() + 2) + " 0 R >>");
    objects.push_back(stream("", "q 40 0 0 20 72 600 cm /Im Do Q BT /F1 14 Tf 72 700 Td (Page " + n +
                                     " keeps) Tj ET BT /F1 14 Tf 300 700 Td (Hidden" + n + ") Tj ET"));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>";
  objects[2] = "<< /Producer (test) >>";
  write_file(dir_ + "/plain.pdf", build_pdf(objects));
  const std::string source = dir_ + "/pages.pdf";
  command_output("qpdf --object-streams=generate '" + dir_ + "/plain.pdf' '" + source + "'");

  // Every page but the first and the fifth.
  std::string add;
  for (int page : {1, 2, 3, 5, 6, 7}) {
    add += std::string(add.empty() ? "" : ",") + R"({"k":"rd","page":)" + std::to_string(page) +
           R"(,"x":290,"y":70,"w":120,"h":40,"mode":"black"})";
  }
  ASSERT_EQ(save(source, "\"add\":[" + add + R"(],"remove":[],"fields":[],"images":[],"texts":[])"), "\"Done\"");

  for (int page = 0; page < count; ++page) {
    SCOPED_TRACE(page);
    const std::string n = std::to_string(page + 1);
    const std::string text = command_output("pdftotext -f " + n + " -l " + n + " '" + out_ + "' -");
    EXPECT_NE(text.find("Page " + n + " keeps"), std::string::npos) << text;
    if (page == 0 || page == 4) {
      EXPECT_EQ(text, command_output("pdftotext -f " + n + " -l " + n + " '" + source + "' -"));
    } else {
      EXPECT_EQ(text.find("Hidden"), std::string::npos) << text;
    }
  }
  command_output("qpdf --qdf --object-streams=disable '" + out_ + "' '" + out_ + ".qdf'");
  const std::string qdf = read_file(out_ + ".qdf");
  const auto occurrences = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = qdf.find(what); at != std::string::npos; at = qdf.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(occurrences("/BaseFont /Helvetica"), 1u);
  EXPECT_EQ(occurrences("\nAZ\n"), 1u);
  EXPECT_NE(command_output("qpdf --show-xref '" + out_ + "'").find("compressed; stream"), std::string::npos);
  // PDFium writes the pictures of a burnt page in a content stream of their
  // own: the page keeps one, which draws both.
  std::istringstream shown(command_output("qpdf --show-pages '" + out_ + "'"));
  std::vector<int> streams;
  for (std::string line; std::getline(shown, line);) {
    if (line.starts_with("page ")) {
      streams.push_back(0);
    } else if (line.starts_with("    ") && !streams.empty()) {
      ++streams.back();
    }
  }
  EXPECT_EQ(streams, std::vector<int>(count, 1));
  // The pictures are what pdfimages lists on the zone pages beyond the shared one.
  const std::string images = command_output("pdfimages -list '" + out_ + "'");
  long pictures = 0;
  std::istringstream lines(images);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    if (f.size() < 16 || f[2] != "image" || f[3] == "2") continue;
    const double size = std::stod(f[14]);
    pictures += static_cast<long>(f[14].back() == 'K' ? size * 1024 : size);
  }
  const long grown = static_cast<long>(read_file(out_).size()) - static_cast<long>(read_file(source).size());
  EXPECT_LT(grown, pictures + 4096) << images;
}

// A zone page keeps what no zone touches as it was written: a Type 3 glyph,
// a CMYK rectangle and an RGB one stay as they are, and there is no picture
// (the zone is a box). Where the content cannot be cut (the word under the zone clips
// as well as shows), PDFium writes the page again with grey and RGB
// colours only and without the text of a Type 3 font: whether the page
// draws anything else is read from the file, and what the writing lost
// comes back as pictures. A page that draws nothing else comes out as it
// was too.
TEST_F(RedactSaveTest, WhatTheContentWriterWouldLoseStaysOnThePage) {
  struct Case {
    const char* name;
    std::string secret;
    std::size_t pictures;  // distinct ones in the file
  };
  const Case cases[] = {
      {"cut out of the content", "BT /F1 14 Tf 300 700 Td (Secret) Tj ET\n", 0},
      // The Type 3 square's and the CMYK rectangle's.
      {"written again", "q BT /F1 14 Tf 4 Tr 300 700 Td (Secret) Tj ET Q\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> contents = {
        c.secret + "BT /T3 40 Tf 72 450 Td (A) Tj ET\n",  // a Type 3 glyph: a square
        c.secret + "0 1 1 0 k 72 400 100 100 re f\n",     // red, in CMYK
        c.secret + "1 0 0 rg 72 400 100 100 re f\n",      // red, in RGB
    };
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
    };
    for (int page = 0; page < 3; ++page) {
      objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 9 0 R " +
                        std::string(page == 0 ? "/T3 10 0 R " : "") + ">> >> /Contents " + std::to_string(6 + page) +
                        " 0 R >>");
    }
    for (const auto& content : contents) objects.push_back(stream("", content));
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    objects.push_back(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
        "/CharProcs << /square 11 0 R >> /Encoding << /Type /Encoding /Differences [65 /square] >> "
        "/FirstChar 65 /LastChar 65 /Widths [1000] /Resources << >> >>");
    objects.push_back(stream("", "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f"));
    const std::string source = dir_ + "/lossy.pdf";
    write_file(source, build_pdf(objects));
    std::string add;
    for (int page = 0; page < 3; ++page) {
      add += std::string(add.empty() ? "" : ",") + R"({"k":"rd","page":)" + std::to_string(page) +
             R"(,"x":290,"y":70,"w":120,"h":40,"mode":"black"})";
    }
    // Zones alone, copied around; with a highlight, through the whole model.
    for (const std::string extra : {"", R"(,{"k":"hl","page":1,"x":400,"y":600,"w":50,"h":20,"color":"#ffff00"})"}) {
      SCOPED_TRACE(extra);
      ASSERT_EQ(save(source, "\"add\":[" + add + extra + R"(],"remove":[],"fields":[],"images":[],"texts":[])"),
                "\"Done\"");
      EXPECT_EQ(lower(command_output("pdftotext '" + out_ + "' -")).find("secret"), std::string::npos);
      // The middle of the square (y from the top) and of the red rectangles;
      // the zone is black.
      EXPECT_TRUE(render_page(out_, 1).is_ink(92, 322));
      for (int page : {1, 2, 3}) {
        SCOPED_TRACE(page);
        const Raster raster = render_page(out_, page);
        if (page > 1) {
          EXPECT_TRUE(raster.is_reddish(122, 342));
        }
        EXPECT_EQ(raster.count(292, 72, 408, 108, &Raster::is_ink), 116 * 36);
      }
      std::set<std::string> pictures;
      std::istringstream listed(command_output("pdfimages -list '" + out_ + "'"));
      for (std::string line; std::getline(listed, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
        if (f.size() >= 16 && f[2] == "image") pictures.insert(f[10]);
      }
      EXPECT_EQ(pictures.size(), c.pictures);
    }
  }
}

// Zone pages of other producers read alike outside their zones, in poppler
// and in mutool: pdfTeX's bitmap fonts and Ghostscript's (Type 3 both),
// cairo's ligatures each in a span of its own, and the copyright signs of
// the corpus's gnuplot manual (Type 3 glyphs beside Type 1 text). Each file
// in tests/fixtures/redaction was made from the source beside it:
//   pdflatex pdftex-bitmap.tex (twice, for its bookmark; T1 encoding with no
//     outline fonts installed gives bitmap fonts)
//   ps2pdf ghostscript-type3.ps
//   pango-view --no-display --output=cairo-ligatures.pdf --font="Carlito 14"
//     --margin=40 cairo-ligatures.txt
//   soffice --headless --convert-to pdf libreoffice-letter-spaced.fodt
// A name read letter by letter (a spaced-out heading), or through the glyph
// names its font gives (ligatures PDFium cannot name), leaves the bookmarks;
// where glyphs under a zone cannot be read at all (pdfTeX's ligatures), the
// save says so.
TEST_F(RedactSaveTest, OtherProducersReadAlikeOutsideTheZones) {
  const std::string fixtures = std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/redaction/";
  std::string widths;
  for (int code = 30; code <= 122; ++code) widths += "556 ";
  const std::string ligatures = dir_ + "/ligature-names.pdf";
  write_file(
      ligatures,
      build_pdf({"<< /Type /Catalog /Pages 2 0 R /Outlines 7 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                 "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> /Contents 4 0 R >>",
                 stream("",
                        "BT /F2 14 Tf 72 700 Td (Gri\\036n\\037eld office) Tj ET "
                        "BT /F1 14 Tf 72 600 Td (Kept line) Tj ET"),
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 30 /LastChar 122 /Widths [" + widths +
                     "] /Encoding << /Differences [30 /f_f_i /f_i] >> >>",
                 "<< /Type /Outlines /First 8 0 R /Last 8 0 R /Count 1 >>",
                 "<< /Title (Griffinfield office) /Parent 7 0 R /Dest [3 0 R /Fit] >>"}));
  // Standard Helvetica without widths, as ReportLab writes it: a run of
  // spaces (and word spacing) that PDFium reads as one character.
  const std::string padded = dir_ + "/padded.pdf";
  write_file(padded, build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                "/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
                                stream("",
                                       "BT /F1 12 Tf 72 700 Td (Padded name:     Kowalczyk     and the tail) Tj ET "
                                       "BT /F1 12 Tf 72 650 Td 8 Tw (Spaced words Kowalczyk here too) Tj ET"),
                                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
  struct Case {
    const char* name;
    std::string source;
    std::string zone;                // on the first page
    std::vector<std::string> alike;  // read before and after by both tools
    std::string gone;                // read by neither afterwards
    std::string outline;             // a bookmark afterwards
    std::string reply = "\"Done\"";
  };
  const Case cases[] = {
      {"pdfTeX's bitmap fonts",
       fixtures + "pdftex-bitmap.pdf",
       R"("x":150,"y":116,"w":85,"h":26)",
       {"are kept in the basement.", "Public notes stay readable after the save."},
       "",
       "Griffinfield office",
       R"({"Saved":{"unread":true}})"},
      {"Ghostscript's Type 3 font",
       fixtures + "ghostscript-type3.pdf",
       R"("x":70,"y":130,"w":55,"h":18)",
       {"words on the first line.", "The line below stays text."},
       "secret",
       ""},
      {"cairo's ligatures",
       fixtures + "cairo-ligatures.pdf",
       R"("x":70,"y":40,"w":45,"h":13)",
       {"The office staff affirm the effluent flow."},
       "secret",
       ""},
      {"gnuplot's copyright signs",
       corpus_pdfs() + "/gnuplot.pdf",
       R"("x":264,"y":224,"w":48,"h":16)",
       {"Thomas", "& Colin Kelley", "©", "1986 - 1993, 1998, 2004 Thomas Williams, Colin Kelley"},
       "",
       ""},
      {"a letter-spaced heading",
       fixtures + "libreoffice-letter-spaced.pdf",
       R"("x":50,"y":66,"w":160,"h":28)",
       {"file", "Filler line"},
       "l i n d",
       "█████████ file"},
      // ocrmypdf 14 over a 150 dpi grey scan of ocrmypdf-sandwich.txt (set in
      // Helvetica 16): the page's recognised text is one invisible form.
      {"ocrmypdf's text layer",
       fixtures + "ocrmypdf-sandwich.pdf",
       R"("x":139,"y":76,"w":68,"h":16)",
       {"Invoice for", "paid in full", "Second line of the scanned letter", "Reference number 4721 due in March"},
       "kowalczyk",
       ""},
      {"padded and word-spaced strings",
       padded,
       R"("x":165,"y":82,"w":60,"h":63)",
       {"Padded name:", "and the tail", "Spaced words", "here too"},
       "kowalczyk",
       ""},
      {"ligatures named in the font",
       ligatures,
       R"("x":70,"y":75,"w":70,"h":22)",
       {"Kept line"},
       "",
       "████████████ office"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!std::ifstream(c.source)) {
      std::cout << "no " << c.source << ": row left out\n";
      continue;
    }
    ASSERT_EQ(save(c.source, R"("add":[{"k":"rd","page":0,)" + c.zone +
                                 R"(,"mode":"black"}],"remove":[],"fields":[],"images":[],"texts":[])"),
              c.reply);
    for (const char* tool : {"pdftotext -f 1 -l 1 '%s' -", "mutool draw -q -F txt '%s' 1 2>/dev/null"}) {
      const auto text = [&](const std::string& path) {
        std::string command = tool;
        command.replace(command.find("%s"), 2, path);
        return command_output(command);
      };
      const std::string before = text(c.source), after = text(out_);
      for (const std::string& line : c.alike) {
        EXPECT_NE(before.find(line), std::string::npos) << tool << ": " << line;
        EXPECT_NE(after.find(line), std::string::npos) << tool << ": " << line << "\n" << after;
      }
      // The signs stay signs, as many as before.
      const auto signs = [](const std::string& read) {
        std::size_t n = 0;
        for (std::size_t at = read.find("©"); at != std::string::npos; at = read.find("©", at + 1)) ++n;
        return n;
      };
      EXPECT_EQ(signs(after), signs(before)) << tool;
      if (!c.gone.empty()) {
        EXPECT_EQ(lower(after).find(c.gone), std::string::npos) << tool << "\n" << after;
      }
    }
    if (!c.outline.empty()) {
      const std::string outline = command_output("mutool show '" + out_ + "' outline");
      EXPECT_NE(outline.find(c.outline), std::string::npos) << outline;
    }
  }
}

TEST_F(RedactSaveTest, LineRetypedToNothingIsEmptied) {
  const std::string source = dir_ + "/form.pdf";
  write_file(source, secret_pdf());
  // Empty, and empty once its control characters are cleaned out.
  for (const char* text : {R"("")", R"("\n\t")"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(save(source, std::string(R"("add":[],"remove":[],"fields":[],"images":[],)") +
                               R"("texts":[{"page":0,"ids":[1],"text":)" + text + "}]"),
              "\"Done\"");
    const std::string page = command_output("pdftotext -f 1 -l 1 '" + out_ + "' -");
    EXPECT_EQ(lower(page).find("secret"), std::string::npos) << page;
    EXPECT_NE(page.find("Public"), std::string::npos) << page;
    EXPECT_NE(command_output("qpdf --check '" + out_ + "'").find("No syntax or stream encoding errors"),
              std::string::npos);
  }
}

TEST_F(RedactSaveTest, TurnedLinesAreRetyped) {
  // A vertical line retyped with letters its font lacks, and a line that
  // grows across a page shown turned: both saved, and found by the save's
  // own check of the written page.
  struct Case {
    const char* name;
    PageSpec page;
    std::string text;
  };
  const Case cases[] = {
      {"vertical", PageSpec{612, 792, 0, "BT /F1 12 Tf 0 1 -1 0 300 200 Tm (Total 42) Tj ET\n", ""}, "Итого 42"},
      {"page turned 90", PageSpec{612, 792, 90, text_at(72, 300, 12, "Total"), ""},
       "Total of every invoice of the year, with the discounts granted to the customers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = dir_ + "/turned.pdf";
    write_file(source, simple_pdf({c.page}));
    ASSERT_EQ(save(source, R"("add":[],"remove":[],"fields":[],"images":[],"texts":[{"page":0,"ids":[0],"text":)" +
                               json_quote(c.text) + "}]"),
              "\"Done\"");
    std::string page = command_output("pdftotext -raw '" + out_ + "' -");
    std::erase_if(page, [](char ch) { return ch == ' ' || ch == '\n' || ch == '\f'; });
    std::string wanted = c.text;
    std::erase(wanted, ' ');
    EXPECT_NE(page.find(wanted), std::string::npos) << page;
  }
}

// A line retyped and a zone over it in one save: what the zone takes of the
// retyped text is not looked for afterwards, and the rest of the page stays.
TEST_F(RedactSaveTest, LineRetypedUnderAZoneGoesWithTheZone) {
  struct Case {
    const char* name;
    const char* text;  // the "Secret" line retyped
    int x, w;          // the zone across the line's height
    const char* kept;
    const char* gone;
  };
  const Case cases[] = {
      {"the zone over the whole line", "Classified", 290, 120, "Public", "classified"},
      // The rest of the line stays text.
      {"the zone over the start of a longer line", "Secret agents report", 290, 40, "agents report", "secre"},
      {"the zone over another line of the page", "Classified", 60, 60, "Classified", "public"},
  };
  const std::string source = dir_ + "/form.pdf";
  write_file(source, secret_pdf());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(save(source, R"("add":[{"k":"rd","page":0,"mode":"black","y":70,"h":90,"x":)" + std::to_string(c.x) +
                               R"(,"w":)" + std::to_string(c.w) + R"(}],"remove":[],"fields":[],"images":[],)" +
                               R"("texts":[{"page":0,"ids":[1],"text":")" + c.text + R"("}])"),
              "\"Done\"");
    const std::string page = command_output("pdftotext -f 1 -l 1 '" + out_ + "' -");
    EXPECT_NE(page.find(c.kept), std::string::npos) << page;
    EXPECT_EQ(lower(page).find(c.gone), std::string::npos) << page;
    EXPECT_EQ(lower(page).find("secret"), std::string::npos) << page;
  }
}

// A real form from the benchmark corpus, when it is installed.
TEST_F(RedactSaveTest, RealFormFromTheCorpus) {
  const std::string corpus = corpus_pdfs() + "/form_english.pdf";
  if (!std::ifstream(corpus)) GTEST_SKIP() << "no corpus";
  const std::string source = dir_ + "/form_english.pdf";
  write_file(source, read_file(corpus));
  const std::string opened = engine_.request(open_request(source));
  ASSERT_EQ(opened.rfind("{\"Opened\":", 0), 0u);
  const std::string listed = engine_.request("\"ListForms\"");
  ASSERT_NE(listed.find("\"text\""), std::string::npos) << listed;
  // The first text widget the listing offers.
  const std::size_t kind = listed.find("\"text\"");
  const std::size_t oid = listed.rfind("[", listed.rfind("\"oid\"", kind) + 6);
  const std::string ref = listed.substr(oid, listed.find("]", oid) - oid + 1);
  ASSERT_EQ(save(source,
                 "\"add\":[],\"remove\":[],\"fields\":[[" + ref + ",\"Kavro test value\"]],\"images\":[],\"texts\":[]"),
            "\"Done\"");
  EXPECT_NE(command_output("qpdf --json --json-key=acroform '" + out_ + "'").find("u:Kavro test value"),
            std::string::npos);
  EXPECT_NE(command_output("mutool draw -F txt '" + out_ + "'").find("Kavro test value"), std::string::npos);
}

// ---- A name tree of destinations whose keys hold the word.

std::string utf16_bytes(const std::u32string& text) {
  std::string bytes = "\xFE\xFF";
  for (const char32_t c : text) {  // the tests' texts stay within 16 bits
    bytes += static_cast<char>(c >> 8);
    bytes += static_cast<char>(c & 0xFF);
  }
  return bytes;
}

// A key of the test tree: as written (a literal, or UTF-16BE in hex), its
// bytes, what they are once the scrub blacked out the word (in UTF-8, less
// the tag that sets them apart),
// and the place its destination points at, which goes with the key
// wherever it moves.
struct TreeKey {
  std::string written, bytes, saved;
  int place = 0;

  TreeKey(const std::string& ascii, bool utf16) {
    std::u32string text(ascii.begin(), ascii.end());
    if (utf16) {
      text += U"\u03B1";
      bytes = utf16_bytes(text);
      written = "<";
      for (const char b : bytes) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(b));
        written += two;
      }
      written += ">";
    } else {
      bytes = ascii;
      written = "(" + ascii + ")";
    }
    const std::string low = lower(ascii);
    saved = bytes;
    for (auto at = low.find("zanzibar"); at != std::string::npos; at = low.find("zanzibar", at + 1)) {
      std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(at), 8, U'\u2588');
      saved = base::encode_utf8(text);
    }
  }
};

// A masked key without the tag that sets it apart ("-" and 16 hexadecimal
// digits after the masked text, in UTF-8).
std::string untagged(const std::string& key) {
  constexpr std::size_t kTag = 17;
  if (key.size() < kTag || key.find("\xE2\x96\x88") == std::string::npos) return key;
  const std::string tag = key.substr(key.size() - kTag);
  if (tag[0] != '-' || !std::all_of(tag.begin() + 1, tag.end(), [](char c) { return std::isxdigit(c) != 0; })) {
    return key;
  }
  return key.substr(0, key.size() - kTag);
}

// The bytes of a string as qpdf's JSON gives it: hex, or text that these
// tests write in ASCII when it is ASCII and in UTF-16BE else.
std::string json_string_bytes(const std::string& text) {
  if (text.starts_with("b:")) {
    std::string bytes;
    for (std::size_t at = 2; at + 1 < text.size(); at += 2) {
      bytes += static_cast<char>(std::stoi(text.substr(at, 2), nullptr, 16));
    }
    return bytes;
  }
  const std::string utf8 = text.substr(2);
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return utf8;
  return utf16_bytes(base::decode_utf8_lossy(utf8));
}

enum class TreeShape { three_levels, root_leaf, direct_kids };

struct TreeFile {
  const char* name;
  TreeShape shape = TreeShape::three_levels;
  bool root_limits = true;
  // A middle node's Limits that end before its last key, or a leaf whose
  // keys are out of order: the save then gathers the tree into one leaf.
  bool wrong_limits = false, keys_out_of_order = false;
};

struct BuiltTree {
  std::vector<std::string> objects;  // numbered from 8, the root first, the links last
  std::vector<int> unchanged;        // the nodes a save that moves keys leaves as they are
  std::vector<TreeKey> keys;
  std::string annots;
};

// 377 keys: ASCII keys, then UTF-16 ones, in 39 leaves under five nodes
// under the root. The word is in the first key of the tree, amid a leaf,
// in the last key of a node, in a leaf's only keys, in a key that, masked,
// sorts into a leaf of another node, and in one that stays in its leaf.
// Four links on the second page name destinations, three of them by a key
// with the word.
BuiltTree dests_tree(const TreeFile& file) {
  std::vector<std::vector<TreeKey>> leaves;
  const auto numbered = [](char letter, int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%c%03d", letter, n);
    return std::string(text);
  };
  for (int leaf = 0; leaf < 30; ++leaf) {
    leaves.emplace_back();
    for (int n = leaf * 10; n < leaf * 10 + 10; ++n) leaves.back().push_back(TreeKey(numbered('a', n), false));
  }
  leaves[0].insert(leaves[0].begin(), TreeKey("Zanzibar", false));
  leaves[5].insert(leaves[5].begin() + (file.keys_out_of_order ? 10 : 1), TreeKey("a050zanzibar", false));
  leaves[19].push_back(TreeKey("a199zanzibar", false));
  leaves.push_back({TreeKey("b-zanzibar-1", false), TreeKey("b-zanzibar-2", false)});
  leaves.push_back({});
  leaves.push_back({});
  for (int n = 0; n < 10; ++n) leaves[static_cast<std::size_t>(31 + n / 5)].push_back(TreeKey(numbered('t', n), false));
  leaves[32].push_back(TreeKey("u030zanzibar", false));
  for (int leaf = 0; leaf < 6; ++leaf) {
    leaves.emplace_back();
    for (int n = leaf * 10; n < leaf * 10 + 10; ++n) leaves.back().push_back(TreeKey(numbered('u', n), true));
  }
  leaves[38].insert(leaves[38].begin() + 5, TreeKey("u055zanzibar", true));
  // Escapes, read as readers do: in a key with the word, and in a limit of
  // a leaf that nothing changes.
  leaves[5][file.keys_out_of_order ? 10 : 1].written = "(a050\\172anzibar)";
  leaves[15][0].written = "(a1\\0650)";
  const std::vector<std::vector<std::size_t>> middles = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                                                         {10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
                                                         {20, 21, 22, 23, 24, 25, 26, 27, 28, 29},
                                                         {30, 31, 32, 33, 34, 35},
                                                         {36, 37, 38}};
  const std::set<std::size_t> changed_leaves = {0, 5, 19, 20, 30, 31, 32, 33, 38};

  BuiltTree tree;
  int place = 0;
  for (auto& leaf : leaves) {
    for (auto& key : leaf) {
      key.place = ++place;
      tree.keys.push_back(key);
    }
  }
  const auto names = [](const std::vector<TreeKey>& keys) {
    std::string out = "/Names [";
    for (const auto& key : keys) out += key.written + " [3 0 R /XYZ 0 " + std::to_string(key.place) + " null] ";
    return out + "]";
  };
  const auto limits = [](const std::string& first, const std::string& last) {
    return "/Limits [" + first + " " + last + "] ";
  };
  const auto leaf_body = [&](const std::vector<TreeKey>& keys) {
    return "<< " + limits(keys.front().written, keys.back().written) + names(keys) + " >>";
  };
  const std::string first = leaves.front().front().written, last = leaves.back().back().written;
  const std::string root_limits = file.root_limits ? limits(first, last) : "";

  if (file.shape == TreeShape::root_leaf) {
    tree.objects.push_back("<< " + names(tree.keys) + " >>");
  } else if (file.shape == TreeShape::direct_kids) {
    std::string kids;
    for (const auto& leaf : leaves) kids += leaf_body(leaf) + " ";
    tree.objects.push_back("<< " + root_limits + "/Kids [" + kids + "] >>");
  } else {
    // Root 8, middle nodes 9 to 13, leaves from 14.
    std::string kids;
    for (std::size_t m = 0; m < middles.size(); ++m) kids += std::to_string(9 + m) + " 0 R ";
    tree.objects.push_back("<< " + root_limits + "/Kids [" + kids + "] >>");
    for (std::size_t m = 0; m < middles.size(); ++m) {
      std::string leaf_refs;
      for (const std::size_t leaf : middles[m]) leaf_refs += std::to_string(14 + leaf) + " 0 R ";
      const std::string high = file.wrong_limits && m == 2 ? "(a298)" : leaves[middles[m].back()].back().written;
      tree.objects.push_back("<< " + limits(leaves[middles[m].front()].front().written, high) + "/Kids [" + leaf_refs +
                             "] >>");
    }
    for (std::size_t leaf = 0; leaf < leaves.size(); ++leaf) {
      tree.objects.push_back(leaf_body(leaves[leaf]));
      if (!changed_leaves.contains(leaf)) tree.unchanged.push_back(static_cast<int>(14 + leaf));
    }
  }
  for (const char* named : {"(a050zanzibar)", "(Zanzibar)", "<753033307A616E7A69626172>", "(a250)"}) {
    tree.annots += std::to_string(8 + tree.objects.size()) + " 0 R ";
    tree.objects.push_back("<< /Type /Annot /Subtype /Link /Rect [72 600 200 620] /Dest " + std::string(named) + " >>");
  }
  return tree;
}

// A name tree as a reader that trusts it goes through it: every node's
// Limits exact (the root's where it has them), leaves and kids in byte
// order, no empty leaf; the entries are gathered as (key, place).
class TreeWalk {
 public:
  explicit TreeWalk(const std::map<std::string, ipc::JsonValue>& objects) : objects_(objects) {}

  std::vector<std::pair<std::string, int>> entries;
  std::vector<std::string> faults;

  const ipc::JsonValue* resolve(const ipc::JsonValue& value) const {
    if (value.kind != ipc::JsonKind::string) return &value;
    const auto found = objects_.find(value.text);
    return found == objects_.end() ? nullptr : &found->second;
  }

  // The node's first and last keys.
  std::optional<std::pair<std::string, std::string>> walk(const ipc::JsonValue& held, bool root = true, int depth = 0) {
    const ipc::JsonValue* node = resolve(held);
    const std::string name = held.kind == ipc::JsonKind::string ? held.text : "a node held directly";
    if (node == nullptr || depth > 8) return fault(name + ": no node");
    std::optional<std::pair<std::string, std::string>> range;
    if (const auto* kids = node->find("/Kids")) {
      for (const auto& kid : kids->items) {
        const auto under = walk(kid, false, depth + 1);
        if (!under) return std::nullopt;
        if (range && under->first < range->second) return fault(name + ": kids out of order");
        range = range ? std::pair{range->first, under->second} : *under;
      }
    } else if (const auto* names = node->find("/Names")) {
      for (std::size_t i = 0; i + 1 < names->items.size(); i += 2) {
        const std::string key = json_string_bytes(names->items[i].text);
        if (range && key < range->second) return fault(name + ": keys out of order");
        range = range ? std::pair{range->first, key} : std::pair{key, key};
        entries.emplace_back(key, static_cast<int>(names->items[i + 1].items.at(3).as_f64().value_or(-1)));
      }
    }
    if (!range) return fault(name + ": empty");
    const auto* limits = node->find("/Limits");
    if (limits == nullptr && !root) return fault(name + ": no Limits");
    if (limits != nullptr && (limits->items.size() != 2 || json_string_bytes(limits->items[0].text) != range->first ||
                              json_string_bytes(limits->items[1].text) != range->second)) {
      return fault(name + ": Limits not those of its keys");
    }
    return range;
  }

  // The place a lookup of `key` finds, descending by the Limits.
  std::optional<int> look_up(const ipc::JsonValue& held, const std::string& key) const {
    const ipc::JsonValue* node = resolve(held);
    if (node == nullptr) return std::nullopt;
    if (const auto* kids = node->find("/Kids")) {
      for (const auto& kid : kids->items) {
        const ipc::JsonValue* under = resolve(kid);
        const auto* limits = under == nullptr ? nullptr : under->find("/Limits");
        if (limits == nullptr || limits->items.size() != 2) continue;
        if (json_string_bytes(limits->items[0].text) <= key && key <= json_string_bytes(limits->items[1].text)) {
          return look_up(kid, key);
        }
      }
      return std::nullopt;
    }
    const auto* names = node->find("/Names");
    for (std::size_t i = 0; names != nullptr && i + 1 < names->items.size(); i += 2) {
      if (json_string_bytes(names->items[i].text) == key) {
        return static_cast<int>(names->items[i + 1].items.at(3).as_f64().value_or(-1));
      }
    }
    return std::nullopt;
  }

 private:
  std::nullopt_t fault(const std::string& what) {
    faults.push_back(what);
    return std::nullopt;
  }

  const std::map<std::string, ipc::JsonValue>& objects_;
};

// The objects an object stream of the file holds, as qpdf lists them.
std::vector<std::string> packed_in(const std::string& path, int stream) {
  std::vector<std::string> out;
  std::istringstream lines(command_output("qpdf --show-xref '" + path + "'"));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("; stream = " + std::to_string(stream) + ",") != std::string::npos) out.push_back(line);
  }
  return out;
}

// A redaction masks keys of a name tree: each masked entry moves to the
// leaf where its masked key sorts, the Limits that change are set, and the
// nodes nothing changes are copied as they lay; a tree not as lookups
// expect it is gathered into one leaf. Either way every entry stays once,
// in order, and the links that name a masked key find it.
TEST_F(RedactSaveTest, MaskedKeysOfANameTreeSortWhereTheyBelong) {
  const std::vector<TreeFile> files = {
      {.name = "three levels, the root with Limits"},
      {.name = "three levels, the root without Limits", .root_limits = false},
      {.name = "the root a leaf", .shape = TreeShape::root_leaf, .root_limits = false},
      {.name = "leaves held directly in the root", .shape = TreeShape::direct_kids},
      {.name = "a node's Limits wrong", .wrong_limits = true},
      {.name = "keys out of order", .keys_out_of_order = true},
  };
  for (const TreeFile& file : files) {
    SCOPED_TRACE(file.name);
    const BuiltTree tree = dests_tree(file);
    std::vector<std::string> objects = hideout_objects({.name = file.name,
                                                        .catalog = "/Names << /Dests 8 0 R >>",
                                                        .second_page = "/Annots [" + tree.annots + "]",
                                                        .objects = tree.objects});
    // The nodes a save that moves keys leaves in one object stream, the
    // others on their own.
    std::string header, packed;
    for (const int n : tree.unchanged) {
      header += std::to_string(n) + " " + std::to_string(packed.size()) + " ";
      packed += objects[static_cast<std::size_t>(n) - 1] + "\n";
    }
    const std::string source = dir_ + "/tree.pdf";
    write_file(source, isolated_pdf(objects, {header + packed, tree.unchanged, header.size(), ""}));
    ASSERT_EQ(save(source, kZoneOverTheWord), "\"Done\"");

    command_output("qpdf --qdf --object-streams=disable '" + out_ + "' '" + out_ + ".qdf'");
    EXPECT_EQ(lower(read_file(out_ + ".qdf")).find("zanzibar"), std::string::npos);
    EXPECT_NE(command_output("qpdf --check '" + out_ + "'").find("No syntax or stream encoding errors"),
              std::string::npos);

    const auto saved = objects_of(out_);
    ASSERT_TRUE(saved.contains("1 0 R"));
    const auto* names = saved.at("1 0 R").find("/Names");
    const auto* root = names == nullptr ? nullptr : names->find("/Dests");
    ASSERT_NE(root, nullptr);
    TreeWalk walk(saved);
    walk.walk(*root);
    EXPECT_TRUE(walk.faults.empty()) << walk.faults.front();
    std::vector<std::pair<std::string, int>> expected;
    for (const auto& key : tree.keys) expected.emplace_back(key.saved, key.place);
    std::sort(expected.begin(), expected.end());
    auto entries = walk.entries;
    std::set<std::string> masked;
    for (auto& [key, place] : entries) {
      if (untagged(key) != key) masked.insert(key);
      key = untagged(key);
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, expected);
    // Every masked key is one of its own.
    EXPECT_EQ(masked.size(),
              static_cast<std::size_t>(std::count_if(tree.keys.begin(), tree.keys.end(),
                                                     [](const TreeKey& k) { return k.saved != k.bytes; })));

    // The links name what the keys were masked to, and find their places.
    const auto* annots = saved.at("4 0 R").find("/Annots");
    ASSERT_NE(annots, nullptr);
    ASSERT_EQ(annots->items.size(), 4u);
    for (const auto& link : annots->items) {
      ASSERT_NE(walk.resolve(link), nullptr);
      const auto* dest = walk.resolve(link)->find("/Dest");
      ASSERT_NE(dest, nullptr);
      const std::string key = json_string_bytes(dest->text);
      const auto original =
          std::find_if(tree.keys.begin(), tree.keys.end(), [&](const TreeKey& k) { return k.saved == untagged(key); });
      ASSERT_NE(original, tree.keys.end()) << dest->text;
      EXPECT_EQ(walk.look_up(*root, key), original->place) << dest->text;
    }

    // Where the keys move, the nodes nothing changed lie in their object
    // stream as they did.
    const bool moves = file.shape != TreeShape::direct_kids && !file.wrong_limits && !file.keys_out_of_order;
    if (moves && file.shape == TreeShape::three_levels) {
      const int untouched = static_cast<int>(objects.size()) + 1;
      const auto kept = packed_in(source, untouched);
      EXPECT_EQ(kept.size(), tree.unchanged.size());
      EXPECT_EQ(packed_in(out_, untouched), kept);
    }
  }
}

}  // namespace
}  // namespace kavro::test
