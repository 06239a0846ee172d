// Drawn and placed annotations saved through the real, confined engine and
// read back with independent tools: qpdf (structure and editor data), mutool
// (the appearance has ink where the item lies, upright and on a turned
// page), pdftotext (free text in three scripts) and pdffonts (what is
// embedded).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "engine_harness.h"
#include "ipc/json_reader.h"
#include "pdf_builder.h"
#include "picture_files.h"

namespace kavro::test {
namespace {

std::string jpeg_rgb(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
  std::vector<unsigned char> pixels;
  for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {r, g, b});
  return jpeg_of(width, height, pixels, 3);
}

// A grey rendering at 72 dpi: one byte per pixel, rows top down.
struct Grey {
  int width = 0, height = 0;
  std::string pixels;
  int at(int x, int y) const { return static_cast<unsigned char>(pixels[static_cast<std::size_t>(y * width + x)]); }
  // Pixels darker than white in [x0, x1) x [y0, y1), clipped to the image.
  int ink(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y) {
      for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) n += at(x, y) < 235 ? 1 : 0;
    }
    return n;
  }
};

Grey render(const std::string& pdf, int page, const std::string& dir) {
  const std::string out = dir + "/page" + std::to_string(page) + ".pgm";
  command_output("mutool draw -q -r 72 -c gray -o '" + out + "' '" + pdf + "' " + std::to_string(page));
  const std::string pgm = read_file(out);
  Grey g;
  std::size_t at = 0;
  std::string fields[4];
  for (auto& field : fields) {
    while (at < pgm.size() && std::isspace(static_cast<unsigned char>(pgm[at]))) ++at;
    while (at < pgm.size() && !std::isspace(static_cast<unsigned char>(pgm[at]))) field += pgm[at++];
  }
  if (fields[0] != "P5") return g;
  g.width = std::stoi(fields[1]);
  g.height = std::stoi(fields[2]);
  g.pixels = pgm.substr(at + 1);
  return g;
}

// Every annotation dictionary of the file, as qpdf's JSON gives it.
std::vector<ipc::JsonValue> annotations(const std::string& pdf) {
  const std::string text = command_output("qpdf --json=2 --json-key=qpdf '" + pdf + "'");
  ipc::JsonValue json;
  ipc::JsonError error;
  if (!ipc::parse_json_value(text, json, error, 1000)) return {};
  std::vector<ipc::JsonValue> out;
  const ipc::JsonValue* objects = json.find("qpdf") ? &json.find("qpdf")->items.at(1) : nullptr;
  if (objects == nullptr) return out;
  for (const auto& [key, object] : objects->members) {
    const ipc::JsonValue* value = object.find("value");
    if (value != nullptr && value->find("/Type") && value->find("/Type")->text == "/Annot") out.push_back(*value);
  }
  return out;
}

std::string subtype(const ipc::JsonValue& annot) { return annot.find("/Subtype")->text; }

std::vector<float> numbers(const ipc::JsonValue* array) {
  std::vector<float> out;
  if (array != nullptr) {
    for (const auto& item : array->items) out.push_back(item.as_f32().value_or(-1));
  }
  return out;
}

class SaveWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    in_ = dir_ + "/in.pdf";
    write_file(in_, simple_pdf({PageSpec{}, PageSpec{612, 792, 90, "", ""}}));
    // 4 x 2: the left half red and half transparent, the right half blue.
    std::vector<unsigned char> rgba;
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 4; ++x) {
        if (x < 2)
          rgba.insert(rgba.end(), {255, 0, 0, 128});
        else
          rgba.insert(rgba.end(), {0, 0, 255, 255});
      }
    }
    write_file(dir_ + "/alpha.png", png_of(4, 2, rgba));
    write_file(dir_ + "/opaque.png", png_of(2, 2, std::vector<unsigned char>(16, 255)));
    write_file(dir_ + "/photo.jpg", jpeg_rgb(16, 8, 20, 120, 40));
    write_file(dir_ + "/junk.png", "\x89PNG\r\n\x1a\nnot really");
  }

  // The reply to Open then Save with these items and image files.
  std::string save(const std::string& items, const std::string& images = "[]") {
    const std::string opened = engine_.request("{\"Open\":{\"path\":" + json_quote(in_) + ",\"password\":null}}");
    if (opened.rfind("{\"Opened\":", 0) != 0) return opened;
    return engine_.request("{\"Save\":{\"out\":" + json_quote(out_) + ",\"add\":[" + items +
                           "],\"remove\":[],\"fields\":[],\"images\":" + images + ",\"texts\":[]}}");
  }

  std::string images() const {
    return "[[1," + json_quote(dir_ + "/alpha.png") + "],[2," + json_quote(dir_ + "/photo.jpg") + "],[3," +
           json_quote(dir_ + "/opaque.png") + "],[4," + json_quote(dir_ + "/junk.png") + "]]";
  }

  EngineProcess engine_;
  std::string dir_, in_;
  // The confined engine writes only inside its private directory.
  std::string out_ = engine_.private_dir() + "/out.pdf";
};

// Front-end boxes (x, y, w, h on the displayed page) that must hold ink.
struct Region {
  std::string what;
  int page;
  int x, y, w, h;
};

TEST_F(SaveWriters, EveryKindLandsWhereItWasDrawn) {
  const std::string items =
      // Page 0, upright.
      R"({"k":"pen","page":0,"pts":[[50,50],[100,90],[150,60]],"color":"#1a4dcc","width":3,"opacity":1,"pressure":[0.2,1,0.5]},)"
      R"({"k":"sg","page":0,"x":200,"y":40,"w":120,"h":60,"strokes":[[[0,0],[1,1]],[[0,1],[1,0]]]},)"
      R"({"k":"nt","page":0,"x":350,"y":50,"text":"Une remarque","color":""},)"
      R"({"k":"st","page":0,"x":420,"y":50,"text":"approved","tone":"ok"},)"
      R"({"k":"im","page":0,"x":50,"y":150,"w":100,"h":50,"img":1},)"
      R"({"k":"im","page":0,"x":200,"y":150,"w":100,"h":50,"img":2},)"
      R"({"k":"tx","page":0,"x":50,"y":260,"text":"Bonjour à tous","size":14,"color":"#000000","font":"helv","bold":false,"italic":false,"bg":"","rotate":0},)"
      R"({"k":"tx","page":0,"x":50,"y":300,"text":"Καλημέρα κόσμε","size":14,"color":"#000000","font":"","bold":false,"italic":false,"bg":"","rotate":0},)"
      R"({"k":"tx","page":0,"x":50,"y":340,"text":"שלום עולם","size":14,"color":"#000000","font":"","bold":false,"italic":false,"bg":"","rotate":0},)"
      R"({"k":"sh","page":0,"shape":"rect","x":300,"y":250,"w":100,"h":80,"stroke":"#000000","fill":"#00ff00","width":2,"opacity":1,"dash":"dash","hatch":"diagonal"},)"
      R"({"k":"sh","page":0,"shape":"arrow","x":300,"y":360,"w":100,"h":40,"stroke":"#ff0000","fill":"","width":2,"opacity":0.5,"dash":"","hatch":""},)"
      R"({"k":"me","page":0,"kind":"dist","pts":[[50,440],[250,440]],"label":"200 pt","lx":120,"ly":420,"color":""},)"
      // Page 1, turned by 90: displayed 792 wide and 612 high.
      R"({"k":"pen","page":1,"pts":[[100,100],[300,150]],"color":"#000000","width":4,"opacity":1,"pressure":[]},)"
      R"({"k":"tx","page":1,"x":400,"y":100,"text":"Tourné","size":20,"color":"#000000","font":"times","bold":true,"italic":false,"bg":"#ffff00","rotate":0},)"
      R"({"k":"sh","page":1,"shape":"ellipse","x":100,"y":300,"w":200,"h":100,"stroke":"","fill":"#202020","width":0,"opacity":1,"dash":"","hatch":""},)"
      R"({"k":"st","page":1,"x":500,"y":300,"text":"no","tone":"no"})";
  ASSERT_EQ(save(items, images()), "\"Done\"");
  EXPECT_NE(command_output("qpdf --check '" + out_ + "'").find("No syntax or stream encoding errors found"),
            std::string::npos);

  // Structure: one annotation per item, of the right subtype, with editor
  // data on everything but the images.
  const auto annots = annotations(out_);
  std::multiset<std::string> kinds;
  int with_editor_data = 0;
  for (const auto& a : annots) {
    kinds.insert(subtype(a));
    if (a.find("/PDFKavroEdit")) ++with_editor_data;
  }
  EXPECT_EQ(kinds, (std::multiset<std::string>{"/Ink", "/Ink", "/Ink", "/Text", "/Stamp", "/Stamp", "/Stamp", "/Stamp",
                                               "/FreeText", "/FreeText", "/FreeText", "/FreeText", "/Square", "/Line",
                                               "/Line", "/Circle"}));
  EXPECT_EQ(with_editor_data, 14);

  std::map<std::string, const ipc::JsonValue*> by_contents;
  for (const auto& a : annots) {
    if (const auto* c = a.find("/Contents")) by_contents[c->text] = &a;
  }
  // The note: 20 x 20 from (350, 50) on a 792-high page, default yellow.
  ASSERT_TRUE(by_contents.count("u:Une remarque"));
  const auto& note = *by_contents["u:Une remarque"];
  EXPECT_EQ(numbers(note.find("/Rect")), (std::vector<float>{350, 722, 370, 742}));
  EXPECT_EQ(numbers(note.find("/C")), (std::vector<float>{1, 0.84F, 0.04F}));
  EXPECT_EQ(note.find("/F")->text, "28");
  // The stamp on the turned page: laid out at [500 280 540 312] upright,
  // then turned into the page's own space.
  ASSERT_TRUE(by_contents.count("u:NO"));
  EXPECT_EQ(numbers(by_contents["u:NO"]->find("/Rect")), (std::vector<float>{300, 500, 332, 540}));
  // The measurement keeps its intent and its label.
  ASSERT_TRUE(by_contents.count("u:200 pt"));
  EXPECT_EQ(by_contents["u:200 pt"]->find("/IT")->text, "/LineDimension");
  EXPECT_EQ(numbers(by_contents["u:200 pt"]->find("/L")), (std::vector<float>{50, 352, 250, 352}));
  for (const auto& a : annots) {
    if (subtype(a) == "/Square") {
      EXPECT_EQ(numbers(a.find("/IC")), (std::vector<float>{0, 1, 0}));
      EXPECT_EQ(numbers(a.find("/BS")->find("/D")), (std::vector<float>{8, 6}));
    }
    if (subtype(a) == "/Line" && a.find("/LE")) {
      EXPECT_EQ(a.find("/CA")->text, "0.5");
    }
  }

  // Appearances: ink inside every item's box, upright and turned.
  const Region regions[] = {
      {"pen", 1, 45, 45, 110, 50},       {"signature", 1, 200, 40, 120, 60}, {"note", 1, 350, 50, 20, 20},
      {"stamp", 1, 420, 50, 100, 32},    {"png", 1, 100, 150, 50, 50},       {"jpeg", 1, 200, 150, 100, 50},
      {"latin", 1, 50, 245, 100, 20},    {"greek", 1, 50, 285, 100, 20},     {"hebrew", 1, 50, 325, 80, 20},
      {"shape", 1, 300, 250, 100, 80},   {"arrow", 1, 300, 360, 100, 40},    {"measure", 1, 50, 415, 200, 30},
      {"pen 90", 2, 100, 100, 200, 50},  {"text 90", 2, 400, 80, 80, 25},    {"ellipse 90", 2, 100, 300, 200, 100},
      {"stamp 90", 2, 500, 300, 40, 32},
  };
  std::map<int, Grey> pages;
  for (int page : {1, 2}) pages[page] = render(out_, page, dir_);
  EXPECT_EQ(pages[2].width, 792) << "the turned page is shown landscape";
  for (const auto& r : regions) {
    EXPECT_GT(pages[r.page].ink(r.x, r.y, r.x + r.w, r.y + r.h), 20) << r.what;
  }
  // Nothing is drawn far from the items: the bottom of both pages stays blank.
  EXPECT_EQ(pages[1].ink(0, 480, 612, 792), 0);
  EXPECT_EQ(pages[2].ink(0, 430, 792, 612), 0);
  EXPECT_EQ(pages[2].ink(600, 0, 792, 612), 0);

  // Text comes back; Helvetica is not embedded, the Greek and Hebrew faces
  // are, as subsets.
  const std::string text = command_output("pdftotext -f 1 -l 1 '" + out_ + "' -");
  for (const char* expected : {"Bonjour à tous", "Καλημέρα κόσμε", "APPROVED", "200 pt"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  EXPECT_TRUE(text.find("שלום עולם") != std::string::npos || text.find("םלוע םולש") != std::string::npos) << text;
  const std::string fonts = command_output("pdffonts '" + out_ + "'");
  EXPECT_NE(fonts.find("Helvetica                            Type 1            WinAnsi          no  no  no"),
            std::string::npos)
      << fonts;
  EXPECT_NE(fonts.find("+DejaVuSans"), std::string::npos) << fonts;
  for (std::size_t at = fonts.find("+DejaVuSans"); at != std::string::npos; at = fonts.find("+DejaVuSans", at + 1)) {
    const std::string line = fonts.substr(at, fonts.find('\n', at) - at);
    EXPECT_NE(line.find("yes yes"), std::string::npos) << line;
  }
}

TEST_F(SaveWriters, StampsLandAsPlacedOnEveryTurn) {
  // A two-letter stamp is placed as a 40 x 32 box at (100, 200) of the
  // displayed page; "NO" and "WW" are wider than ten points a letter in
  // Helvetica-Bold, and still keep to the box.
  struct Case {
    int turn;
    const char* text;
    std::vector<float> rect;
  };
  const Case cases[] = {
      {0, "NO", {100, 560, 140, 592}},
      {90, "WW", {200, 100, 232, 140}},
      {180, "OK", {472, 200, 512, 232}},
      {270, "AB", {380, 652, 412, 692}},
  };
  std::vector<PageSpec> pages;
  std::string items;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    pages.push_back(PageSpec{612, 792, cases[i].turn, "", ""});
    items += std::string(i == 0 ? "" : ",") + R"({"k":"st","page":)" + std::to_string(i) +
             R"(,"x":100,"y":200,"text":")" + cases[i].text + R"(","tone":"ok"})";
  }
  write_file(in_, simple_pdf(pages));
  ASSERT_EQ(save(items), "\"Done\"");
  std::map<std::string, std::vector<float>> rects;
  for (const auto& a : annotations(out_)) rects[a.find("/Contents")->text] = numbers(a.find("/Rect"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.turn);
    EXPECT_EQ(rects[std::string("u:") + c.text], c.rect);
  }
}

TEST_F(SaveWriters, StampsInAnyScriptKeepTheirLetters) {
  // Each stamp alone on an upright page at (100, 200): read back by another
  // viewer, upper-cased, with ink in its frame and none past it; only
  // text WinAnsi cannot show embeds a subset.
  struct Case {
    const char* what;
    std::string typed, read;
    bool embedded;
  };
  const Case cases[] = {
      {"Latin", "approuvé", "APPROUVÉ", false},
      {"Greek", "Εγκρίθηκε", "ΕΓΚΡΊΘΗΚΕ", true},
      {"Cyrillic", "Утверждено", "УТВЕРЖДЕНО", true},
      {"wide capitals, squeezed into the frame", "ШШШШ", "ШШШШ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(in_, simple_pdf({PageSpec{}}));
    ASSERT_EQ(save(R"({"k":"st","page":0,"x":100,"y":200,"text":)" + json_quote(c.typed) + R"(,"tone":"no"})"),
              "\"Done\"");
    const std::string text = command_output("mutool draw -q -F txt '" + out_ + "' 1 2>/dev/null");
    EXPECT_NE(text.find(c.read), std::string::npos) << text;
    const auto annots = annotations(out_);
    ASSERT_EQ(annots.size(), 1U);
    EXPECT_EQ(annots[0].find("/Contents")->text, "u:" + c.read);
    const std::vector<float> rect = numbers(annots[0].find("/Rect"));
    ASSERT_EQ(rect.size(), 4U);
    const int x0 = static_cast<int>(rect[0]), y0 = 792 - static_cast<int>(rect[3]);
    const int x1 = static_cast<int>(rect[2]), y1 = 792 - static_cast<int>(rect[1]);
    const Grey page = render(out_, 1, dir_);
    EXPECT_GT(page.ink(x0 + 6, y0 + 6, x1 - 6, y1 - 6), 40);
    EXPECT_EQ(page.ink(0, 0, 612, 792) - page.ink(x0 - 1, y0 - 1, x1 + 1, y1 + 1), 0);
    const std::string fonts = command_output("pdffonts '" + out_ + "'");
    EXPECT_EQ(fonts.find("+DejaVuSans") != std::string::npos, c.embedded) << fonts;
    EXPECT_NE(command_output("qpdf --check '" + out_ + "'").find("No syntax or stream encoding errors found"),
              std::string::npos);
  }
}

TEST_F(SaveWriters, ImagesGetASoftMaskOnlyWhenTranslucent) {
  ASSERT_EQ(save(R"({"k":"im","page":0,"x":10,"y":10,"w":40,"h":20,"img":1},)"
                 R"({"k":"im","page":0,"x":10,"y":100,"w":40,"h":40,"img":3},)"
                 R"({"k":"im","page":0,"x":10,"y":200,"w":40,"h":20,"img":2})",
                 images()),
            "\"Done\"");
  const std::string listing = command_output("pdfimages -list '" + out_ + "'");
  // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
  std::vector<std::string> kinds;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string page, num, type, width, height, color;
    fields >> page >> num >> type >> width >> height >> color;
    if (type == "image" || type == "smask") kinds.push_back(type + " " + width + "x" + height + " " + color);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"image 4x2 rgb", "smask 4x2 gray", "image 2x2 rgb", "image 16x8 rgb"}))
      << listing;
  EXPECT_NE(command_output("qpdf --check '" + out_ + "'").find("No syntax or stream encoding errors found"),
            std::string::npos);
}

TEST_F(SaveWriters, BadImagesFailTheSaveAndLeaveTheDestination) {
  // A frame header of 4001 x 4000 pixels, over the 16 megapixel limit.
  write_file(dir_ + "/huge.jpg", with_size(jpeg_rgb(8, 8, 1, 2, 3), 4001, 4000));
  const std::string with_huge = "[[5," + json_quote(dir_ + "/huge.jpg") + "]]";
  struct Case {
    std::string what, item, images;
  };
  const Case cases[] = {
      {"no such id", R"({"k":"im","page":0,"x":10,"y":10,"w":40,"h":20,"img":99})", images()},
      {"not a picture", R"({"k":"im","page":0,"x":10,"y":10,"w":40,"h":20,"img":4})", images()},
      {"too many pixels", R"({"k":"im","page":0,"x":10,"y":10,"w":40,"h":20,"img":5})", with_huge},
  };
  for (const auto& c : cases) {
    write_file(out_, "the earlier file");
    const auto before = dir_entries(engine_.private_dir());
    EXPECT_EQ(save(c.item, c.images), "{\"Err\":\"bad_image\"}") << c.what;
    EXPECT_EQ(read_file(out_), "the earlier file") << c.what;
    EXPECT_EQ(dir_entries(engine_.private_dir()), before) << c.what << ": no temporary left behind";
  }
}

TEST_F(SaveWriters, InvalidItemsAreDroppedSilently) {
  const std::string dropped[] = {
      R"({"k":"pen","page":0,"pts":[[10,10]],"color":"","width":2,"opacity":1,"pressure":[]})",
      R"({"k":"pen","page":0,"pts":[[10,10],[14400.5,10]],"color":"","width":2,"opacity":1,"pressure":[]})",
      R"({"k":"sg","page":0,"x":10,"y":10,"w":100,"h":50,"strokes":[[[0,0]],[[1,1]]]})",
      R"({"k":"sg","page":0,"x":10,"y":10,"w":0,"h":50,"strokes":[[[0,0],[1,1]]]})",
      R"({"k":"nt","page":0,"x":10,"y":10,"text":"\u0001\u0002","color":""})",
      R"({"k":"nt","page":0,"x":-14401,"y":10,"text":"x","color":""})",
      R"({"k":"st","page":0,"x":10,"y":10,"text":"\t","tone":"ok"})",
      R"({"k":"im","page":0,"x":10,"y":10,"w":0,"h":20,"img":99})",
      R"({"k":"tx","page":0,"x":10,"y":10,"text":"  \n ","size":12,"color":"","font":"","bold":false,"italic":false,"bg":"","rotate":0})",
      R"({"k":"sh","page":0,"shape":"rect","x":10,"y":10,"w":0.5,"h":0.5,"stroke":"#000000","fill":"","width":2,"opacity":1,"dash":"","hatch":""})",
      R"({"k":"sh","page":0,"shape":"line","x":10,"y":10,"w":50,"h":5,"stroke":"","fill":"#000000","width":2,"opacity":1,"dash":"","hatch":""})",
      R"({"k":"sh","page":0,"shape":"rect","x":10,"y":10,"w":50,"h":50,"stroke":"#000000","fill":"","width":0,"opacity":1,"dash":"","hatch":""})",
      R"({"k":"me","page":0,"kind":"dist","pts":[[1,1],[2,2],[3,3]],"label":"x","lx":0,"ly":0,"color":""})",
      R"({"k":"me","page":0,"kind":"area","pts":[[1,1],[2,2]],"label":"x","lx":0,"ly":0,"color":""})",
      R"({"k":"me","page":0,"kind":"angle","pts":[[1,1],[2,2],[3,3]],"label":"x","lx":14401,"ly":0,"color":""})",
  };
  // One valid note among them shows that the others, not the whole save, were dropped.
  std::string items = R"({"k":"nt","page":0,"x":10,"y":10,"text":"kept","color":""})";
  for (const auto& item : dropped) items += "," + item;
  ASSERT_EQ(save(items), "\"Done\"");
  const auto kept = annotations(out_);
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_EQ(kept[0].find("/Contents")->text, "u:kept");
  EXPECT_NE(command_output("qpdf --check '" + out_ + "'").find("No syntax or stream encoding errors found"),
            std::string::npos);
}

}  // namespace
}  // namespace kavro::test
