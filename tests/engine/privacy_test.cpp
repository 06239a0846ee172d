// Privacy through the real engine: earlier revisions of an incrementally
// updated file found and cut at the right byte, the report on a document
// that reveals a little of everything (checked against pdfinfo, pdfdetach
// and, where installed, exiftool), hidden and covered text by kind, and the
// cleaning that removes what the report found.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <tuple>

#include "crafted_files.h"
#include "engine_harness.h"
#include "ipc/json_reader.h"
#include "ipc/resp.h"
#include "jpeg_probe.h"
#include "pdf_builder.h"
#include "tool_output.h"

namespace kavro::test {
namespace {

std::string prev_request(std::uint64_t end, const std::string& dest) {
  return "{\"PrevVersion\":{\"end\":" + std::to_string(end) + ",\"dest\":" + json_quote(dest) + "}}";
}
std::string sanitize_request(const std::vector<std::string>& what, const std::string& out) {
  std::string words;
  for (const auto& w : what) words += (words.empty() ? "" : ",") + json_quote(w);
  return "{\"Sanitize\":{\"what\":[" + words + "],\"out\":" + json_quote(out) + "}}";
}

ipc::Report report_of(EngineProcess& engine, const std::string& path, const std::string& password = "") {
  EXPECT_NE(engine.request(open_request(path, password)).find("Opened"), std::string::npos);
  const std::string reply = engine.request("\"Privacy\"");
  ipc::JsonReader reader(reply, ipc::kReplyMaxDepth);
  ipc::Resp resp;
  EXPECT_TRUE(ipc::deserialize_resp(reader, resp)) << reply;
  auto* privacy = std::get_if<ipc::resp::Privacy>(&resp);
  EXPECT_NE(privacy, nullptr) << reply;
  return privacy ? privacy->report : ipc::Report{};
}

std::string stream_object(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// ---- Earlier revisions.

// Appends an incremental update that gives the document a new Info
// dictionary: one new object, its cross-reference section and a trailer
// pointing back at the previous one.
std::string append_update(const std::string& file, const std::string& title) {
  std::smatch m;
  static const std::regex startxref(R"(startxref\s+(\d+)\s+%%EOF\s*$)");
  static const std::regex root(R"(/Root\s+(\d+)\s+0\s+R)");
  static const std::regex size(R"(/Size\s+(\d+))");
  std::string tail = file.substr(file.rfind("trailer"));
  EXPECT_TRUE(std::regex_search(file, m, startxref));
  const std::string prev = m[1];
  std::smatch r, s;
  EXPECT_TRUE(std::regex_search(tail, r, root));
  EXPECT_TRUE(std::regex_search(tail, s, size));
  const int number = std::stoi(s[1]);
  std::string out = file;
  const std::size_t at = out.size();
  out += std::to_string(number) + " 0 obj\n<< /Title (" + title + ") >>\nendobj\n";
  const std::size_t xref = out.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
  out += "xref\n" + std::to_string(number) + " 1\n" + entry;
  out += "trailer\n<< /Size " + std::to_string(number + 1) + " /Root " + std::string(r[1]) + " 0 R /Info " +
         std::to_string(number) + " 0 R /Prev " + prev + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

TEST(EnginePrivacy, EarlierRevisionsAreFoundAndCutAtTheirEnd) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/plain.pdf", simple_pdf({PageSpec{300, 200, 0, text_at(20, 100, 14, "First"), ""}}));
  // The base revision is written by qpdf, so its layout is not ours.
  ASSERT_EQ(std::system(("qpdf '" + dir + "/plain.pdf' '" + dir + "/base.pdf'").c_str()), 0);
  const std::string base = read_file(dir + "/base.pdf");
  const std::string once = append_update(base, "Second");
  const std::string twice = append_update(once, "Third");
  const std::string path = dir + "/updated.pdf";
  write_file(path, twice);
  ASSERT_TRUE(qpdf_check_clean(path));
  ASSERT_NE(tool_output("pdfinfo '" + path + "'").find("Third"), std::string::npos);

  EngineProcess engine;
  const std::string out_dir = engine.private_dir();
  const ipc::Report report = report_of(engine, path);
  ASSERT_EQ(report.revisions, (std::vector<std::uint64_t>{base.size(), once.size()}));

  // Each end gives exactly the earlier file, which the tools read as such.
  for (const std::string& earlier : {base, once}) {
    const std::string dest = out_dir + "/earlier.pdf";
    EXPECT_EQ(engine.request(prev_request(earlier.size(), dest)), R"("Done")");
    EXPECT_EQ(read_file(dest), earlier);
    EXPECT_TRUE(qpdf_check_clean(dest));
    EXPECT_EQ(tool_output("pdfinfo '" + dest + "'").find("Third"), std::string::npos);
  }
  // Any other length is refused and leaves nothing behind.
  for (const std::uint64_t end : {std::uint64_t{twice.size()}, std::uint64_t{base.size() - 1}, std::uint64_t{0}}) {
    EXPECT_EQ(engine.request(prev_request(end, out_dir + "/refused.pdf")), R"({"Err":"bad_range"})") << end;
  }
  EXPECT_EQ(engine.request(prev_request(base.size(), path)), R"({"Err":"same_file"})");
  EXPECT_EQ(dir_entries(out_dir), std::set<std::string>{"earlier.pdf"});
  // The open document was left as it was.
  EXPECT_NE(engine.request("{\"Text\":{\"index\":0}}").find("First"), std::string::npos);
}

// An earlier revision whose cross-references are two bytes off (a slip
// every reader repairs), then an update that replaced the page's text: the
// earlier text is still in the file, so the revision is listed and saved as
// it was. Crafted (its entries off), and LibreOffice 7.4's export of
// tests/fixtures/libreoffice-salary.fodt with two bytes put after its header
// (every offset after them off, its startxref too).
TEST(EnginePrivacy, AnEarlierRevisionThatReadersRepairIsListed) {
  const std::string dir = make_temp_dir();
  const std::string crafted = shifted_xref_entries(
      simple_pdf({PageSpec{300, 200, 0, text_at(20, 100, 12, "Salary of Jane Roe: 90000"), ""}}), 2);
  std::string exported = read_file(std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/libreoffice-salary.pdf");
  exported.insert(exported.find('\n') + 1, "\n\n");
  EngineProcess engine;
  for (const std::string& earlier : {crafted, exported}) {
    std::smatch contents;
    static const std::regex contents_ref(R"(/Contents\s*(\d+) 0 R)");
    ASSERT_TRUE(std::regex_search(earlier, contents, contents_ref));
    const std::string path = dir + "/updated.pdf";
    write_file(path, with_update(earlier, {{std::stoi(contents[1]), stream_object("", "0 0 1 rg 20 20 80 40 re f")}}));
    ASSERT_EQ(tool_output("pdftotext '" + path + "' - 2>/dev/null").find("90000"), std::string::npos);

    const ipc::Report report = report_of(engine, path);
    ASSERT_EQ(report.revisions, std::vector<std::uint64_t>{earlier.size()});
    const std::string dest = engine.private_dir() + "/earlier.pdf";
    EXPECT_EQ(engine.request(prev_request(earlier.size(), dest)), R"("Done")");
    EXPECT_EQ(read_file(dest), earlier);
    EXPECT_NE(tool_output("pdftotext '" + dest + "' - 2>/dev/null").find("Salary of Jane Roe: 90000"),
              std::string::npos);
  }
}

// ---- The report and cleaning.

// A JPEG of 8 x 8 gray pixels whose Exif names a camera and has a GPS entry.
std::string exif_jpeg() {
  auto u16 = [](unsigned v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; };
  auto u32 = [&](unsigned v) { return u16(v >> 16) + u16(v & 0xFFFF); };
  // Big-endian TIFF: a directory of Make, Model and GPSInfo, then the texts.
  std::string tiff = "MM" + u16(42) + u32(8) + u16(3);
  const unsigned texts = 8 + 2 + 3 * 12 + 4;
  tiff += u16(271) + u16(2) + u32(6) + u32(texts);             // Make "Kodak"
  tiff += u16(272) + u16(2) + u32(11) + u32(texts + 6);        // Model "EasyShot 9"
  tiff += u16(34853) + u16(4) + u32(1) + u32(texts + 6 + 11);  // GPSInfo (its directory)
  tiff += u32(0);
  tiff += std::string("Kodak\0", 6) + std::string("EasyShot 9\0", 11) + u16(0);
  const std::string exif = std::string("Exif\0\0", 6) + tiff;
  const std::string app1 = "\xFF\xE1" + u16(static_cast<unsigned>(exif.size() + 2)) + exif;
  const std::string comment = "\xFF\xFE" + u16(9) + "hello!!";
  // Baseline 8x8 gray image: quantisation table of ones, DC-only Huffman tables.
  std::string dqt = "\xFF\xDB" + u16(67) + std::string(1, '\0') + std::string(64, '\x01');
  std::string sof =
      "\xFF\xC0" + u16(11) + std::string("\x08", 1) + u16(8) + u16(8) + std::string("\x01\x01\x11\x00", 4);
  // DC table: one code of length 1 for category 0; AC table: one code of length 1 for EOB.
  std::string dht_dc = "\xFF\xC4" + u16(20) + std::string("\x00", 1) + std::string("\x01", 1) + std::string(15, '\0') +
                       std::string("\x00", 1);
  std::string dht_ac = "\xFF\xC4" + u16(20) + std::string("\x10", 1) + std::string("\x01", 1) + std::string(15, '\0') +
                       std::string("\x00", 1);
  std::string sos = "\xFF\xDA" + u16(8) + std::string("\x01\x01\x00\x00\x3F\x00", 6);
  // DC diff 0 (code "0"), EOB (code "0"), padded with ones.
  std::string scan = "\x3F";
  return "\xFF\xD8" + app1 + comment + dqt + sof + dht_dc + dht_ac + sos + scan + "\xFF\xD9";
}

const char kXmp[] =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF>"
    "<rdf:Description xmp:CreatorTool=\"Scribe 3\"><dc:creator><rdf:Seq><rdf:li>Alice Martin</rdf:li>"
    "<rdf:li>Bob &amp; Co</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>"
    "<?xpacket end='w'?>";

// One page that reveals something of every kind the report lists.
std::string leaky_document() {
  const std::string jpeg = exif_jpeg();
  const std::string content = "BT /F1 12 Tf 50 700 Td (Visible words) Tj ET q 100 0 0 100 50 500 cm /Im0 Do Q";
  return build_pdf(
      {
          "<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R /OpenAction 7 0 R /PieceInfo << /App << /Private 1 >> >>"
          " /Names << /JavaScript << /Names [(hello) 8 0 R] >> /EmbeddedFiles << /Names [(notes.txt) 9 0 R] >> >>"
          " /OCProperties << /OCGs [15 0 R] /D << /OFF [15 0 R] >> >> /AcroForm << /Fields [16 0 R] >> >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Thumb 11 0 R"
          " /Resources << /Font << /F1 5 0 R >> /XObject << /Im0 12 0 R >> >>"
          " /Annots [13 0 R 14 0 R 16 0 R 17 0 R"
          " << /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /URI /URI (JavaScript:alert\\(1\\)) >> >>] >>",
          stream_object("", content),
          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
          stream_object("/Type /Metadata /Subtype /XML", kXmp),
          "<< /S /JavaScript /JS (app.alert\\('open'\\)) /Next [<< /S /Launch /F (calc) >> << /S /GoTo /D [3 0 R /Fit] "
          ">>] >>",
          "<< /S /JavaScript /JS (var x = 1;) >>",
          "<< /Type /Filespec /F (notes.txt) /UF (notes.txt) /EF << /F 10 0 R >> >>",
          stream_object("/Type /EmbeddedFile /Params << /Size 11 >>", "secret text"),
          stream_object("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80"),
          stream_object("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8"
                        " /Filter /DCTDecode",
                        jpeg),
          "<< /Type /Annot /Subtype /Link /Rect [50 690 150 710]"
          " /A << /S /URI /URI (HTTPS://user:pw@Example.COM:8443/path?q=1) >> >>",
          "<< /Type /Annot /Subtype /Text /Rect [300 700 320 720] /T (Claire Dupont) /Contents (A note) >>",
          "<< /Type /OCG /Name (Draft layer) >>",
          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Jean Valjean) /Rect [50 600 200 620] /P 3 0 R >>",
          "<< /Type /Annot /Subtype /FileAttachment /Rect [400 700 420 720] /T (Dan) /FS 9 0 R >>",
      },
      "/Info << /Title (  Secret   plan ) /Author (Alice) /Subject (Zanzibar\\220s report) /Producer 42 >> "
      "/ID [<0102> <0102>]");
}

TEST(EnginePrivacy, ReportListsWhatTheToolsFind) {
  const std::string dir = make_temp_dir();
  const std::string path = dir + "/leaky.pdf";
  write_file(path, leaky_document());
  // What the independent tools see in the fixture.
  const std::string info = tool_output("pdfinfo '" + path + "'");
  ASSERT_NE(info.find("Secret   plan"), std::string::npos) << info;
  ASSERT_NE(info.find("Zanzibar’s report"), std::string::npos) << info;  // PDFDocEncoding
  ASSERT_NE(tool_output("pdfinfo -meta '" + path + "'").find("Alice Martin"), std::string::npos);
  ASSERT_NE(tool_output("pdfdetach -list '" + path + "'").find("notes.txt"), std::string::npos);
  if (std::system("command -v exiftool > /dev/null 2>&1") == 0) {
    ASSERT_EQ(std::system(("pdfimages -j '" + path + "' '" + dir + "/img'").c_str()), 0);
    const std::string exif = tool_output("exiftool -Model -GPSVersionID '" + dir + "/img-000.jpg'");
    EXPECT_NE(exif.find("EasyShot 9"), std::string::npos) << exif;
  }

  EngineProcess engine;
  const ipc::Report report = report_of(engine, path);
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(report.info, (Pairs{{"Author", "Alice"}, {"Subject", "Zanzibar’s report"}, {"Title", "Secret plan"}}));
  EXPECT_EQ(report.xmp, (Pairs{{"creatorTool", "Scribe 3"}, {"creator", "Alice Martin"}, {"creator", "Bob & Co"}}));
  EXPECT_TRUE(report.doc_id);
  EXPECT_EQ(report.layers_off, std::vector<std::string>{"Draft layer"});
  EXPECT_EQ(report.attachments, (std::vector<std::pair<std::string, std::uint64_t>>{{"notes.txt", 11}}));
  EXPECT_EQ(report.actions, (std::vector<std::string>{"documentJavaScript", "javaScript", "launch", "openAction"}));
  EXPECT_EQ(report.links, std::vector<std::string>{"example.com:8443"});
  EXPECT_EQ(report.authors, (std::vector<std::string>{"Claire Dupont", "Dan"}));
  EXPECT_EQ(report.images_exif, 1u);
  EXPECT_EQ(report.images_gps, 1u);
  EXPECT_EQ(report.cameras, std::vector<std::string>{"EasyShot 9"});
  EXPECT_EQ(report.thumbnails, 1u);
  EXPECT_TRUE(report.app_data);
  EXPECT_EQ(report.form_values, 1u);
  EXPECT_FALSE(report.partial);
  // Reading changed nothing: the document is still open.
  EXPECT_NE(engine.request("{\"Text\":{\"index\":0}}").find("Visible"), std::string::npos);
}

TEST(EnginePrivacy, CleaningRemovesWhatTheReportFound) {
  const std::string dir = make_temp_dir();
  const std::string path = dir + "/leaky.pdf";
  write_file(path, leaky_document());
  EngineProcess engine;
  const std::string out = engine.private_dir() + "/clean.pdf";
  ASSERT_NE(engine.request(open_request(path)).find("Opened"), std::string::npos);
  EXPECT_EQ(
      engine.request(sanitize_request(
          {"metadata", "appdata", "layers", "actions", "authors", "attachments", "thumbs", "exif", "unknown"}, out)),
      R"("Done")");
  // Cleaning closes the document it rewrote.
  EXPECT_EQ(engine.request("{\"Text\":{\"index\":0}}"), R"({"Err":"no_such_doc"})");
  ASSERT_TRUE(qpdf_check_clean(out));
  EXPECT_EQ(missing_resources(out), "");
  const std::string info = tool_output("pdfinfo '" + out + "'");
  EXPECT_EQ(info.find("Secret"), std::string::npos) << info;
  EXPECT_EQ(info.find("Alice"), std::string::npos) << info;
  EXPECT_EQ(tool_output("pdfinfo -meta '" + out + "'").find("Alice"), std::string::npos);
  EXPECT_NE(tool_output("pdfdetach -list '" + out + "'").find("0 embedded files"), std::string::npos);
  EXPECT_NE(tool_output("pdftotext '" + out + "' -").find("Visible words"), std::string::npos);
  // No script is left anywhere in the file, however it was reached.
  const std::string plain = tool_output("qpdf --qdf --object-streams=disable '" + out + "' -");
  for (const char* script : {"/JS", "/JavaScript", "alert", "Launch", "avaScript:"}) {
    EXPECT_EQ(plain.find(script), std::string::npos) << script;
  }
  // The safe chain link and the web link stay.
  EXPECT_NE(plain.find("Example.COM"), std::string::npos);
  if (std::system("command -v exiftool > /dev/null 2>&1") == 0) {
    ASSERT_EQ(std::system(("pdfimages -j '" + out + "' '" + dir + "/img'").c_str()), 0);
    EXPECT_EQ(tool_output("exiftool -Model '" + dir + "/img-000.jpg'").find("EasyShot"), std::string::npos);
  }

  const ipc::Report report = report_of(engine, out);
  EXPECT_TRUE(report.info.empty());
  EXPECT_TRUE(report.xmp.empty());
  // The writer always gives a file an identifier: a new one, made from the
  // cleaned content alone, takes the place of the old.
  EXPECT_EQ(plain.find("0102"), std::string::npos);
  EXPECT_TRUE(report.layers_off.empty());
  EXPECT_TRUE(report.attachments.empty());
  EXPECT_TRUE(report.actions.empty()) << ::testing::PrintToString(report.actions);
  EXPECT_EQ(report.links, std::vector<std::string>{"example.com:8443"});
  EXPECT_TRUE(report.authors.empty());
  EXPECT_EQ(report.images_exif, 0u);
  EXPECT_EQ(report.thumbnails, 0u);
  EXPECT_FALSE(report.app_data);
  // The form keeps its value: cleaning is not redaction.
  EXPECT_EQ(report.form_values, 1u);
}

// Files attached elsewhere than in the document's list of attachments are
// reported, and cleaning them leaves neither the files nor a trace in the
// report.
TEST(EnginePrivacy, CleaningAttachmentsTakesFilesAttachedAnywhere) {
  struct Row {
    const char* name;
    std::string page;                  // added to the page
    std::vector<std::string> objects;  // numbered from 7
  };
  const std::string attached =
      "<< /Type /Filespec /F (data.csv) /UF (data.csv) /AFRelationship /Data /EF << /F 6 0 R >> >>";
  const std::vector<Row> rows = {
      {"associated with the page", "/AF [7 0 R]", {attached}},
      {"associated with the page, held there", "/AF [" + attached + "]", {}},
      {"a rich-media annotation's assets",
       "/Annots [7 0 R]",
       {"<< /Type /Annot /Subtype /RichMedia /Rect [50 500 150 600] /RichMediaContent << /Assets << /Names "
        "[(data.csv) " +
        attached + "] >> >> >>"}},
  };
  const std::string dir = make_temp_dir();
  EngineProcess engine;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> >> " +
            row.page + " >>",
        stream_object("", "BT /F1 12 Tf 50 700 Td (Visible words) Tj ET"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream_object("/Type /EmbeddedFile", "the attached figures"),
    };
    objects.insert(objects.end(), row.objects.begin(), row.objects.end());
    const std::string path = dir + "/attached.pdf";
    write_file(path, build_pdf(objects));
    using Attachments = std::vector<std::pair<std::string, std::uint64_t>>;
    EXPECT_EQ(report_of(engine, path).attachments, (Attachments{{"data.csv", 20}}));
    const std::string out = engine.private_dir() + "/clean.pdf";
    ASSERT_EQ(engine.request(sanitize_request({"attachments"}, out)), R"("Done")");
    ASSERT_TRUE(qpdf_check_clean(out));
    const std::string plain = tool_output("qpdf --qdf --object-streams=disable '" + out + "' -");
    EXPECT_EQ(plain.find("attached figures"), std::string::npos);
    EXPECT_FALSE(std::regex_search(plain, std::regex(R"(/AF\s)")));
    EXPECT_NE(tool_output("pdftotext '" + out + "' -").find("Visible words"), std::string::npos);
    EXPECT_TRUE(report_of(engine, out).attachments.empty());
  }
}

// The object bodies of a written file, each with its number ("12 0 obj").
std::vector<std::string> object_bodies(const std::string& path) {
  const std::string plain = tool_output("qpdf --qdf --object-streams=disable '" + path + "' -");
  std::vector<std::string> bodies;
  for (std::size_t at = 0, end; (end = plain.find("endobj", at)) != std::string::npos; at = end + 6) {
    bodies.push_back(plain.substr(at, end - at));
  }
  return bodies;
}

TEST(EnginePrivacy, CleaningKeepsOnlyPlainActionsOnAnnotationsAndRemovesOthersWhole) {
  struct Row {
    const char* what;
    const char* subtype;
    const char* action;  // the annotation's A
    bool kept;
  };
  const Row rows[] = {
      {"web link", "Link", "<< /S /URI /URI (https://example.org/a) >>", true},
      {"mail link", "Link", "<< /S /URI /URI ( mailto:someone@example.org) >>", true},
      {"page link", "Link", "<< /S /GoTo /D [3 0 R /Fit] >>", true},
      {"page link, then a web link", "Link",
       "<< /S /GoTo /D [3 0 R /Fit] /Next << /S /URI /URI (http://example.org/b) >> >>", true},
      {"indirect web link", "Link", "5 0 R", true},
      {"script address", "Link", "<< /S /URI /URI (javascript:alert\\(1\\)) >>", false},
      {"script address after blanks", "Link", "<< /S /URI /URI ( \tJavaScript:alert\\(2\\)) >>", false},
      {"script without a type", "Link", "<< /JS (app.alert\\(3\\)) >>", false},
      {"script action", "Link", "<< /S /JavaScript /JS (app.alert\\(4\\)) >>", false},
      {"web link that also carries a script", "Link", "<< /S /URI /URI (https://example.org/c) /JS (x) >>", false},
      // A plain action keeps working without what was chained to it.
      {"page link, then a form submission", "Link", "<< /S /GoTo /D [3 0 R /Fit] /Next [6 0 R] >>", true},
      {"web link, then a script", "Link",
       "<< /S /URI /URI (https://chained.example.org) /Next << /S /JavaScript /JS (app.alert\\(7\\)) >> >>", true},
      {"page link, then a web link, then a script", "Link",
       "<< /S /GoTo /D [3 0 R /Fit] /Next << /S /URI /URI (https://example.org/e) /Next 7 0 R >> >>", true},
      {"indirect script", "Link", "7 0 R", false},
      {"program", "Link", "<< /S /Launch /F (calc) >>", false},
      {"named action", "Link", "<< /S /Named /N /NextPage >>", false},
      {"file address", "Link", "<< /S /URI /URI (file:///etc/passwd) >>", false},
      {"address missing", "Link", "<< /S /URI >>", false},
      {"button that resets the form", "Widget", "<< /S /ResetForm >>", false},
  };
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /OpenAction [3 0 R /Fit] /Outlines 8 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "",  // the page, once the annotations are numbered
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /S /URI /URI (https://indirect.example.org) >>",
      "<< /S /SubmitForm /F (https://collect.example) >>",
      "<< /S /JavaScript /JS (app.alert\\(5\\)) >>",
      "<< /Type /Outlines /First 9 0 R /Last 10 0 R /Count 2 >>",
      // Outline items are not annotations: only their risky actions go, whole.
      "<< /Title (outline-script) /Parent 8 0 R /Next 10 0 R /A << /JS (app.alert\\(6\\)) >> >>",
      "<< /Title (outline-page) /Parent 8 0 R /Prev 9 0 R /A << /S /GoTo /D [3 0 R /Fit] >> >>",
  };
  std::string annots;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    annots += std::to_string(objects.size() + 1) + " 0 R ";
    objects.push_back(std::string("<< /Type /Annot /Subtype /") + rows[i].subtype + " /Rect [10 " +
                      std::to_string(10 + 20 * i) + " 100 " + std::to_string(25 + 20 * i) + "] /NM (row" +
                      std::to_string(i) + ") /A " + rows[i].action + " >>");
  }
  objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [" + annots + "] >>";
  const std::string dir = make_temp_dir();
  const std::string path = dir + "/actions.pdf";
  write_file(path, build_pdf(objects));
  ASSERT_TRUE(qpdf_check_clean(path));

  EngineProcess engine;
  const std::string out = engine.private_dir() + "/clean.pdf";
  ASSERT_NE(engine.request(open_request(path)).find("Opened"), std::string::npos);
  ASSERT_EQ(engine.request(sanitize_request({"actions"}, out)), R"("Done")");
  ASSERT_TRUE(qpdf_check_clean(out));
  const auto bodies = object_bodies(out);
  const auto body_with = [&](const std::string& mark) {
    const auto found = std::find_if(bodies.begin(), bodies.end(),
                                    [&](const std::string& b) { return b.find(mark) != std::string::npos; });
    return found == bodies.end() ? std::string() : *found;
  };
  static const std::regex action_entry(R"(/A\s)");
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].what);
    const std::string body = body_with("/NM (row" + std::to_string(i) + ")");
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(std::regex_search(body, action_entry), rows[i].kept) << body;
  }
  EXPECT_FALSE(std::regex_search(body_with("outline-script"), action_entry));
  EXPECT_TRUE(std::regex_search(body_with("outline-page"), action_entry));
  // What goes, goes whole: no action is left without what it did.
  const std::string plain = tool_output("qpdf --qdf --object-streams=disable '" + out + "' -");
  for (const char* gone :
       {"/JS", "alert", "avaScript", "/Launch", "/SubmitForm", "/ResetForm", "/Named", "file:", "example.org/c"}) {
    EXPECT_EQ(plain.find(gone), std::string::npos) << gone;
  }
  EXPECT_EQ(plain.find("<<\n  >>"), std::string::npos) << "an emptied action is left";
  EXPECT_NE(plain.find("/OpenAction"), std::string::npos);
  // The kept links are still links to where they went.
  const ipc::Report report = report_of(engine, out);
  EXPECT_EQ(report.links, (std::vector<std::string>{"chained.example.org", "example.org", "indirect.example.org"}));
  EXPECT_TRUE(report.actions.empty()) << ::testing::PrintToString(report.actions);
}

TEST(EnginePrivacy, CleaningLeavesNothingToCleanOnceSaved) {
  const std::string dir = make_temp_dir();
  const std::string path = dir + "/leaky.pdf";
  write_file(path, leaky_document());
  EngineProcess engine;
  const std::string cleaned = engine.private_dir() + "/clean.pdf";
  ASSERT_NE(engine.request(open_request(path)).find("Opened"), std::string::npos);
  ASSERT_EQ(engine.request(sanitize_request(
                {"metadata", "appdata", "layers", "actions", "authors", "attachments", "thumbs", "exif"}, cleaned)),
            R"("Done")");
  // Saving without further changes puts the cleaned file in place as it is.
  const std::string saved = dir + "/saved.pdf";
  write_file(saved, read_file(cleaned));
  const auto nothing_to_clean = [](const ipc::Report& report) {
    return report.info.empty() && report.xmp.empty() && !report.doc_id && report.actions.empty() &&
           report.attachments.empty() && report.authors.empty() && report.images_exif == 0 && report.thumbnails == 0 &&
           !report.app_data && report.layers_off.empty();
  };
  const ipc::Report report = report_of(engine, saved);
  EXPECT_TRUE(nothing_to_clean(report)) << "doc_id " << report.doc_id;
  // The file still has an identifier, as the writer gives every file; what
  // it holds comes from the content alone, so cleaning again gives the same.
  const std::string trailer_id = R"(/ID \[<([0-9a-f]{32})><\1>\])";
  EXPECT_TRUE(std::regex_search(read_file(saved), std::regex(trailer_id)));
  const std::string again = engine.private_dir() + "/again.pdf";
  ASSERT_NE(engine.request(open_request(saved)).find("Opened"), std::string::npos);
  ASSERT_EQ(engine.request(sanitize_request({"metadata"}, again)), R"("Done")");
  EXPECT_EQ(read_file(again), read_file(saved));
  EXPECT_TRUE(nothing_to_clean(report_of(engine, again)));

  // Once the file changes, its identifier no longer comes from its content:
  // it links the changed file to the cleaned one, and is reported again.
  std::string changed = read_file(saved);
  const std::size_t comment = changed.find("\n%") + 2;  // the binary comment under the header
  ASSERT_GT(comment, 2u);
  changed[comment] = changed[comment] == 'x' ? 'y' : 'x';
  write_file(saved, changed);
  ASSERT_TRUE(qpdf_check_clean(saved));
  EXPECT_TRUE(report_of(engine, saved).doc_id);
  // So is one carried over from elsewhere, even where both halves agree.
  EXPECT_TRUE(report_of(engine, path).doc_id);

  // Cleaning something else carries the identifier a file has over, and
  // gives one made from the content to a file that had none.
  const std::string plain = dir + "/plain.pdf";
  write_file(plain, simple_pdf({PageSpec{300, 300, 0, text_at(20, 150, 12, "Plain"), ""}}));
  for (const auto& [source, reported] : {std::pair{path, true}, std::pair{plain, false}}) {
    SCOPED_TRACE(source);
    ASSERT_NE(engine.request(open_request(source)).find("Opened"), std::string::npos);
    ASSERT_EQ(engine.request(sanitize_request({"actions"}, cleaned)), R"("Done")");
    EXPECT_EQ(report_of(engine, cleaned).doc_id, reported);
  }
}

// ---- Hidden and covered text.

// One Letter page drawn by `content`, with Helvetica as /F1 and a grey pixel
// as the picture /Im0; `extra` goes into the page dictionary.
std::string page_with_picture(const std::string& content, const std::string& extra = "") {
  return build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
                    " /Resources << /Font << /F1 5 0 R >> /XObject << /Im0 6 0 R >> >> " +
                        extra + " >>",
                    stream_object("", content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                    stream_object("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray"
                                  " /BitsPerComponent 8",
                                  std::string(1, '\x40'))});
}

TEST(EnginePrivacy, HiddenAndCoveredTextIsReportedByKind) {
  const std::string dir = make_temp_dir();
  const std::string path = dir + "/hidden.pdf";
  const std::string content =
      "BT /F1 12 Tf 50 750 Td (Plain words) Tj ET"
      " 1 1 1 rg BT /F1 12 Tf 50 700 Td (White words) Tj ET 0 0 0 rg"
      " BT /F1 12 Tf -400 650 Td (Outside words) Tj ET"
      " BT 3 Tr /F1 12 Tf 50 600 Td (Ghost words) Tj 0 Tr ET"
      " BT /F1 0.5 Tf 50 550 Td (Small words) Tj ET"
      " BT /F1 12 Tf 50 500 Td (Under picture) Tj ET q 200 0 0 40 40 490 cm /Im0 Do Q"
      " q 0 0 0 rg 40 440 200 30 re f Q 1 1 1 rg BT /F1 12 Tf 50 450 Td (Drawn before) Tj ET 0 0 0 rg"
      " BT /F1 12 Tf 300 400 Td (Under redaction) Tj ET"
      // Clipped away wholly, by a rectangle and by a triangle beside it; only
      // partly, which shows the rest.
      " q 72 600 1 1 re W n BT /F1 12 Tf 300 350 Td (Clipped words) Tj ET Q"
      " q 300 250 m 400 250 l 300 290 l h W n BT /F1 12 Tf 360 280 Td (Beside the triangle) Tj ET Q"
      " q 0 0 330 792 re W n BT /F1 12 Tf 300 200 Td (Half shown) Tj ET Q"
      // A cell's overflow clipped at its border, as a spreadsheet prints it.
      " q 50 140 100 20 re W n BT /F1 12 Tf 52 145 Td (Confidential remark about Oberholzer) Tj ET Q";
  write_file(path, page_with_picture(content, "/Annots [<< /Type /Annot /Subtype /Redact /Rect [290 390 420 420] >>]"));
  EngineProcess engine;
  const ipc::Report report = report_of(engine, path);
  std::map<std::string, std::string> kinds;
  for (const auto& hit : report.hidden) kinds[hit.text] = hit.kind;
  for (const auto& hit : report.covered) kinds[hit.text] = hit.kind;
  EXPECT_EQ(kinds, (std::map<std::string, std::string>{{"White words", "sameColor"},
                                                       {"Outside words", "offPage"},
                                                       {"Ghost words", "invisible"},
                                                       {"Small words", "tiny"},
                                                       {"Under picture", "covered"},
                                                       {"Under redaction", "covered"},
                                                       {"Clipped words", "clipped"},
                                                       {"Beside the triangle", "clipped"},
                                                       // What the clip leaves out of a text it shows in part.
                                                       {"hown", "clipped"},
                                                       {"k about Oberholzer", "clipped"}}));
  for (const auto& hit : report.hidden) {
    if (hit.text == "k about Oberholzer") {
      EXPECT_GE(hit.rect[0], 148) << "the part left out";
    }
  }
  // Rectangles are on the displayed page, from its top-left corner.
  for (const auto& hit : report.covered) {
    if (hit.text != "Under picture") continue;
    EXPECT_NEAR(hit.rect[0], 50, 1.5);
    EXPECT_GE(hit.rect[1], 792 - 530);
    EXPECT_LE(hit.rect[1] + hit.rect[3], 792 - 490);
    EXPECT_GT(hit.rect[3], 5);
  }
  EXPECT_EQ(report.scanned_pages, 0u);
}

TEST(EnginePrivacy, OnlyWhatACoverPaintsHidesText) {
  const std::string path = make_temp_dir() + "/clipped.pdf";
  // A picture whose box reaches over the caption above it but is clipped
  // (under a scaled space) to end below it; a black band clipped to its right
  // end; a slanting bar whose box, not its shape, takes in the mark beside it;
  // a frame filled even-odd around a word in its hole. The words under the
  // picture's clipped part and under the bar itself are covered all the same.
  const std::string content =
      "BT /F1 12 Tf 60 700 Td (Caption above) Tj ET"
      " BT /F1 12 Tf 60 300 Td (Under the picture) Tj ET"
      " BT /F1 12 Tf 60 40 Td (Beside the band) Tj ET"
      " BT /F1 10 Tf 450 610 Td (mark) Tj ET"
      " BT /F1 10 Tf 398 660 Td (ok) Tj ET"
      " q 2 0 0 2 0 0 cm 20 50 200 240 re W n 0.5 0 0 0.5 0 0 cm q 400 0 0 660 40 50 cm /Im0 Do Q Q"
      " q 300 0 200 80 re W n 0 0 0 rg 40 20 400 40 re f Q"
      " 0 0 0 rg 330 600 m 380 600 l 480 720 l 430 720 l h f"
      " BT /F1 10 Tf 480 170 Td (Framed) Tj ET 440 100 150 150 re 460 120 110 110 re f*";
  write_file(path, page_with_picture(content));
  EngineProcess engine;
  const ipc::Report report = report_of(engine, path);
  std::vector<std::string> covered;
  for (const auto& hit : report.covered) covered.push_back(hit.text);
  ASSERT_EQ(covered, (std::vector<std::string>{"Under the picture", "ok"}));
  // The hit lies within the clip: from y 100 to 580 up the page.
  EXPECT_GE(report.covered[0].rect[1], 792 - 580);
  EXPECT_LE(report.covered[0].rect[1] + report.covered[0].rect[3], 792 - 100);
}

TEST(EnginePrivacy, HitsOnATurnedPageAreOnTheDisplayedPage) {
  const std::string path = make_temp_dir() + "/turned.pdf";
  write_file(path, simple_pdf({PageSpec{612, 792, 90, "1 1 1 rg BT /F1 12 Tf 50 700 Td (Pale words) Tj ET", ""}}));
  EngineProcess engine;
  const ipc::Report report = report_of(engine, path);
  ASSERT_EQ(report.hidden.size(), 1u);
  const ipc::Hit& hit = report.hidden[0];
  EXPECT_EQ(hit.kind, "sameColor");
  // Turned a quarter, x runs up the page from its bottom edge and y from its left edge.
  EXPECT_NEAR(hit.rect[0], 697, 4);
  EXPECT_NEAR(hit.rect[1], 50, 1.5);
  EXPECT_GT(hit.rect[2], 5);
  EXPECT_LT(hit.rect[2], 20);  // the line's height, now across
  EXPECT_GT(hit.rect[3], 50);  // its length, now down
}

// The words of a file as pdftotext reads them in content order, without
// white space: squeezed or zero-sized text comes apart into letters.
std::string extracted_letters(const std::string& path) {
  std::string letters = tool_output("pdftotext -raw '" + path + "' -");
  std::erase_if(letters, [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
  return letters;
}

std::string form_object(const std::string& entries, const std::string& content) {
  return stream_object(
      "/Type /XObject /Subtype /Form /BBox [-5000 -5000 5000 5000] /Resources << /Font << /F1 5 0 R "
      ">> /XObject << /Inner 13 0 R >> >> " +
          entries,
      content);
}

// Text drawn through forms (imposed and overlaid pages draw every page so),
// with what the form's matrix, box and graphics state make of it; text seen
// at no size, through no paint or through a soft mask that lets nothing
// through. Each form draws one line where its name says: objects 6 to 15 (13
// drawn by 12); 16 and 17 are the masks.
std::string hiding_page() {
  const std::string content =
      "BT /F1 12 Tf 50 750 Td (Plain words) Tj ET"
      " q 1 0 0 1 150 700 cm /White Do Q"
      " q 1 0 0 1 50 650 cm /Ghost Do Q"
      " q 0.04 0 0 0.04 50 600 cm /Small Do Q"
      " /Away Do /Boxed Do /Covered Do /Outer Do /Plain Do"
      " /Clear gs /Faded Do /Opaque gs"
      // Through no paint: no fill, or only a stroke, fully transparent; a
      // stroke still drawn shows the text.
      " /Clear gs BT /F1 12 Tf 300 750 Td (Faded words) Tj ET /Opaque gs"
      " q /NoStroke gs BT 1 Tr /F1 12 Tf 300 700 Td (Outline words) Tj ET Q"
      " q /Clear gs BT 2 Tr /F1 12 Tf 300 650 Td (Edged words) Tj ET Q"
      // Seen at no size, squeezed across, or small in both directions while
      // turned; normal text mirrored, narrowed or turned stays readable.
      // (The text state lasts past ET: each line sets its own in q ... Q.)
      " q BT /F1 0 Tf 300 600 Td (Zero words) Tj ET Q"
      " q BT 1 Tz /F1 12 Tf 300 550 Td (Squeezed words) Tj ET Q"
      " q BT 0 Tz /F1 12 Tf 300 500 Td (Flattened words) Tj ET Q"
      " q BT 0 0.5 -0.5 0 300 300 Tm /F1 1 Tf (Turned words) Tj ET Q"
      " q BT -1 0 0 1 500 450 Tm /F1 12 Tf (Mirrored words) Tj ET Q"
      " q BT 50 Tz /F1 12 Tf 300 400 Td (Narrow words) Tj ET Q"
      " q BT 0 12 -12 0 550 100 Tm /F1 1 Tf (Upright words) Tj ET Q"
      // Sheared flat, or drawn through a matrix that leaves no area, whose
      // columns are both long; a slant keeps text readable.
      " q BT 1 0 0.999 0.001 300 250 Tm /F1 12 Tf (Sheared words) Tj ET Q"
      " q BT 1 1 1 1 300 200 Tm /F1 12 Tf (Collapsed words) Tj ET Q"
      " q BT 1 0 0.3 1 300 150 Tm /F1 12 Tf (Slanted words) Tj ET Q"
      // Under a soft mask that is zero where it is drawn, and one that is not.
      " q /Masked gs BT /F1 12 Tf 300 100 Td (Masked words) Tj ET Q"
      " q /Unmasked gs BT /F1 12 Tf 300 50 Td (Unmasked words) Tj ET Q";
  return build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >>"
      " /XObject << /White 6 0 R /Ghost 7 0 R /Small 8 0 R /Away 9 0 R /Boxed 10 0 R /Covered 11 0 R"
      " /Outer 12 0 R /Plain 14 0 R /Faded 15 0 R >>"
      " /ExtGState << /Clear << /ca 0 >> /Opaque << /ca 1 >> /NoStroke << /CA 0 >>"
      " /Masked << /SMask << /S /Luminosity /G 16 0 R >> >> /Unmasked << /SMask << /S /Luminosity /G 17 0 R >> >> >> "
      ">> >>",
      stream_object("", content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      form_object("", "1 1 1 rg BT /F1 12 Tf 0 0 Td (White in form) Tj ET"),
      form_object("", "BT 3 Tr /F1 12 Tf 0 0 Td (Ghost in form) Tj ET"),
      form_object("", "BT /F1 12 Tf 0 0 Td (Small in form) Tj ET"),
      form_object("/Matrix [1 0 0 1 -2000 0]", "BT /F1 12 Tf 50 550 Td (Away in form) Tj ET"),
      // Drawn outside the form's own box.
      stream_object("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /F1 5 0 R >> >>",
                    "BT /F1 12 Tf 50 500 Td (Outside its box) Tj ET"),
      form_object("", "BT /F1 12 Tf 50 450 Td (Under a form bar) Tj ET 0 g 40 440 200 30 re f"),
      form_object("/Matrix [1 0 0 1 0 -50]", "1 1 1 rg /Inner Do"),
      form_object("", "BT /F1 12 Tf 50 450 Td (White two deep) Tj ET"),
      form_object("", "BT /F1 12 Tf 50 350 Td (Plain in form) Tj ET"),
      form_object("", "BT /F1 12 Tf 50 300 Td (Faded form) Tj ET"),
      stream_object("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency /CS /DeviceGray >>",
                    "0 g 0 0 612 792 re f"),
      stream_object("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency /CS /DeviceGray >>",
                    "1 g 0 0 612 792 re f"),
  });
}

TEST(EnginePrivacy, HiddenTextDrawnThroughFormsAndUnseenTextAreReported) {
  using Kinds = std::map<std::string, std::string>;
  struct Row {
    const char* name;
    std::string pdf;
    Kinds kinds;
  };
  const Row rows[] = {
      {"crafted",
       hiding_page(),
       {{"White in form", "sameColor"},
        {"Ghost in form", "invisible"},
        {"Small in form", "tiny"},
        {"Away in form", "offPage"},
        {"Outside its box", "clipped"},
        {"Under a form bar", "covered"},
        {"White two deep", "sameColor"},
        {"Faded form", "invisible"},
        {"Faded words", "invisible"},
        {"Outline words", "invisible"},
        {"Zero words", "tiny"},
        {"Squeezed words", "tiny"},
        {"Flattened words", "tiny"},
        {"Turned words", "tiny"},
        {"Sheared words", "tiny"},
        {"Collapsed words", "tiny"},
        {"Masked words", "invisible"}}},
      // LibreOffice 7.4 places a PDF put into a Writer text as a form that
      // draws the page as a form of its own. Made with `soffice --headless
      // --convert-to pdf` from a flat text document holding one draw:image
      // of a 300 x 200 page drawn by "0 g BT /F1 24 Tf 40 160 Td (Shown
      // inner words) Tj ET 1 1 1 rg BT /F1 24 Tf 40 120 Td (White inner
      // words) Tj ET 0 g BT 3 Tr /F1 24 Tf 40 80 Td (Ghost inner words) Tj 0
      // Tr ET BT 1 Tz /F1 24 Tf 40 40 Td (Squeezed inner words) Tj ET" (/F1
      // Helvetica).
      {"placed by LibreOffice",
       read_file(std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/libreoffice-placed-pdf.pdf"),
       {{"White inner words", "sameColor"}, {"Ghost inner words", "invisible"}, {"Squeezed inner words", "tiny"}}},
      // Its own character scaling of 1 % (a text matrix a hundredth wide):
      // made the same way from "<text:p>Shown words <text:span>squeezed
      // secret</text:span></text:p>", the span's style
      // style:text-scale="1%".
      {"scaled by LibreOffice",
       read_file(std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/libreoffice-text-scaled.pdf"),
       {{"squeezed secret", "tiny"}}},
  };
  const std::string dir = make_temp_dir();
  EngineProcess engine;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir + "/hiding.pdf";
    write_file(path, row.pdf);
    const ipc::Report report = report_of(engine, path);
    Kinds kinds;
    for (const auto& hit : report.hidden) kinds[hit.text] = hit.kind;
    for (const auto& hit : report.covered) kinds[hit.text] = hit.kind;
    EXPECT_EQ(kinds, row.kinds);
    // Every one of them is there for a text extractor all the same.
    const std::string letters = extracted_letters(path);
    for (const auto& [text, kind] : row.kinds) {
      if (kind == "offPage") continue;  // outside the page pdftotext reads
      std::string expected = text;
      std::erase(expected, ' ');
      EXPECT_NE(letters.find(expected), std::string::npos) << text;
    }
  }
  // A hit in a form lies where the form's matrix puts it on the page.
  write_file(dir + "/hiding.pdf", rows[0].pdf);
  for (const auto& hit : report_of(engine, dir + "/hiding.pdf").hidden) {
    if (hit.text != "White in form") continue;
    EXPECT_NEAR(hit.rect[0], 150, 1.5);
    EXPECT_NEAR(hit.rect[1] + hit.rect[3], 792 - 700, 4);
  }
}

// A form that draws itself is read a few levels deep, not for ever.
TEST(EnginePrivacy, AFormThatDrawsItselfIsReadToALimit) {
  const std::string path = make_temp_dir() + "/loop.pdf";
  write_file(path, build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
                              " /Resources << /XObject << /Loop 6 0 R >> >> >>",
                              stream_object("", "/Loop Do"), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                              stream_object("/Type /XObject /Subtype /Form /BBox [0 0 612 792]"
                                            " /Resources << /Font << /F1 5 0 R >> /XObject << /Loop 6 0 R >> >>",
                                            "1 1 1 rg BT /F1 12 Tf 50 700 Td (White loop) Tj ET"
                                            " q 1 0 0 1 0 -20 cm /Loop Do Q")}));
  EngineProcess engine;
  const ipc::Report report = report_of(engine, path);
  ASSERT_FALSE(report.hidden.empty());
  EXPECT_LE(report.hidden.size(), 16u);
  for (const auto& hit : report.hidden) EXPECT_EQ(hit.text, "White loop");
}

// ---- Pictures partly hidden, and the program's own redaction.

std::string deflated(const std::string& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                     static_cast<uLong>(data.size())),
            Z_OK);
  out.resize(size);
  return out;
}

// A picture of 32 x 24 RGB samples, a gradient throughout, or white in its
// left half, as an image object.
std::string gradient_picture(bool white_left = false) {
  std::string samples;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 32; ++x) {
      const bool white = white_left && x < 16;
      samples += static_cast<char>(white ? 255 : x * 8);
      samples += static_cast<char>(white ? 255 : y * 10);
      samples += static_cast<char>(white ? 255 : 128);
    }
  }
  return stream_object(
      "/Type /XObject /Subtype /Image /Width 32 /Height 24 /ColorSpace /DeviceRGB"
      " /BitsPerComponent 8 /Filter /FlateDecode",
      deflated(samples));
}

std::string picture_page(const std::string& content, const std::string& picture, const std::string& extra = "") {
  return build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
                    " /Resources << /Font << /F1 5 0 R >> /XObject << /Im0 6 0 R >> >> " +
                        extra + " >>",
                    stream_object("", content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", picture});
}

// Each hit as its kind and its left edge and width on the page.
std::vector<std::tuple<std::string, int, int>> hit_places(const std::vector<ipc::Hit>& hits) {
  std::vector<std::tuple<std::string, int, int>> places;
  for (const auto& hit : hits) {
    places.emplace_back(hit.kind, static_cast<int>(std::lround(hit.rect[0])),
                        static_cast<int>(std::lround(hit.rect[2])));
  }
  return places;
}

// A picture of which a reader sees only a part while any extractor gives it
// back whole: under a dark box or a covering annotation (a failed
// redaction, ticked for a real one), or cropped by a clip. A box over a
// blank part, a box of another colour, one drawn before the picture, a
// clip that shows it all hide nothing.
TEST(EnginePrivacy, PicturesPartlyHiddenAreReported) {
  using Places = std::vector<std::tuple<std::string, int, int>>;
  struct Row {
    const char* name;
    std::string pdf;
    Places covered, hidden;
  };
  const std::string drawn = "q 240 0 0 180 100 400 cm /Im0 Do Q";
  const Row rows[] = {
      {"under a black box over its left half",
       picture_page(drawn + " 0 g 100 400 120 180 re f", gradient_picture()),
       {{"coveredPicture", 100, 120}},
       {}},
      {"under a redaction mark never applied",
       picture_page(drawn, gradient_picture(), "/Annots [<< /Type /Annot /Subtype /Redact /Rect [220 400 340 580] >>]"),
       {{"coveredPicture", 220, 120}},
       {}},
      {"drawn through a clip that shows its left half",
       picture_page("q 100 400 120 180 re W n " + drawn + " Q", gradient_picture()),
       {},
       {{"clippedPicture", 100, 120}}},
      {"a black box over a blank part",
       picture_page(drawn + " 0 g 100 400 120 180 re f", gradient_picture(true)),
       {},
       {}},
      {"a grey box over it", picture_page(drawn + " 0.6 g 100 400 120 180 re f", gradient_picture()), {}, {}},
      {"a black box drawn before it", picture_page("0 g 100 400 120 180 re f " + drawn, gradient_picture()), {}, {}},
      {"a clip around all of it", picture_page("q 90 390 260 200 re W n " + drawn + " Q", gradient_picture()), {}, {}},
      // Made by LibreOffice 7.4 from privacy/hidden-pictures.fodt beside it
      // (`soffice --headless --convert-to pdf hidden-pictures.fodt`): one
      // picture cropped to its left half, the same picture under a black
      // frame over its left half.
      {"a LibreOffice export",
       read_file(std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/privacy/hidden-pictures.pdf"),
       {{"coveredPicture", 57, 113}},
       {{"clippedPicture", 57, 113}}},
  };
  const std::string dir = make_temp_dir();
  EngineProcess engine;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir + "/pictures.pdf";
    write_file(path, row.pdf);
    const ipc::Report report = report_of(engine, path);
    EXPECT_EQ(hit_places(report.covered), row.covered);
    EXPECT_EQ(hit_places(report.hidden), row.hidden);
  }

  // Redacted for real where the report says, the boxed part is gone.
  const std::string boxed = dir + "/boxed.pdf";
  write_file(boxed, rows[0].pdf);
  const ipc::Hit hit = report_of(engine, boxed).covered.at(0);
  const std::string out = engine.private_dir() + "/out.pdf";
  char zone[160];
  std::snprintf(zone, sizeof zone, R"({"k":"rd","page":0,"x":%g,"y":%g,"w":%g,"h":%g,"mode":"black"})", hit.rect[0] - 1,
                hit.rect[1] - 1, hit.rect[2] + 2, hit.rect[3] + 2);
  ASSERT_EQ(engine.request("{\"Save\":{\"out\":" + json_quote(out) + ",\"add\":[" + zone +
                           R"(],"remove":[],"fields":[],"images":[],"texts":[]}})"),
            R"("Done")");
  EXPECT_TRUE(report_of(engine, out).covered.empty());
}

// The page's picture the engine renders at `dpi` for a page of `content`.
std::string engine_picture(EngineProcess& engine, const std::string& dir, const std::string& content, int dpi) {
  const std::string path = dir + "/drawn.pdf";
  write_file(path, simple_pdf({PageSpec{612, 792, 0, content, ""}}));
  EXPECT_NE(engine.request(open_request(path)).find("Opened"), std::string::npos);
  EXPECT_TRUE(engine.send("{\"Render\":{\"index\":0,\"width\":" + std::to_string(612 * dpi / 72) + "}}"));
  const auto reply = engine.read_reply();
  EXPECT_TRUE(reply && reply->kind == 1);
  return reply ? reply->payload : std::string();
}

std::string jpeg_picture(const std::string& jpeg) {
  const JpegLayout layout = jpeg_layout(jpeg);
  return stream_object("/Type /XObject /Subtype /Image /Width " + std::to_string(layout.width) + " /Height " +
                           std::to_string(layout.height) +
                           " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                       jpeg);
}

// What the program's redaction leaves under the pictures it puts back (the
// words beside a redacted number under the picture of a shaded line, a page
// number under the picture of a photo page, a photo's recognised text) is
// shown by those pictures: no failed redaction. Text is covered when what
// covers it does not show it in its pixels, whoever made the cover: a
// picture of the page with one digit changed hides the text under it.
TEST(EnginePrivacy, WhatTheProgramsOwnRedactionKeepsIsNoFailedRedaction) {
  const std::string dir = make_temp_dir();
  EngineProcess engine;
  const auto redact = [&](const std::string& path, const char* zone) {
    EXPECT_NE(engine.request(open_request(path)).find("Opened"), std::string::npos);
    const std::string out = engine.private_dir() + "/out.pdf";
    EXPECT_EQ(engine.request("{\"Save\":{\"out\":" + json_quote(out) + R"(,"add":[{"k":"rd","page":0,)" + zone +
                             R"(,"mode":"black"}],"remove":[],"fields":[],"images":[],"texts":[]}})"),
              R"("Done")");
    return out;
  };
  {
    SCOPED_TRACE("a LibreOffice letter");
    // Made by LibreOffice 7.4 from privacy/redacted-letter.fodt beside it
    // (`soffice --headless --convert-to pdf redacted-letter.fodt`): the line
    // with the number is shaded, the number bold. The zone takes the number
    // and the shading, which comes back as a picture over both lines of the
    // paragraph and the words kept beside the number.
    const std::string out = redact(std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/privacy/redacted-letter.pdf",
                                   R"("x":336,"y":68,"w":74,"h":17)");
    const std::string text = tool_output("pdftotext '" + out + "' -");
    EXPECT_EQ(text.find("12345678Z"), std::string::npos) << text;
    EXPECT_NE(text.find("Pérez (DNI"), std::string::npos) << text;
    const ipc::Report report = report_of(engine, out);
    EXPECT_EQ(report.covered, std::vector<ipc::Hit>{});
    EXPECT_EQ(report.hidden, std::vector<ipc::Hit>{});
  }
  {
    SCOPED_TRACE("a matplotlib plot");
    // Made by matplotlib 3.6 with matplotlib-plot.py beside it: its words in
    // Type 3 glyphs over the plot's frame and line, a name zoned in a note.
    const std::string out = redact(std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/privacy/matplotlib-plot.pdf",
                                   R"("x":236,"y":64,"w":55,"h":19)");
    const std::string text = tool_output("pdftotext '" + out + "' -");
    EXPECT_EQ(text.find("Oberholzer"), std::string::npos) << text;
    for (const char* kept : {"Note: figures reviewed by", "Quarterly results for Kowalczyk", "Revenue in thousands"}) {
      EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
    }
    const ipc::Report report = report_of(engine, out);
    EXPECT_EQ(report.covered, std::vector<ipc::Hit>{});
    EXPECT_EQ(report.hidden, std::vector<ipc::Hit>{});
  }
  {
    SCOPED_TRACE("a WeasyPrint page");
    // Made by WeasyPrint 57 from weasyprint-table-columns.html: a name in a
    // paragraph, and an amount in a bordered, padded table cell.
    const std::string source = std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/weasyprint-table-columns.pdf";
    EXPECT_NE(engine.request(open_request(source)).find("Opened"), std::string::npos);
    const std::string out = engine.private_dir() + "/page.pdf";
    EXPECT_EQ(engine.request("{\"Save\":{\"out\":" + json_quote(out) +
                             R"(,"add":[{"k":"rd","page":0,"x":126,"y":105,"w":54,"h":14,"mode":"black"},)"
                             R"({"k":"rd","page":0,"x":120,"y":140,"w":50,"h":14,"mode":"black"}],)"
                             R"("remove":[],"fields":[],"images":[],"texts":[]}})"),
              R"("Done")");
    const std::string text = tool_output("pdftotext '" + out + "' -");
    for (const char* gone : {"Kowalczyk", "1,234.50"}) EXPECT_EQ(text.find(gone), std::string::npos) << text;
    for (const char* kept : {"Prepared for", "by the accounts office.", "95,056.50", "59,666.55"}) {
      EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
    }
    const ipc::Report report = report_of(engine, out);
    EXPECT_EQ(report.covered, std::vector<ipc::Hit>{});
    EXPECT_EQ(report.hidden, std::vector<ipc::Hit>{});
  }
  {
    SCOPED_TRACE("a LibreOffice drawing");
    // Made by LibreOffice 7.4 from libreoffice-draw.fodg beside it: a name
    // in a filled shape's text, another in a text frame.
    const std::string source = std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/privacy/libreoffice-draw.pdf";
    EXPECT_NE(engine.request(open_request(source)).find("Opened"), std::string::npos);
    const std::string out = engine.private_dir() + "/drawing.pdf";
    EXPECT_EQ(engine.request("{\"Save\":{\"out\":" + json_quote(out) +
                             R"(,"add":[{"k":"rd","page":0,"x":221,"y":62,"w":93,"h":18,"mode":"black"},)"
                             R"({"k":"rd","page":0,"x":159,"y":232,"w":99,"h":18,"mode":"black"}],)"
                             R"("remove":[],"fields":[],"images":[],"texts":[]}})"),
              R"("Done")");
    const std::string text = tool_output("pdftotext '" + out + "' -");
    for (const char* gone : {"Kowalczyk", "Oberholzer"}) EXPECT_EQ(text.find(gone), std::string::npos) << text;
    for (const char* kept : {"Delivery note for", "and partners", "Second line stays readable", "Signed by"}) {
      EXPECT_NE(text.find(kept), std::string::npos) << kept << "\n" << text;
    }
    const ipc::Report report = report_of(engine, out);
    EXPECT_EQ(report.covered, std::vector<ipc::Hit>{});
    EXPECT_EQ(report.hidden, std::vector<ipc::Hit>{});
  }
  const std::string words = "BT /F1 12 Tf 72 700 Td (Salary of Jane Roe: 90000) Tj ET";
  {
    // Faint, as its default opacity draws it, but seen.
    SCOPED_TRACE("the program's own watermark");
    const std::string path = dir + "/plain.pdf";
    write_file(path, page_with_picture(words, ""));
    EXPECT_NE(engine.request(open_request(path)).find("Opened"), std::string::npos);
    const std::string out = engine.private_dir() + "/watermarked.pdf";
    EXPECT_EQ(engine.request(R"({"Decorate":{"decor":{"kind":"watermark","text":"CONFIDENTIAL","pos":"xx","size":0,)"
                             R"("color":"","opacity":0,"start":1,"skip_first":false},"indices":[],"out":)" +
                             json_quote(out) + "}}"),
              R"("Done")");
    const ipc::Report report = report_of(engine, out);
    EXPECT_EQ(report.covered, std::vector<ipc::Hit>{});
    EXPECT_EQ(report.hidden, std::vector<ipc::Hit>{});
  }
  {
    SCOPED_TRACE("a photo page with its recognised text and a page number");
    const std::string photo = engine_picture(engine, dir, words, 150);
    const std::string path = dir + "/photo.pdf";
    write_file(path, picture_page("q 612 0 0 792 0 0 cm /Im0 Do Q BT 3 Tr /F1 12 Tf 72 700 Td (Salary of Jane Roe: "
                                  "90000) Tj ET BT 0 Tr /F1 9 Tf 290 30 Td (5 / 6) Tj ET",
                                  jpeg_picture(photo)));
    const ipc::Report before = report_of(engine, path);
    EXPECT_EQ(before.hidden, std::vector<ipc::Hit>{});
    const ipc::Report report = report_of(engine, redact(path, R"("x":180,"y":80,"w":60,"h":20)"));
    EXPECT_EQ(report.covered, std::vector<ipc::Hit>{});
    EXPECT_EQ(report.hidden, std::vector<ipc::Hit>{});
  }
  // Pictures of the page drawn over its text, as the program draws them.
  for (const auto& [shown, covered] : std::vector<std::pair<std::string, bool>>{
           {"Salary of Jane Roe: 90000", false},
           {"Salary of Jane Roe: 90009", true},
           {"Salary of Jane Poe: 90000", true},
           {"Salary of Jane Roe: 9000", true},
       }) {
    SCOPED_TRACE(shown);
    const std::string picture = engine_picture(engine, dir, "BT /F1 12 Tf 72 700 Td (" + shown + ") Tj ET", 300);
    const std::string path = dir + "/forged.pdf";
    write_file(path, picture_page(words + " q 612 0 0 792 0 0 cm /Im0 Do Q", jpeg_picture(picture)));
    const ipc::Report report = report_of(engine, path);
    EXPECT_EQ(report.covered.size(), covered ? 1u : 0u);
    EXPECT_EQ(report.hidden, std::vector<ipc::Hit>{});
  }
}

// ---- Hidden notes, camera data under compression, the source document.

// Notes a reader never sees hold text all the same: hidden by their flags,
// or outside the visible box of the page. Cleaning them takes them (and
// their pop-ups) away, text and all, and leaves the others.
TEST(EnginePrivacy, HiddenNotesAreReportedAndCleaned) {
  const std::string note = "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] ";
  const std::string path = make_temp_dir() + "/notes.pdf";
  write_file(path,
             build_pdf({
                 "<< /Type /Catalog /Pages 2 0 R >>",
                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [0 0 400 500] /Contents 4 0 R"
                 " /Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R " +
                     note + "/F 2 /Contents (Held in the page) >>] >>",
                 stream_object("", "BT /F1 12 Tf 50 400 Td (Visible words) Tj ET"),
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                 note + "/F 2 /Contents (Hidden by its flag) /Popup 11 0 R >>",
                 "<< /Type /Annot /Subtype /FreeText /F 32 /Rect [100 200 220 220] /DA (/Helv 10 Tf)"
                 " /Contents (Never viewed) >>",
                 "<< /Type /Annot /Subtype /Text /Rect [450 600 470 620] /Contents (Beyond the crop box) >>",
                 "<< /Type /Annot /Subtype /Text /Rect [200 300 220 320] /Contents (A visible note) >>",
                 "<< /Type /Annot /Subtype /Link /F 2 /Rect [0 0 10 10] /Contents (a hidden link) >>",
                 "<< /Type /Annot /Subtype /Popup /F 2 /Rect [100 100 200 150] /Parent 6 0 R >>",
                 note + "/F 2 /Contents ( ) >>",
             }));
  EngineProcess engine;
  std::vector<std::string> texts;
  for (const auto& hit : report_of(engine, path).hidden_notes) texts.push_back(hit.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Hidden by its flag", "Never viewed", "Beyond the crop box",
                                             "Held in the page"}));

  const std::string out = engine.private_dir() + "/clean.pdf";
  ASSERT_EQ(engine.request(sanitize_request({"notes"}, out)), R"("Done")");
  ASSERT_TRUE(qpdf_check_clean(out));
  const std::string plain = tool_output("qpdf --qdf --object-streams=disable '" + out + "' -");
  for (const char* gone : {"Hidden by its flag", "Never viewed", "Beyond the crop", "Held in the page", "/Popup"}) {
    EXPECT_EQ(plain.find(gone), std::string::npos) << gone;
  }
  EXPECT_NE(plain.find("A visible note"), std::string::npos);
  EXPECT_TRUE(report_of(engine, out).hidden_notes.empty());
}

// `data` written as text by Python's own encoders: "hex" (ASCIIHex) or
// "a85" (ASCII85), with the end marker each filter reads.
std::string as_text(const std::string& data, const std::string& form) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/data", data);
  const std::string code = form == "hex" ? "binascii.hexlify(d) + b'>'" : "base64.a85encode(d, wrapcol=72) + b'~>'";
  return tool_output(std::string(kPython) + " -c \"import base64, binascii, sys; d = open('" + dir +
                     "/data', 'rb').read(); sys.stdout.buffer.write(" + code + ")\"");
}

// The JPEG file of the first picture of a PDF, as pdfimages unwraps it
// through every filter before DCTDecode.
std::string extracted_jpeg(const std::string& pdf) {
  const std::string dir = make_temp_dir();
  EXPECT_EQ(std::system(("pdfimages -j '" + pdf + "' '" + dir + "/img'").c_str()), 0);
  return read_file(dir + "/img-000.jpg");
}

// The file as qpdf writes it for reading, white space collapsed to single blanks.
std::string filters_of(const std::string& pdf) {
  std::string collapsed;
  for (const char c : tool_output("qpdf --qdf --object-streams=disable '" + pdf + "' -")) {
    const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (!blank || (!collapsed.empty() && collapsed.back() != ' ')) collapsed.push_back(blank ? ' ' : c);
  }
  return collapsed;
}

// "[/A /B]" as qpdf spaces it, "[ /A /B ]".
std::string spaced(const std::string& filters) {
  if (!filters.starts_with('[')) return filters;
  return "[ " + filters.substr(1, filters.size() - 2) + " ]";
}

// A page showing `data` as an 8 x 8 grey picture through `filters`.
std::string photo_page(const std::string& filters, const std::string& data) {
  return picture_page("q 100 0 0 100 50 500 cm /Im0 Do Q",
                      stream_object("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray"
                                    " /BitsPerComponent 8 /Filter " +
                                        filters,
                                    data));
}

// The camera data of a JPEG is found and cleaned whatever compression or
// text form its writer wrapped around it, and the picture stays whole.
TEST(EnginePrivacy, CameraDataUnderFlateIsFoundAndCleaned) {
  struct Row {
    const char* filter;
    std::string data;
  };
  const std::string jpeg = exif_jpeg();
  const Row rows[] = {
      {"/DCTDecode", jpeg},
      {"[/FlateDecode /DCTDecode]", deflated(jpeg)},
      {"[/FlateDecode /FlateDecode /DCTDecode]", deflated(deflated(jpeg))},
      {"[/ASCIIHexDecode /DCTDecode]", as_text(jpeg, "hex")},
      {"[/ASCII85Decode /FlateDecode /DCTDecode]", as_text(deflated(jpeg), "a85")},
      {"[/ASCIIHexDecode /ASCII85Decode /FlateDecode /DCTDecode]", as_text(as_text(deflated(jpeg), "a85"), "hex")},
  };
  const std::string dir = make_temp_dir();
  EngineProcess engine;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.filter);
    const std::string path = dir + "/photo.pdf";
    write_file(path, photo_page(row.filter, row.data));
    const ipc::Report report = report_of(engine, path);
    EXPECT_EQ(report.images_exif, 1u);
    EXPECT_EQ(report.images_gps, 1u);
    EXPECT_EQ(report.cameras, std::vector<std::string>{"EasyShot 9"});
    EXPECT_EQ(report.unread_images, 0u);

    const std::string out = engine.private_dir() + "/clean.pdf";
    ASSERT_EQ(engine.request(sanitize_request({"exif"}, out)), R"("Done")");
    ASSERT_TRUE(qpdf_check_clean(out));
    // Stored through the same filters, as the independent tools read them.
    EXPECT_NE(filters_of(out).find(std::string("/Filter ") + spaced(row.filter)), std::string::npos);
    const ipc::Report cleaned = report_of(engine, out);
    EXPECT_EQ(cleaned.images_exif, 0u);
    EXPECT_EQ(cleaned.images_gps, 0u);
    // The picture still decodes, without the camera.
    const std::string picture = extracted_jpeg(out);
    EXPECT_EQ(picture.find("EasyShot"), std::string::npos);
    EXPECT_EQ(decode_jpeg(picture).has_value(), true);
  }
}

// Where cleaning cannot reach a photo's JPEG (more layers than any writer
// puts there: each is decoded whole, and thousands would cost the square of
// the file; a filter it does not decode), or cannot write it whole without
// its camera data (segments that do not parse after them), it says so
// rather than answering Done with the camera and the place in the file.
// The report counts a picture it could not read, so that the photo data are
// offered for cleaning. Cleaning without "exif" is not held up by them.
TEST(EnginePrivacy, CameraDataThatCleaningCannotReachIsSaidToStay) {
  const std::string jpeg = exif_jpeg();
  struct Row {
    std::string name;
    std::string filters;
    std::string data;
    bool read = false;  // the report reads its camera data
  };
  std::vector<Row> rows;
  const auto wrapped = [&](std::size_t layers, bool mixed) {
    Row row{std::to_string(layers) + (mixed ? " mixed layers" : " Flate layers"), "[", jpeg};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < layers; ++i) {
      const bool hex = mixed && i % 2 == 1;
      row.data = hex ? as_text(row.data, "hex") : deflated(row.data);
      names.insert(names.begin(), hex ? "/ASCIIHexDecode " : "/FlateDecode ");
    }
    for (const std::string& name : names) row.filters += name;
    row.filters += "/DCTDecode]";
    return row;
  };
  rows.push_back(wrapped(9, false));
  rows.push_back(wrapped(9, true));
  rows.push_back(wrapped(2000, false));
  // Run-length: a literal run of at most 128 bytes after a count byte, and 128 at the end.
  std::string runs;
  for (std::size_t at = 0; at < jpeg.size(); at += 128) {
    const std::string run = jpeg.substr(at, 128);
    runs += static_cast<char>(run.size() - 1) + run;
  }
  rows.push_back({"run-length", "[/RunLengthDecode /DCTDecode]", runs + '\x80'});
  // Bytes that are no segment after the camera's: decoders skip them.
  const std::size_t comment = jpeg.find("\xFF\xFE");
  rows.push_back({"damaged", "/DCTDecode", jpeg.substr(0, comment) + "junk" + jpeg.substr(comment), true});

  const std::string dir = make_temp_dir();
  EngineProcess engine;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir + "/photo.pdf";
    write_file(path, photo_page(row.filters, row.data));
    ASSERT_NE(extracted_jpeg(path).find("EasyShot 9"), std::string::npos);
    const ipc::Report report = report_of(engine, path);
    EXPECT_EQ(report.images_exif, row.read ? 1u : 0u);
    EXPECT_EQ(report.unread_images, row.read ? 0u : 1u);
    const std::string out = engine.private_dir() + "/clean.pdf";
    std::filesystem::remove(out);
    EXPECT_EQ(engine.request(sanitize_request({"metadata", "exif"}, out)), R"({"Err":"unsupported:image"})");
    EXPECT_FALSE(std::filesystem::exists(out));
    ASSERT_NE(engine.request(open_request(path, "")).find("Opened"), std::string::npos);
    EXPECT_EQ(engine.request(sanitize_request({"metadata"}, out)), R"("Done")");
  }
}

// An office suite's hybrid file carries its whole editable source (its text,
// hidden sections, author) beside the pages: reported, and cleaned with
// everything else the trailer holds that readers do not need.
TEST(EnginePrivacy, TheSourceDocumentOfAHybridFileIsReportedAndCleaned) {
  struct Row {
    const char* name;
    std::string pdf;
  };
  const Row rows[] = {
      // Made by LibreOffice 7.4 from privacy/hybrid.fodt beside it:
      //   soffice --headless --convert-to
      //     'pdf:writer_pdf_Export:{"IsAddStream":{"type":"boolean","value":"true"}}' hybrid.fodt
      {"a LibreOffice hybrid file", read_file(std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/privacy/hybrid.pdf")},
      {"a source and a private entry",
       build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                  stream_object("", "mimetypeapplication/vnd.oasis.opendocument.text Ana Ruiz")},
                 "/AdditionalStreams [/application#2Fvnd.oasis.opendocument.text 4 0 R] /Private (Ana Ruiz)")},
  };
  const std::string dir = make_temp_dir();
  EngineProcess engine;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir + "/hybrid.pdf";
    write_file(path, row.pdf);
    EXPECT_GT(report_of(engine, path).source_document, 0u);
    const std::string out = engine.private_dir() + "/clean.pdf";
    ASSERT_EQ(engine.request(sanitize_request({"source"}, out)), R"("Done")");
    ASSERT_TRUE(qpdf_check_clean(out));
    const std::string plain = tool_output("qpdf --qdf --object-streams=disable '" + out + "' -");
    EXPECT_EQ(plain.find("opendocument.text"), std::string::npos);
    EXPECT_EQ(plain.find("Ana Ruiz"), std::string::npos);
    EXPECT_EQ(report_of(engine, out).source_document, 0u);
  }
}

// A page whose content the hidden-text reading cannot finish (a form of
// nothing but operands drawn again and again) is read to a bound and said
// to be unread, what was read before reported.
TEST(EnginePrivacy, ContentReadOnlyInPartIsSaid) {
  const std::string path = make_temp_dir() + "/operands.pdf";
  write_file(path, operand_form_pdf(200));
  EngineProcess engine;
  const ipc::Report report = report_of(engine, path);
  EXPECT_EQ(report.unread_pages, 1u);
  ASSERT_EQ(report.hidden.size(), 1u);
  EXPECT_EQ(report.hidden[0].text, "Sizeless secret");
  EXPECT_EQ(report.hidden[0].kind, "tiny");
}

// ---- Layers.

// "Secret words" drawn in the content that /M0 governs, "Plain words" in
// none; groups Draft (6) and Notes (7) under the default configuration
// `config`; `membership` is /M0 itself (a reference to object 8, or a direct
// dictionary) and `objects` are objects 8 and up.
std::string layered_page(const std::string& config, const std::string& membership,
                         const std::vector<std::string>& objects) {
  std::vector<std::string> all{
      "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [6 0 R 7 0 R] /D << " + config + " >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
      " /Resources << /Font << /F1 5 0 R >> /Properties << /M0 " +
          membership + " >> >> >>",
      stream_object("",
                    "/OC /M0 BDC BT /F1 24 Tf 50 700 Td (Secret words) Tj ET EMC"
                    " BT /F1 24 Tf 50 600 Td (Plain words) Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /OCG /Name (Draft) >>",
      "<< /Type /OCG /Name (Notes) >>",
  };
  all.insert(all.end(), objects.begin(), objects.end());
  return build_pdf(all);
}

// Content hidden through a membership of groups is a hidden layer even when
// every group it names is on, and cleaning the layers shows it, as it shows
// every group: what pdftotext (which leaves out hidden content) reads before
// and after says what a reader shows.
TEST(EnginePrivacy, ContentHiddenByAMembershipOfGroupsIsReportedAndShownByCleaning) {
  using Names = std::vector<std::string>;
  struct Row {
    const char* name;
    std::string config;
    std::string membership;
    std::vector<std::string> objects;
    Names layers;               // reported before cleaning
    std::optional<bool> shown;  // by pdftotext before cleaning; nothing where readers differ
  };
  std::string deep = "6 0 R";
  for (int i = 0; i < 40; ++i) deep = "[/Not " + deep + "]";
  // Memberships stored apart from the page (drawing, PDFium reads a shared
  // expression path by path too) whose expressions name the one below
  // twice, 30 deep, or themselves twice; the page's own membership shows.
  const std::string shows = "<< /Type /OCMD /OCGs [6 0 R] /P /AnyOn >>";
  const auto doubled = [](const char* op, const std::string& bottom) {
    std::vector<std::string> objects{"<< /Type /OCMD /VE 9 0 R >>"};
    for (int i = 0; i < 30; ++i) {
      const std::string below = i < 29 ? std::to_string(10 + i) + " 0 R" : bottom;
      objects.push_back("[/" + std::string(op) + " " + below + " " + below + "]");
    }
    return objects;
  };
  const Row rows[] = {
      {"all off, over groups on",
       "/ON [6 0 R]",
       "8 0 R",
       {"<< /Type /OCMD /OCGs [6 0 R 7 0 R] /P /AllOff >>"},
       {"Draft, Notes"},
       false},
      {"any off, over a group on", "", "8 0 R", {"<< /Type /OCMD /OCGs [6 0 R] /P /AnyOff >>"}, {"Draft"}, false},
      // pdftotext takes a group only in an array.
      {"a group not in an array", "", "8 0 R", {"<< /Type /OCMD /OCGs 6 0 R /P /AnyOff >>"}, {"Draft"}, std::nullopt},
      {"not a group that is on", "", "8 0 R", {"<< /Type /OCMD /OCGs [6 0 R] /VE [/Not 6 0 R] >>"}, {"Draft"}, false},
      // The expression decides over the policy, either way.
      {"an expression that hides over a policy that shows",
       "",
       "8 0 R",
       {"<< /Type /OCMD /OCGs [6 0 R] /P /AllOn /VE [/Or [/Not 6 0 R] [/And 7 0 R [/Not 7 0 R]]] >>"},
       {"Draft, Notes"},
       false},
      {"an expression that shows over a policy that hides",
       "",
       "8 0 R",
       {"<< /Type /OCMD /OCGs [7 0 R] /P /AnyOff /VE [/Or 6 0 R 7 0 R] >>"},
       {},
       true},
      {"one on and not the other, both on",
       "",
       "8 0 R",
       {"<< /Type /OCMD /OCGs [6 0 R 7 0 R] /VE [/And 6 0 R [/Not 7 0 R]] >>"},
       {"Draft, Notes"},
       false},
      {"stored in the page's resources", "", "<< /Type /OCMD /OCGs [7 0 R] /P /AllOff >>", {}, {"Notes"}, false},
      {"any on, over a group on", "", "8 0 R", {"<< /Type /OCMD /OCGs [6 0 R] /P /AnyOn >>"}, {}, true},
      // Hidden through a group that is off, which is reported itself.
      {"all on, over a group off",
       "/OFF [7 0 R]",
       "8 0 R",
       {"<< /Type /OCMD /OCGs [6 0 R 7 0 R] /P /AllOn >>"},
       {"Notes"},
       false},
      {"a group off by the base state",
       "/BaseState /OFF /ON [6 0 R]",
       "8 0 R",
       {"<< /Type /OCMD /OCGs [7 0 R] /P /AnyOn >>"},
       {"Notes"},
       false},
      // Shown while Notes is off: turning every group on must not hide it.
      {"shown only while a group is off",
       "/OFF [7 0 R]",
       "8 0 R",
       {"<< /Type /OCMD /OCGs [7 0 R] /P /AllOff >>"},
       {"Notes"},
       true},
      {"an expression nested past the guard", "", "8 0 R", {"<< /Type /OCMD /VE " + deep + " >>"}, {"?"}, std::nullopt},
      {"an expression that holds itself",
       "",
       "8 0 R",
       {"<< /Type /OCMD /VE 9 0 R >>", "[/Not 9 0 R]"},
       {"?"},
       std::nullopt},
      {"an expression that holds itself twice",
       "",
       shows,
       {"<< /Type /OCMD /VE 9 0 R >>", "[/And 9 0 R 9 0 R]"},
       {"?"},
       true},
      {"an expression that holds itself beside a group on",
       "",
       "8 0 R",
       {"<< /Type /OCMD /VE 9 0 R >>", "[/Or 9 0 R 6 0 R]"},
       {},
       std::nullopt},
      {"shared parts that show", "", shows, doubled("And", "6 0 R"), {}, true},
      {"shared parts that hide", "", shows, doubled("Or", "[/Not 6 0 R]"), {"Draft"}, true},
      {"one expression for two memberships",
       "",
       "<< /Type /OCMD /VE 9 0 R >>",
       {"<< /Type /OCMD /VE 9 0 R >>", "[/Not 6 0 R]"},
       {"Draft", "Draft"},
       false},
  };
  const std::string dir = make_temp_dir();
  EngineProcess engine;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir + "/layers.pdf";
    write_file(path, layered_page(row.config, row.membership, row.objects));
    if (row.shown) {
      EXPECT_EQ(tool_output("pdftotext '" + path + "' - 2>/dev/null").find("Secret words") != std::string::npos,
                *row.shown);
    }
    EXPECT_EQ(report_of(engine, path).layers_off, row.layers);

    const std::string out = engine.private_dir() + "/clean.pdf";
    ASSERT_EQ(engine.request(sanitize_request({"layers"}, out)), R"("Done")");
    ASSERT_TRUE(qpdf_check_clean(out));
    const std::string text = tool_output("pdftotext '" + out + "' -");
    EXPECT_NE(text.find("Secret words"), std::string::npos) << text;
    EXPECT_NE(text.find("Plain words"), std::string::npos) << text;
    EXPECT_EQ(report_of(engine, out).layers_off, Names{});
  }
}

// A protected file is read with the password that opened it, none for one
// that only limits what may be done with it: its report is the one of the
// same file unprotected.
TEST(EnginePrivacy, ProtectedFilesAreReportedWhole) {
  struct Row {
    const char* name;
    const char* protection;  // qpdf's options
    const char* password;
  };
  const Row rows[] = {
      {"limits only, 256 bits", "--encrypt \"\" owner 256 --print=none --", ""},
      {"limits only, 128 bits", "--allow-weak-crypto --encrypt \"\" owner 128 --print=none --modify=none --", ""},
      {"a password to open, 256 bits", "--encrypt secret owner 256 --", "secret"},
  };
  const std::string dir = make_temp_dir();
  write_file(dir + "/leaky.pdf", leaky_document());
  // The same file as the tool writes it, unprotected.
  const std::string plain = dir + "/plain.pdf";
  ASSERT_EQ(std::system(("qpdf '" + dir + "/leaky.pdf' '" + plain + "'").c_str()), 0);
  EngineProcess engine;
  const ipc::Report expected = report_of(engine, plain);
  ASSERT_FALSE(expected.info.empty());
  ASSERT_FALSE(expected.attachments.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string locked = dir + "/locked.pdf";
    ASSERT_EQ(std::system(("qpdf " + std::string(row.protection) + " '" + plain + "' '" + locked + "'").c_str()), 0);
    EXPECT_EQ(report_of(engine, locked, row.password), expected);
  }
  // Cleaning reads the file without its password and refuses it.
  const std::string out = engine.private_dir() + "/clean.pdf";
  EXPECT_EQ(engine.request(sanitize_request({"metadata"}, out)), R"({"Err":"unsupported:protected"})");
  EXPECT_EQ(dir_entries(engine.private_dir()), std::set<std::string>{});
}

// A file whose structure cannot be read (here: changed on disk, under the
// open document, into something that is no PDF) is said to be so; its pages
// are still examined.
TEST(EnginePrivacy, AnUnreadableStructureIsSaid) {
  const std::string dir = make_temp_dir();
  const std::string path = dir + "/pale.pdf";
  write_file(path, simple_pdf({PageSpec{300, 300, 0, "1 1 1 rg BT /F1 12 Tf 20 150 Td (Pale) Tj ET", ""}},
                              "<< /Title (Hidden title) >>"));
  EngineProcess engine;
  EXPECT_FALSE(report_of(engine, path).structure_unread);
  ASSERT_NE(engine.request(open_request(path)).find("Opened"), std::string::npos);
  write_file(dir + "/other", "not a PDF at all");
  ASSERT_EQ(std::rename((dir + "/other").c_str(), path.c_str()), 0);
  const std::string reply = engine.request("\"Privacy\"");
  EXPECT_NE(reply.find("\"structure_unread\":true"), std::string::npos) << reply;
  EXPECT_NE(reply.find("sameColor"), std::string::npos) << reply;
}

// A page too long to draw is not vouched for: its white text cannot be
// told from the background, and the report says so.
TEST(EnginePrivacy, PagesThatCannotBeDrawnAreSaid) {
  const std::string path = make_temp_dir() + "/strip.pdf";
  write_file(path, simple_pdf({PageSpec{300, 300, 0, "1 1 1 rg BT /F1 12 Tf 20 150 Td (Pale) Tj ET", ""},
                               PageSpec{10, 14'400, 0, "1 1 1 rg BT /F1 2 Tf 1 150 Td (Pale) Tj ET", ""}}));
  EngineProcess engine;
  const ipc::Report report = report_of(engine, path);
  EXPECT_EQ(report.undrawn_pages, 1u);
  ASSERT_EQ(report.hidden.size(), 1u);
  EXPECT_EQ(report.hidden[0].page, 0);
}

TEST(EnginePrivacy, OnlyTheFirst400PagesAreExamined) {
  const std::string dir = make_temp_dir();
  for (const int pages : {400, 401}) {
    std::vector<PageSpec> sheets(static_cast<std::size_t>(pages), PageSpec{100, 100, 0, "", ""});
    sheets.back().content = "1 1 1 rg BT /F1 12 Tf 10 50 Td (Last) Tj ET";
    const std::string path = dir + "/pages" + std::to_string(pages) + ".pdf";
    write_file(path, simple_pdf(sheets));
    EngineProcess engine;
    const ipc::Report report = report_of(engine, path);
    EXPECT_EQ(report.partial, pages == 401);
    EXPECT_EQ(report.hidden.size(), pages == 400 ? 1u : 0u);
  }
}

}  // namespace
}  // namespace kavro::test
