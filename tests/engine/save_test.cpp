// Save through the real, confined engine: annotations written where the user
// drew them on upright and turned pages, checked with qpdf and mutool; links,
// colours and invalid items; removal without a dangling reference; failing
// saves that leave the destination as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>

#include "engine_harness.h"
#include "ipc/json_reader.h"
#include "pdf_builder.h"
#include "tool_output.h"

namespace kavro::test {
namespace {

bool qpdf_check(const std::string& path) {
  return std::system(("qpdf --check '" + path + "' > /dev/null 2>&1").c_str()) == 0;
}

std::vector<std::pair<std::string, ipc::JsonValue>> annotations_of(const std::map<std::string, ipc::JsonValue>& objects,
                                                                   const std::string& subtype) {
  std::vector<std::pair<std::string, ipc::JsonValue>> out;
  for (const auto& [ref, value] : objects) {
    const auto* s = value.find("/Subtype");
    if (s != nullptr && s->text == "/" + subtype) out.emplace_back(ref, value);
  }
  return out;
}

std::vector<double> numbers(const ipc::JsonValue* array) {
  std::vector<double> out;
  if (array == nullptr) return out;
  for (const auto& item : array->items) out.push_back(item.as_f64().value_or(-1e9));
  return out;
}

void expect_near(const std::vector<double>& got, const std::vector<double>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.001) << what << " [" << i << "]";
}

// Every "N G R" text in the value, at any depth.
void collect_refs(const ipc::JsonValue& value, std::vector<std::string>& out) {
  if (value.kind == ipc::JsonKind::string && value.text.ends_with(" R") && !value.text.starts_with("u:") &&
      !value.text.starts_with("/")) {
    out.push_back(value.text);
  }
  for (const auto& item : value.items) collect_refs(item, out);
  for (const auto& [key, member] : value.members) collect_refs(member, out);
}

struct Pixel {
  int r = 0, g = 0, b = 0;
};

// One page drawn by mutool at 72 dots per inch: one pixel per point of the
// displayed page.
class Drawing {
 public:
  Drawing(const std::string& pdf, int page, const std::string& dir) {
    const std::string ppm = dir + "/page.ppm";
    command_output("mutool draw -q -r 72 -c rgb -o '" + ppm + "' '" + pdf + "' " + std::to_string(page) +
                   " 2>/dev/null");
    bytes_ = read_file(ppm);
    std::remove(ppm.c_str());
    int depth = 0, used = 0;
    if (std::sscanf(bytes_.c_str(), "P6 %d %d %d%n", &width_, &height_, &depth, &used) == 3) {
      offset_ = static_cast<std::size_t>(used) + 1;
    }
  }
  int width() const { return width_; }
  int height() const { return height_; }
  Pixel at(int x, int y) const {
    const std::size_t i = offset_ + 3 * static_cast<std::size_t>(y * width_ + x);
    if (offset_ == 0 || i + 2 >= bytes_.size()) return {};
    return {static_cast<unsigned char>(bytes_[i]), static_cast<unsigned char>(bytes_[i + 1]),
            static_cast<unsigned char>(bytes_[i + 2])};
  }

 private:
  std::string bytes_;
  std::size_t offset_ = 0;
  int width_ = 0, height_ = 0;
};

bool is_white(Pixel p) { return p.r > 245 && p.g > 245 && p.b > 245; }

class EngineSave : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(source_, simple_pdf({PageSpec{}, PageSpec{612, 792, 90, "", ""}}));
    write_file(out_, "old contents");
  }

  std::string open(const std::string& path) { return engine_.request(open_request(path)); }
  // Opens the source, then saves with the given members.
  std::string save(const std::string& add, const std::string& remove = "[]") {
    EXPECT_EQ(open(source_).rfind("{\"Opened\":", 0), 0u);
    return engine_.request("{\"Save\":{\"out\":" + json_quote(out_) + ",\"add\":" + add + ",\"remove\":" + remove +
                           ",\"fields\":[],\"images\":[],\"texts\":[]}}");
  }
  void expect_untouched(const std::string& what) {
    EXPECT_EQ(read_file(out_), "old contents") << what;
    EXPECT_EQ(dir_entries(engine_.private_dir()), std::set<std::string>{"out.pdf"}) << what;
  }

  EngineProcess engine_;
  std::string dir_ = make_temp_dir();
  std::string source_ = dir_ + "/source.pdf";
  // The confined engine writes only inside its private directory.
  std::string out_ = engine_.private_dir() + "/out.pdf";
};

TEST_F(EngineSave, HighlightsLandWhereDrawnOnUprightAndTurnedPages) {
  ASSERT_EQ(save(R"([{"k":"hl","page":0,"x":100,"y":50,"w":200,"h":30,"color":"#ff0000"},)"
                 R"({"k":"hl","page":1,"x":10,"y":20,"w":30,"h":40,"color":""}])"),
            "\"Done\"");
  EXPECT_EQ(engine_.request("\"Info\""), "{\"Err\":\"no_such_doc\"}");  // closed for the application to reopen
  ASSERT_TRUE(qpdf_check(out_));

  const auto highlights = annotations_of(objects_of(out_), "Highlight");
  ASSERT_EQ(highlights.size(), 2u);
  const auto& upright =
      highlights[0].second.find("/Rect")->items[0].as_f64() == 100.0 ? highlights[0].second : highlights[1].second;
  const auto& turned = &upright == &highlights[0].second ? highlights[1].second : highlights[0].second;
  expect_near(numbers(upright.find("/Rect")), {100, 712, 300, 742}, "upright Rect");
  expect_near(numbers(upright.find("/QuadPoints")), {100, 742, 300, 742, 100, 712, 300, 712}, "upright quads");
  expect_near(numbers(upright.find("/C")), {1, 0, 0}, "upright colour");
  EXPECT_EQ(upright.find("/F")->text, "4");
  EXPECT_EQ(upright.find("/PDFKavroEdit")->text,
            R"(u:{"v":1,"vb":[0.0,0.0,612.0,792.0],"rot":0,"rect":[100.0,712.0,300.0,742.0],)"
            R"("a":{"color":"#ff0000","h":30,"k":"hl","page":0,"w":200,"x":100,"y":50}})");
  // On the page turned by 90 degrees the displayed page is 792 wide and 612 high.
  expect_near(numbers(turned.find("/Rect")), {20, 10, 60, 40}, "turned Rect");
  expect_near(numbers(turned.find("/QuadPoints")), {20, 10, 20, 40, 60, 10, 60, 40}, "turned quads");
  expect_near(numbers(turned.find("/C")), {1, 0.84, 0.04}, "default yellow");

  // Ink where the highlight was drawn, on the page as displayed.
  const Drawing first(out_, 1, dir_);
  ASSERT_EQ(first.width(), 612);
  const Pixel red = first.at(200, 65);
  EXPECT_TRUE(red.r > 200 && red.g < 60 && red.b < 60) << red.r << "," << red.g << "," << red.b;
  EXPECT_TRUE(is_white(first.at(200, 120)));
  const Drawing second(out_, 2, dir_);
  ASSERT_EQ(second.width(), 792);
  const Pixel yellow = second.at(25, 40);
  EXPECT_TRUE(yellow.r > 200 && yellow.g > 180 && yellow.b < 80) << yellow.r << "," << yellow.g << "," << yellow.b;
  EXPECT_TRUE(is_white(second.at(25, 100)));
  EXPECT_TRUE(is_white(second.at(100, 40)));

  // Listed again with the items they were made from.
  ASSERT_EQ(open(out_).rfind("{\"Opened\":", 0), 0u);
  const std::string listed = engine_.request("\"ListAnnots\"");
  EXPECT_NE(listed.find(R"(\"color\":\"#ff0000\",\"h\":30,\"k\":\"hl\",\"page\":0)"), std::string::npos) << listed;
  EXPECT_NE(listed.find(R"(\"color\":\"\",\"h\":40,\"k\":\"hl\",\"page\":1)"), std::string::npos) << listed;
}

TEST_F(EngineSave, RotationsAndAnnotsEntriesOfEveryForm) {
  // Pages 3..6 and 7 (under an intermediate node with Rotate 90); 8 the array
  // page 3's Annots names.
  write_file(source_, build_pdf({
                          "<< /Type /Catalog /Pages 2 0 R >>",
                          "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 9 0 R] /Count 5 /MediaBox [0 0 612 792] >>",
                          "<< /Type /Page /Parent 2 0 R /Rotate -90 /Annots 8 0 R >>",
                          "<< /Type /Page /Parent 2 0 R /Rotate 450 /Annots 12 >>",
                          "<< /Type /Page /Parent 2 0 R /Rotate 45 >>",
                          "<< /Type /Page /Parent 2 0 R /Rotate /Droite >>",
                          "<< /Type /Page /Parent 9 0 R >>",
                          "[]",
                          "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R] /Count 1 /Rotate 90 >>",
                      }));
  std::string add = "[";
  for (int page = 0; page < 5; ++page) {
    add += std::string(page ? "," : "") + R"({"k":"hl","page":)" + std::to_string(page) +
           R"(,"x":10,"y":20,"w":30,"h":40,"color":""})";
  }
  ASSERT_EQ(save(add + "]"), "\"Done\"");
  ASSERT_TRUE(qpdf_check(out_));
  const auto objects = objects_of(out_);
  const auto rect_on = [&](const std::string& page) {
    const auto* annots = objects.at(page).find("/Annots");
    if (annots == nullptr) return std::vector<double>{};
    const ipc::JsonValue& list = annots->kind == ipc::JsonKind::string ? objects.at(annots->text) : *annots;
    if (list.items.size() != 1) return std::vector<double>{};
    return numbers(objects.at(list.items[0].text).find("/Rect"));
  };
  expect_near(rect_on("3 0 R"), {552, 752, 592, 782}, "Rotate -90 acts as 270");
  EXPECT_EQ(objects.at("3 0 R").find("/Annots")->text, "8 0 R");  // the named array received it
  expect_near(rect_on("4 0 R"), {20, 10, 60, 40}, "Rotate 450 acts as 90, a number Annots replaced");
  expect_near(rect_on("5 0 R"), {10, 732, 40, 772}, "Rotate 45 acts as 0, no Annots before");
  expect_near(rect_on("6 0 R"), {10, 732, 40, 772}, "a name as Rotate acts as 0");
  expect_near(rect_on("7 0 R"), {20, 10, 60, 40}, "inherited Rotate 90");
}

TEST_F(EngineSave, MarkupKindsColoursAndLineWidths) {
  ASSERT_EQ(save(R"([{"k":"mk","page":0,"kind":"ul","rects":[[10,10,100,10],[10,30,50,10]],"color":""},)"
                 R"({"k":"mk","page":0,"kind":"so","rects":[[10,60,100,5]],"color":"#00FF00"},)"
                 R"({"k":"hl","page":0,"x":1,"y":1,"w":1,"h":1,"color":"#FF0000"},)"
                 R"({"k":"hl","page":0,"x":2,"y":1,"w":1,"h":1,"color":"red"},)"
                 R"({"k":"hl","page":0,"x":3,"y":1,"w":1,"h":1,"color":"#ff000"},)"
                 R"({"k":"hl","page":0,"x":4,"y":1,"w":1,"h":1,"color":"#ff0000ff"}])"),
            "\"Done\"");
  ASSERT_TRUE(qpdf_check(out_));
  const auto objects = objects_of(out_);
  const auto underline = annotations_of(objects, "Underline");
  ASSERT_EQ(underline.size(), 1u);
  expect_near(numbers(underline[0].second.find("/C")), {0.1, 0.35, 0.85}, "underline default");
  expect_near(numbers(underline[0].second.find("/Rect")), {10, 752, 110, 782}, "bounds of both boxes");
  expect_near(numbers(underline[0].second.find("/QuadPoints")),
              {10, 782, 110, 782, 10, 772, 110, 772, 10, 762, 60, 762, 10, 752, 60, 752}, "two boxes");
  const std::string ap = underline[0].second.find("/AP")->find("/N")->text;
  const std::string number = ap.substr(0, ap.find(' '));
  const std::string content = command_output("qpdf --show-object=" + number + " --filtered-stream-data '" + out_ + "'");
  EXPECT_EQ(content, "0.1 0.35 0.85 rg 0.1 0.35 0.85 RG 0.7 w 10 772.6 m 110 772.6 l S 0.7 w 10 752.6 m 60 752.6 l S ");

  const auto strike = annotations_of(objects, "StrikeOut");
  ASSERT_EQ(strike.size(), 1u);
  expect_near(numbers(strike[0].second.find("/C")), {0, 1, 0}, "strike-out colour");
  const std::string strike_ap = strike[0].second.find("/AP")->find("/N")->text;
  const std::string strike_content = command_output("qpdf --show-object=" + strike_ap.substr(0, strike_ap.find(' ')) +
                                                    " --filtered-stream-data '" + out_ + "'");
  EXPECT_NE(strike_content.find(" RG 0.6 w 10 729.4 m 110 729.4 l S"), std::string::npos) << strike_content;

  // Colours: exactly "#" and six hexadecimal digits, else the default yellow.
  std::map<double, std::vector<double>> colours;
  for (const auto& [ref, annot] : annotations_of(objects, "Highlight")) {
    colours[numbers(annot.find("/Rect"))[0]] = numbers(annot.find("/C"));
  }
  expect_near(colours[1], {1, 0, 0}, "#FF0000");
  for (double x : {2.0, 3.0, 4.0}) expect_near(colours[x], {1, 0.84, 0.04}, "x " + std::to_string(x));
}

TEST_F(EngineSave, InvalidItemsAreDroppedSilently) {
  const std::string many_rects = [] {
    std::string rects;
    for (int i = 0; i < 501; ++i) rects += std::string(i ? "," : "") + "[1,1,1,1]";
    return rects;
  }();
  const std::string add = R"([{"k":"hl","page":0,"x":10,"y":10,"w":10,"h":10,"color":""},)"
                          R"({"k":"hl","page":0,"x":14400,"y":0,"w":1,"h":1,"color":""},)"
                          R"({"k":"hl","page":0,"x":14400.5,"y":0,"w":1,"h":1,"color":""},)"
                          R"({"k":"hl","page":0,"x":1e39,"y":0,"w":1,"h":1,"color":""},)"
                          R"({"k":"hl","page":0,"x":0,"y":-1e39,"w":1,"h":1,"color":""},)"
                          R"({"k":"hl","page":0,"x":0,"y":0,"w":0,"h":1,"color":""},)"
                          R"({"k":"hl","page":0,"x":0,"y":0,"w":1,"h":-1,"color":""},)"
                          R"({"k":"mk","page":0,"kind":"ul","rects":[],"color":""},)"
                          R"({"k":"mk","page":0,"kind":"ul","rects":[)" +
                          many_rects +
                          R"(],"color":""},)"
                          R"({"k":"mk","page":0,"kind":"ul","rects":[[1,1,1,1],[1,1,0,1]],"color":""},)"
                          R"j({"k":"lk","page":0,"x":0,"y":0,"w":0,"h":1,"target":"javascript:alert(1)"},)j"
                          R"({"k":"rd","page":0,"x":0,"y":0,"w":1e39,"h":1,"mode":"black"}])";
  ASSERT_EQ(save(add), "\"Done\"");
  ASSERT_TRUE(qpdf_check(out_));
  const auto objects = objects_of(out_);
  EXPECT_EQ(annotations_of(objects, "Highlight").size(), 2u);
  EXPECT_EQ(annotations_of(objects, "Underline").size(), 0u);
  EXPECT_EQ(annotations_of(objects, "Link").size(), 0u);
}

TEST_F(EngineSave, LinkTargets) {
  write_file(source_, simple_pdf({PageSpec{}, PageSpec{}}));
  const std::string long_web = "https://example.org/" + std::string(1980, 'a');  // 2000 bytes
  struct Case {
    std::string target;
    bool accepted;
  };
  const Case cases[] = {
      {"2", true},
      {"mailto:moi@example.org", true},
      {"http://example.org/a?b=c", true},
      {long_web, true},
      {long_web + "a", false},
      {"3", false},
      {"0", false},
      {"99999999999", false},
      {"", false},
      {"https://a b", false},
      {"ftp://example.org", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://caf\xC3\xA9.example", false},
  };
  for (const auto& c : cases) {
    const std::string reply =
        save(R"([{"k":"lk","page":0,"x":10,"y":10,"w":50,"h":20,"target":)" + json_quote(c.target) + "}]");
    if (!c.accepted) {
      EXPECT_EQ(reply, "{\"Err\":\"bad_url\"}") << c.target;
      expect_untouched(c.target);
      continue;
    }
    ASSERT_EQ(reply, "\"Done\"") << c.target;
    ASSERT_TRUE(qpdf_check(out_)) << c.target;
    const auto objects = objects_of(out_);
    const auto links = annotations_of(objects, "Link");
    ASSERT_EQ(links.size(), 1u) << c.target;
    const auto& link = links[0].second;
    EXPECT_EQ(link.find("/AP"), nullptr);
    expect_near(numbers(link.find("/Border")), {0, 0, 0}, "border");
    if (c.target == "2") {
      const auto* dest = link.find("/Dest");
      ASSERT_NE(dest, nullptr);
      ASSERT_EQ(dest->items.size(), 2u);
      EXPECT_EQ(dest->items[1].text, "/Fit");
      const auto& page = objects.at(dest->items[0].text);
      EXPECT_EQ(page.find("/Type")->text, "/Page");
      // The second page of the tree.
      EXPECT_EQ(objects.at("2 0 R").find("/Kids")->items[1].text, dest->items[0].text);
    } else {
      const auto* action = link.find("/A");
      ASSERT_NE(action, nullptr);
      EXPECT_EQ(action->find("/S")->text, "/URI");
      EXPECT_EQ(action->find("/URI")->text, "u:" + c.target);
    }
    write_file(out_, "old contents");
  }
}

TEST_F(EngineSave, RemovedAnnotationsLeaveNoReferenceBehind) {
  // 4 a highlight with its popup 5 and appearance 6; 7 a widget; 8 a reply to 4.
  write_file(source_, build_pdf({
                          "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] >> >>",
                          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 9 0 R "
                          "/Annots [4 0 R 5 0 R 7 0 R 8 0 R 4 0 R] >>",
                          "<< /Type /Annot /Subtype /Highlight /Rect [10 10 50 50] /QuadPoints [10 50 50 50 10 10 50 "
                          "10] /Popup 5 0 R /AP << /N 6 0 R >> >>",
                          "<< /Type /Annot /Subtype /Popup /Parent 4 0 R /Rect [60 60 200 120] >>",
                          "<< /Type /XObject /Subtype /Form /BBox [10 10 50 50] /Length 0 >>\nstream\n\nendstream",
                          "<< /Type /Annot /Subtype /Widget /FT /Tx /T (nom) /Rect [300 300 400 320] >>",
                          "<< /Type /Annot /Subtype /Text /IRT 4 0 R /Rect [0 0 20 20] >>",
                          "<< /Length 0 >>\nstream\n\nendstream",
                      }));
  // Twice the highlight, a widget, a missing object.
  ASSERT_EQ(save("[]", "[[4,0],[4,0],[7,0],[99,0]]"), "\"Done\"");
  ASSERT_TRUE(qpdf_check(out_));
  const auto objects = objects_of(out_);
  EXPECT_TRUE(annotations_of(objects, "Highlight").empty());
  ASSERT_EQ(annotations_of(objects, "Widget").size(), 1u);
  const auto popups = annotations_of(objects, "Popup");
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0].second.find("/Parent"), nullptr);
  const auto replies = annotations_of(objects, "Text");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].second.find("/IRT"), nullptr);
  // Every reference left names a real object; the page keeps the others.
  std::vector<std::string> refs;
  for (const auto& [ref, value] : objects) collect_refs(value, refs);
  for (const auto& ref : refs) {
    const auto found = objects.find(ref);
    ASSERT_NE(found, objects.end()) << ref;
    EXPECT_NE(found->second.kind, ipc::JsonKind::null) << ref;
  }
  for (const auto& [ref, value] : objects) {
    if (const auto* type = value.find("/Type"); type != nullptr && type->text == "/Page") {
      EXPECT_EQ(value.find("/Annots")->items.size(), 3u);
    }
  }
  // The removed highlight's appearance stays, unreferenced, as nothing was redacted.
  int forms = 0;
  for (const auto& [ref, value] : objects) {
    if (const auto* s = value.find("/Subtype"); s != nullptr && s->text == "/Form") ++forms;
  }
  EXPECT_EQ(forms, 1);
}

TEST_F(EngineSave, RefusedSavesLeaveTheDestinationAndNoTemporary) {
  struct Case {
    std::string name, add, reply;
  };
  const Case cases[] = {
      {"page beyond the document", R"([{"k":"hl","page":7,"x":1,"y":1,"w":1,"h":1,"color":""}])",
       "{\"Err\":\"corrupted\"}"},
      {"bad link after a good highlight",
       R"([{"k":"hl","page":0,"x":1,"y":1,"w":1,"h":1,"color":""},{"k":"lk","page":0,"x":1,"y":1,"w":1,"h":1,"target":"5"}])",
       "{\"Err\":\"bad_url\"}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(save(c.add), c.reply) << c.name;
    expect_untouched(c.name);
    EXPECT_EQ(engine_.request("\"Info\""), "{\"Err\":\"no_such_doc\"}") << c.name;
  }
  // No document open (the source is still known): the result is compared with 0 pages.
  EXPECT_EQ(engine_.request("{\"Save\":{\"out\":" + json_quote(out_) +
                            R"(,"add":[],"remove":[],"fields":[],"images":[],"texts":[]}})"),
            "{\"Err\":\"unsupported\"}");
  expect_untouched("no document open");
  // An image file that cannot be read: refused before anything, the document stays open.
  ASSERT_EQ(open(source_).rfind("{\"Opened\":", 0), 0u);
  EXPECT_EQ(engine_.request("{\"Save\":{\"out\":" + json_quote(out_) +
                            R"(,"add":[],"remove":[],"fields":[],"images":[[1,"/nonexistent.png"]],"texts":[]}})"),
            "{\"Err\":\"io\"}");
  EXPECT_EQ(engine_.request("\"Info\"").rfind("{\"Info\":", 0), 0u);
  expect_untouched("unreadable image");
  // An encrypted source is refused even with nothing to change, opened with
  // or without a password, and the refusal says that its protection is in the way.
  for (const std::string password : {"", "lire"}) {
    ASSERT_EQ(
        std::system(
            ("qpdf --encrypt '" + password + "' owner 256 -- '" + source_ + "' '" + dir_ + "/locked.pdf'").c_str()),
        0);
    ASSERT_EQ(engine_.request(open_request(dir_ + "/locked.pdf", password)).rfind("{\"Opened\":", 0), 0u);
    EXPECT_EQ(engine_.request("{\"Save\":{\"out\":" + json_quote(out_) +
                              R"(,"add":[],"remove":[],"fields":[],"images":[],"texts":[]}})"),
              "{\"Err\":\"unsupported:protected\"}")
        << password;
    expect_untouched("encrypted");
  }
}

}  // namespace
}  // namespace kavro::test
