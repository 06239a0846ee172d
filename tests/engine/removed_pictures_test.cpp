// What the user removed leaves the file: the pictures of deleted pages and
// of pages left out of an extract or a part, and a picture under a
// redaction zone, however the pages share their resources. Every file the
// real engine writes is read as a determined reader would: `mutool extract`,
// every stream inflated; and no page lists what it does not draw, nor lacks
// what it does.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "corpus.h"
#include "engine_harness.h"
#include "pdf_builder.h"
#include "raster.h"
#include "tool_output.h"

namespace kavro::test {
namespace {

std::string stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Each page's picture: one row of grey pixels that spell it, each of its own
// width.
const std::vector<std::string> kPictures = {"FIRSTPICTURE", "SECONDPICTURE", "THIRDPICTURE!!"};

// Where the pages find the one resources dictionary that lists every
// picture.
enum class Listed {
  by_pages,  // each page names it
  by_node,   // the page tree's node gives it
  both,      // both, as LibreOffice 5 writes them
};

// Three pages, each drawing its picture beside a line of text. With
// `damaged`, the third page's content holds a stray token before its
// picture, which viewers draw all the same.
std::string album(Listed listed, bool damaged = false) {
  const std::string named = listed == Listed::by_node ? "" : "/Resources 6 0 R ";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 " +
          std::string(listed == Listed::by_pages ? "" : "/Resources 6 0 R ") + ">>",
  };
  for (int page = 0; page < 3; ++page) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + named + "/Contents " +
                      std::to_string(7 + page) + " 0 R >>");
  }
  objects.push_back(
      "<< /Font << /F1 10 0 R >> /XObject << /ImOne 11 0 R /ImTwo 12 0 R /ImThree 13 0 R >> /ProcSet [/PDF] >>");
  const char* names[] = {"One", "Two", "Three"};
  for (int page = 0; page < 3; ++page) {
    objects.push_back(stream("", "BT /F1 14 Tf 72 700 Td (Page " + std::string(names[page]) + ") Tj ET" +
                                     (damaged && page == 2 ? " ] " : " ") + "q 110 0 0 20 300 650 cm /Im" +
                                     names[page] + " Do Q"));
  }
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (const std::string& picture : kPictures) {
    objects.push_back(stream("/Type /XObject /Subtype /Image /Width " + std::to_string(picture.size()) +
                                 " /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                             picture));
  }
  return build_pdf(objects);
}

// Page (from 1), width and height of every picture `pdfimages -list` finds
// drawn.
std::set<std::tuple<int, int, int>> drawn_pictures(const std::string& path) {
  std::istringstream lines(command_output("pdfimages -list '" + path + "' 2>/dev/null"));
  std::set<std::tuple<int, int, int>> drawn;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    if (f.size() > 4 && f[2] == "image") drawn.insert({std::stoi(f[0]), std::stoi(f[3]), std::stoi(f[4])});
  }
  return drawn;
}

class RemovedPictures : public ::testing::Test {
 protected:
  std::string request(const std::string& source, const std::string& body) {
    const std::string opened = engine_.request(open_request(source));
    EXPECT_EQ(opened.rfind("{\"Opened\":", 0), 0u) << opened;
    return engine_.request(body);
  }

  // A black zone on the first page over (x, y, w, h) from its top-left
  // corner; removing an annotation that is not there sends the save through
  // the whole model instead of copying what it leaves.
  static std::string zone_save(const std::string& out, const std::string& box, bool whole_model) {
    return "{\"Save\":{\"out\":" + json_quote(out) + R"(,"add":[{"k":"rd","page":0,)" + box +
           R"(,"mode":"black"}],"remove":)" + (whole_model ? "[[999,0]]" : "[]") +
           R"(,"fields":[],"images":[],"texts":[]}})";
  }

  EngineProcess engine_;
  std::string dir_ = make_temp_dir();
  std::string out_ = engine_.private_dir() + "/out";
};

// Each operation on each way of sharing one list of pictures: every file it
// writes holds the pictures of its pages, each drawn where it was, and
// nothing of the others.
TEST_F(RemovedPictures, OnlyThePicturesOfWrittenPagesStay) {
  const std::string zone = R"("x":290,"y":110,"w":130,"h":40)";
  struct Operation {
    const char* name;
    std::string body;
    std::vector<std::vector<int>> kept;  // per file written, the pages (from 1) whose pictures stay
    bool pages_stay = false;             // the pages keep their places
  };
  const std::vector<Operation> operations = {
      {"delete page 2",
       R"({"PageOp":{"op":"delete","indices":[1],"to":0,"margins":[],"out":)" + json_quote(out_ + "1.pdf") + "}}",
       {{1, 3}}},
      {"extract page 1", R"({"Extract":{"indices":[0],"dest":)" + json_quote(out_ + "1.pdf") + "}}", {{1}}},
      {"split into pages",
       R"({"Split":{"every":1,"outs":[)" + json_quote(out_ + "1.pdf") + "," + json_quote(out_ + "2.pdf") + "," +
           json_quote(out_ + "3.pdf") + "]}}",
       {{1}, {2}, {3}}},
      {"redact page 1's picture, copying the rest", zone_save(out_ + "1.pdf", zone, false), {{2, 3}}, true},
      {"redact page 1's picture through the whole model", zone_save(out_ + "1.pdf", zone, true), {{2, 3}}, true},
  };
  const struct {
    const char* name;
    Listed listed;
    bool damaged;
  } fixtures[] = {
      {"named by every page", Listed::by_pages, false},
      {"given by the node", Listed::by_node, false},
      {"named by every page and given by the node", Listed::both, false},
      {"named by every page, the third page's content damaged", Listed::by_pages, true},
  };
  for (const auto& fixture : fixtures) {
    const std::string source = dir_ + "/album.pdf";
    write_file(source, album(fixture.listed, fixture.damaged));
    for (const Operation& operation : operations) {
      SCOPED_TRACE(std::string(fixture.name) + ", " + operation.name);
      ASSERT_EQ(request(source, operation.body), "\"Done\"");
      for (std::size_t file = 0; file < operation.kept.size(); ++file) {
        const std::string out = out_ + std::to_string(file + 1) + ".pdf";
        SCOPED_TRACE("file " + std::to_string(file + 1));
        command_output("qpdf --qdf --object-streams=disable '" + out + "' '" + out + ".qdf'");
        const std::string qdf = read_file(out + ".qdf");
        const auto extracted = extracted_pictures(out);
        const auto drawn = drawn_pictures(out);
        const std::vector<int>& kept = operation.kept[file];
        for (int page = 1; page <= 3; ++page) {
          const std::string& picture = kPictures[static_cast<std::size_t>(page - 1)];
          const std::pair<int, int> size{static_cast<int>(picture.size()), 1};
          const auto place = std::find(kept.begin(), kept.end(), page);
          if (place == kept.end()) {
            EXPECT_EQ(qdf.find(picture), std::string::npos) << picture;
            EXPECT_EQ(std::count(extracted.begin(), extracted.end(), size), 0) << picture;
            continue;
          }
          EXPECT_NE(qdf.find(picture), std::string::npos) << picture;
          EXPECT_EQ(std::count(extracted.begin(), extracted.end(), size), 1) << picture;
          // On the page it came to.
          const int at = operation.pages_stay ? page : static_cast<int>(place - kept.begin()) + 1;
          EXPECT_TRUE(drawn.contains({at, size.first, 1})) << picture << " on page " << at;
        }
        EXPECT_EQ(missing_or_unused_resources(out), "");
        // The damaged content is the source's, which qpdf names.
        if (!fixture.damaged) {
          EXPECT_TRUE(qpdf_check_clean(out));
        }
      }
    }
  }
}

// The pixels of a rectangle of a rendered page, in points from its top-left
// corner.
std::string pixels_in(const Raster& raster, int x0, int y0, int x1, int y1) {
  std::string out;
  for (int y = y0; y < y1 && y < raster.height; ++y) {
    const auto at =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(raster.width) + static_cast<std::size_t>(x0)) * 3;
    out += raster.rgb.substr(at, static_cast<std::size_t>(std::min(x1, raster.width) - x0) * 3);
  }
  return out;
}

// A photo drawn under a zone and again elsewhere: the samples the zone
// covered that no other drawing shows leave the file, those another drawing
// shows stay, and every other drawing looks as it did.
TEST_F(RemovedPictures, OnlySamplesAnotherDrawingShowsOutliveTheZone) {
  // One row of grey samples, twice: its left half under the zone.
  const std::string photo = "ZQXJWVKY";
  const auto two_pages = [&](const std::string& first, const std::string& second) {
    const std::string resources = "/Resources << /XObject << /Im1 6 0 R /Fm 7 0 R >> >>";
    return build_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 5 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents 8 0 R >>",
        stream("", "q 200 0 0 50 100 600 cm /Im1 Do Q " + first),
        stream("/Type /XObject /Subtype /Image /Width 8 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
               photo + photo),
        // Shows the right half of the photo.
        stream("/Type /XObject /Subtype /Form /BBox [300 600 400 650]", "q 200 0 0 50 200 600 cm /Im1 Do Q"),
        stream("", second),
    });
  };
  const std::string cropped = "q 300 600 100 50 re W n q 200 0 0 50 200 600 cm /Im1 Do Q Q";
  // The left half of the first page's photo.
  const std::string zone = R"("x":95,"y":135,"w":100,"h":65)";
  // A left and a right half of the LibreOffice photo's first row (red,
  // green, blue): magenta, then green.
  std::string magenta, green;
  for (int x = 0; x < 8; ++x) magenta += {'\xff', static_cast<char>(x * 16), '\xff'};
  for (int x = 8; x < 16; ++x) green += {'\0', static_cast<char>(200), static_cast<char>(x * 8)};
  const struct {
    const char* name;
    std::string pdf;
    std::string zone;
    std::string gone, kept;
    int page;            // where the other drawing is,
    int x0, y0, x1, y1;  // and its place
  } cases[] = {
      {"a cropped copy on another page", two_pages("", cropped), zone, "ZQXJ", "WVKY", 2, 290, 130, 410, 200},
      {"a cropped copy through a form on another page", two_pages("", "/Fm Do"), zone, "ZQXJ", "WVKY", 2, 290, 130, 410,
       200},
      {"a cropped copy on the zone page", two_pages("q 1 0 0 1 0 -300 cm " + cropped + " Q", ""), zone, "ZQXJ", "WVKY",
       1, 290, 430, 410, 500},
      {"the whole photo again on another page", two_pages("", "q 200 0 0 50 100 600 cm /Im1 Do Q"), zone, "", photo, 2,
       90, 130, 310, 200},
      // Made by LibreOffice 7.4 from libreoffice-cropped-copy.fodt beside it:
      //   soffice --headless --convert-to
      //     'pdf:writer_pdf_Export:{"UseLosslessCompression":{"type":"boolean","value":"true"}}'
      //     libreoffice-cropped-copy.fodt
      // One picture for the photo on the first page and its right half on
      // the second, drawn through a clip.
      {"a LibreOffice export of a photo and its cropped copy",
       read_file(std::string(KAVRO_SOURCE_DIR) + "/tests/fixtures/redaction/libreoffice-cropped-copy.pdf"),
       R"("x":66,"y":82,"w":144,"h":156)", magenta, green, 2, 60, 80, 230, 240},
  };
  for (const auto& c : cases) {
    const std::string source = dir_ + "/photo.pdf";
    write_file(source, c.pdf);
    const Raster before = render_page(source, c.page);
    for (const bool whole_model : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (whole_model ? ", whole model" : ", copying"));
      const std::string out = out_ + ".pdf";
      ASSERT_EQ(request(source, zone_save(out, c.zone, whole_model)), "\"Done\"");
      command_output("qpdf --qdf --object-streams=disable '" + out + "' '" + out + ".qdf'");
      const std::string qdf = read_file(out + ".qdf");
      if (!c.gone.empty()) {
        EXPECT_EQ(qdf.find(c.gone), std::string::npos);
      }
      EXPECT_NE(qdf.find(c.kept), std::string::npos);
      EXPECT_EQ(pixels_in(render_page(out, c.page), c.x0, c.y0, c.x1, c.y1), pixels_in(before, c.x0, c.y0, c.x1, c.y1));
      EXPECT_TRUE(qpdf_check_clean(out));
    }
  }
}

// The corpus's French manual (LibreOffice 5): 63 pages on one resources
// object, which the page tree's node gives too. Its first page kept alone
// carries its own picture and no other; a zone over that picture leaves it
// nowhere and every other picture where it was.
TEST_F(RemovedPictures, ACorpusManualKeepsOnlyWhatItsPagesDraw) {
  const std::string manual = corpus_dir() + "/folder50/PreviSat_fr.pdf";
  if (!std::ifstream(manual)) GTEST_SKIP() << "corpus not installed";
  const std::pair<int, int> first{500, 335};
  std::string others;
  for (int page = 1; page < 63; ++page) others += (page > 1 ? "," : "") + std::to_string(page);
  const std::string out = out_ + ".pdf";
  ASSERT_EQ(request(manual, R"({"PageOp":{"op":"delete","indices":[)" + others + R"(],"to":0,"margins":[],"out":)" +
                                json_quote(out) + "}}"),
            "\"Done\"");
  EXPECT_EQ(extracted_pictures(out), (std::vector<std::pair<int, int>>{first}));
  EXPECT_EQ(missing_or_unused_resources(out), "");

  ASSERT_EQ(request(manual, zone_save(out, R"("x":40,"y":140,"w":515,"h":360)", false)), "\"Done\"");
  auto expected = extracted_pictures(manual);
  std::erase(expected, first);
  auto extracted = extracted_pictures(out);
  EXPECT_EQ(std::count(extracted.begin(), extracted.end(), first), 0);
  // What the zone page draws now stands beside the pictures of the others.
  for (const auto& picture : expected) {
    const auto found = std::find(extracted.begin(), extracted.end(), picture);
    ASSERT_NE(found, extracted.end()) << picture.first << " x " << picture.second;
    extracted.erase(found);
  }
}

}  // namespace
}  // namespace kavro::test
