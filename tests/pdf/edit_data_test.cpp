// The editor record stored with written annotations: its exact text per kind
// (member order, number forms, escapes), the kinds without one, the size cap.
#include "pdf/save/edit_data.h"

#include <gtest/gtest.h>

#include <limits>

namespace kavro::pdf {
namespace {

namespace ann = ipc::ann;

// The outer members keep a fixed order, while those inside "a" are sorted by name. Number forms
// differ too: the boxes write whole values with a fraction, as 612.0, and the annotation's own
// fields without one, as 3. A float is widened to double before printing, so 0.1f comes out as
// 0.10000000149011612, and an infinite pressure becomes null. Empty strings and empty strokes are
// kept, and UTF-8 text stays unescaped.
TEST(EditData, ExactTextPerKind) {
  const float inf = std::numeric_limits<float>::infinity();
  // `a` holds only the annotation's own object; the loop adds the wrapper, which is the same for
  // each case.
  struct Case {
    ipc::Ann item;
    std::string a;
  };
  const Case cases[] = {
      {ann::Hl{0, 1, 2, 3, 4, "#ff0000"}, R"({"color":"#ff0000","h":4,"k":"hl","page":0,"w":3,"x":1,"y":2})"},
      {ann::Pen{1, {{1.5f, 2}, {3, 4}}, "#000000", 0.1f, 1, {0.5f, inf}},
       R"({"color":"#000000","k":"pen","opacity":1,"page":1,"pressure":[0.5,null],"pts":[[1.5,2],[3,4]],)"
       R"("width":0.10000000149011612})"},
      {ann::Tx{0, 1, 2, "\xC3\xA9\"\n", 12, "", "Helvetica", true, false, "#ffffff", -90},
       R"({"bg":"#ffffff","bold":true,"color":"","font":"Helvetica","italic":false,"k":"tx","page":0,)"
       R"("rotate":-90,"size":12,"text":")"
       "\xC3\xA9"
       R"(\"\n","x":1,"y":2})"},
      {ann::Mk{2, "ul", {{1, 2, 3, 4}, {5, 6, 7, 8}}, ""},
       R"({"color":"","k":"mk","kind":"ul","page":2,"rects":[[1,2,3,4],[5,6,7,8]]})"},
      {ann::Nt{0, 1, 2, "note", "#ffd60a"}, R"({"color":"#ffd60a","k":"nt","page":0,"text":"note","x":1,"y":2})"},
      {ann::St{0, 1, 2, "Payé", "green"}, R"({"k":"st","page":0,"text":"Payé","tone":"green","x":1,"y":2})"},
      {ann::Lk{0, 1, 2, 3, 4, "https://example.org"},
       R"({"h":4,"k":"lk","page":0,"target":"https://example.org","w":3,"x":1,"y":2})"},
      {ann::Sg{0, 0, 0, 1, 2, {{{1, 2}}, {}}}, R"({"h":2,"k":"sg","page":0,"strokes":[[[1,2]],[]],"w":1,"x":0,"y":0})"},
      {ann::Sh{0, "rect", 1, 2, -3, 4, "#000000", "", 1, 0.5f, "dash", "none"},
       R"({"dash":"dash","fill":"","h":4,"hatch":"none","k":"sh","opacity":0.5,"page":0,"shape":"rect",)"
       R"("stroke":"#000000","w":-3,"width":1,"x":1,"y":2})"},
      {ann::Me{0, "dist", {{0, 0}, {10, 0}}, "10 cm", 5, -2, "#ff0000"},
       R"({"color":"#ff0000","k":"me","kind":"dist","label":"10 cm","lx":5,"ly":-2,"page":0,"pts":[[0,0],[10,0]]})"},
  };
  for (const auto& c : cases) {
    const auto json = edit_data_json(c.item, {0, 0, 612, 792}, 90, {10.5f, 20, 30, 40});
    ASSERT_TRUE(json.has_value()) << c.a;
    EXPECT_EQ(*json, R"({"v":1,"vb":[0.0,0.0,612.0,792.0],"rot":90,"rect":[10.5,20.0,30.0,40.0],"a":)" + c.a + "}");
  }
}

// Images and zones give no record whatever their size; for the other kinds the cap applies to the
// whole JSON text, not just to the annotation's text.
TEST(EditData, NoRecordForImagesZonesOrAboveTheCap) {
  EXPECT_FALSE(edit_data_json(ann::Im{0, 1, 2, 3, 4, 7}, {0, 0, 1, 1}, 0, {0, 0, 1, 1}).has_value());
  EXPECT_FALSE(edit_data_json(ann::Rd{0, 1, 2, 3, 4, "black"}, {0, 0, 1, 1}, 0, {0, 0, 1, 1}).has_value());
  const auto sized = [](std::size_t bytes) {
    return edit_data_json(ann::Tx{0, 0, 0, std::string(bytes, 'a'), 12, "", "", false, false, "", 0}, {0, 0, 1, 1}, 0,
                          {0, 0, 1, 1});
  };
  // The text alone fills the cap: no record. Well below it, one.
  EXPECT_FALSE(sized(524'288).has_value());
  const auto small = sized(1000);
  ASSERT_TRUE(small.has_value());
  // The letter 'a' needs no escape and the other fields stay the same, so the record grows by one
  // byte per letter, and this difference holds for any length.
  const std::size_t overhead = small->size() - 1000;
  // A record of exactly 524,288 bytes is still written; one byte more and there is none.
  EXPECT_TRUE(sized(524'288 - overhead).has_value());
  EXPECT_FALSE(sized(524'288 - overhead + 1).has_value());
  // Non-finite boxes are written as null.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN turns into null both in the outer box and in the annotation, and the record is still
  // written. The fallback to an empty string makes a missing record show up as a failed
  // comparison.
  EXPECT_EQ(edit_data_json(ann::Hl{0, nan, 0, 1, 1, ""}, {nan, 0, 1, 1}, 0, {0, 0, 1, 1}).value_or(""),
            R"({"v":1,"vb":[null,0.0,1.0,1.0],"rot":0,"rect":[0.0,0.0,1.0,1.0],)"
            R"("a":{"color":"","h":1,"k":"hl","page":0,"w":1,"x":null,"y":0}})");
}

}  // namespace
}  // namespace kavro::pdf
