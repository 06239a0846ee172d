/*
 * Checks how annotation records inside a Save request are decoded, both as a JSON object tagged by
 * "k" and as an array that starts with the tag. The tests pass record text to decode_added, which
 * wraps it in a complete request and runs the whole request decoder, so a refused record appears
 * as a refused request. Most tables go through check, which compares kind and value with an
 * expected annotation. The per-kind test builds its texts from a table of field names and sample
 * values, and tries each required field missing in turn.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ipc/req.h"

namespace kavro::ipc {
namespace {

// Decodes a Save request whose add list holds `annotations`; nullopt when refused.
std::optional<std::vector<Ann>> decode_added(std::string_view annotations) {
  // The wrapper has to be a valid Save on its own, because the tests read nullopt as "this
  // annotation was refused"; a mistake here would let the failing cases pass for the wrong reason.
  // The text is pasted unescaped between the brackets, so a caller can pass several records
  // separated by commas.
  const std::string body = std::string(R"({"Save":{"out":"o","add":[)") + std::string(annotations) +
                           R"(],"remove":[],"fields":[],"images":[],"texts":[]}})";
  const auto request = deserialize_req(body);
  if (!request) return std::nullopt;
  return std::get<req::Save>(*request).add;
}

// One record text and the annotation it must give. An empty expected means that the request as a
// whole must be refused.
struct Case {
  std::string json;
  std::optional<Ann> expected;
};

const std::optional<Ann> kFails = std::nullopt;

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const auto added = decode_added(c.json);
    EXPECT_EQ(added.has_value(), c.expected.has_value()) << c.json;
    // A mismatch in has_value is reported above without stopping, so both sides must be tested
    // before either is dereferenced.
    if (added && c.expected) {
      // front() needs a non-empty list. A failed ASSERT leaves check only, skipping its remaining
      // cases, while the calling test goes on.
      ASSERT_EQ(added->size(), 1u) << c.json;
      // Comparing the index separately tells a wrong kind of annotation from a right kind with
      // wrong field values.
      EXPECT_EQ(added->front().index(), c.expected->index()) << c.json;
      EXPECT_TRUE(added->front() == *c.expected) << c.json;
    }
  }
}

TEST(AnnotationDecoder, TagAndMembers) {
  // The first three rows share this value and differ only in where "k" stands, so members that
  // come before the tag must be kept until the kind is known.
  const ann::Hl hl{3, 1, 2, 10, 20, "#ff0000"};
  // Unknown members are dropped, even repeated ones such as "z", and so are "text" and "tone",
  // which belong to other kinds. A repeated known member or a repeated tag is refused, even when
  // both values agree. Of the fields of "hl", only color may be missing, and it then becomes an
  // empty string.
  check({
      {R"({"k":"hl","page":3,"x":1,"y":2,"w":10,"h":20,"color":"#ff0000"})", hl},
      {R"({"page":3,"x":1,"y":2,"w":10,"h":20,"color":"#ff0000","k":"hl"})", hl},  // the tag last
      {R"({"page":3,"x":1,"k":"hl","y":2,"w":10,"h":20,"color":"#ff0000"})", hl},
      {R"({"k":"hl","page":3,"x":1,"y":2,"w":10,"h":20})", ann::Hl{3, 1, 2, 10, 20, ""}},
      {R"({"k":"hl","page":3,"x":1,"y":2,"w":10,"h":20,"text":"dropped","tone":[{}]})", ann::Hl{3, 1, 2, 10, 20, ""}},
      {R"({"k":"hl","page":3,"x":1,"y":2,"w":10,"h":20,"z":1,"z":2})", ann::Hl{3, 1, 2, 10, 20, ""}},
      {R"({"k":"hl","page":3,"x":1,"x":1,"y":2,"w":10,"h":20})", kFails},
      {R"({"page":3,"x":1,"y":2,"w":10,"h":20})", kFails},  // no tag
      {R"({"k":"hl","k":"hl","page":3,"x":1,"y":2,"w":10,"h":20})", kFails},
      {R"({"k":"HL","page":3,"x":1,"y":2,"w":10,"h":20})", kFails},
      {R"({"k":1,"page":3,"x":1,"y":2,"w":10,"h":20})", kFails},
      {R"({"k":null,"page":3,"x":1,"y":2,"w":10,"h":20})", kFails},
      {R"({"k":"zz","page":3,"x":1,"y":2,"w":10,"h":20})", kFails},
      {R"({"k":"hl","page":3,"x":1,"y":2,"w":10})", kFails},
      {R"({"k":"hl","page":3,"x":1,"y":2,"w":10,"h":20,"color":null})", kFails},  // null is no default
      {R"({"k":"hl","page":3,"x":null,"y":2,"w":10,"h":20})", kFails},
      {R"({"k":"hl","page":3,"x":"1","y":2,"w":10,"h":20})", kFails},
      {R"({"k":"hl","page":3,"x":1,"y":2,"w":10,"h":20,"extra":[1,]})", kFails},  // held values must be well-formed
      {R"("hl")", kFails},
      {"null", kFails},
  });
}

TEST(AnnotationDecoder, FieldForms) {
  // These helpers complete a record around one raw JSON value, so a refusal can come only from
  // that value. Strings must bring their own quotes, as in "\"1\"".
  const auto hl_page = [](std::string_view page) {
    return std::string(R"({"k":"hl","x":0,"y":0,"w":0,"h":0,"page":)") + std::string(page) + "}";
  };
  const auto tx_rotate = [](std::string_view rotate) {
    return std::string(R"({"k":"tx","page":0,"x":0,"y":0,"text":"t","rotate":)") + std::string(rotate) + "}";
  };
  const auto im_img = [](std::string_view img) {
    return std::string(R"({"k":"im","page":0,"x":0,"y":0,"w":0,"h":0,"img":)") + std::string(img) + "}";
  };
  const auto pen_pts = [](std::string_view pts) {
    return std::string(R"({"k":"pen","page":0,"pts":)") + std::string(pts) + "}";
  };
  // Only page, x, y, text and rotate are in the text built by tx_rotate; the other values here are
  // the defaults the decoder must fill in.
  ann::Tx tx{0, 0, 0, "t", 0, "", "", false, false, "", -90};
  // Integer fields are bounded by their width: page stops at 65535, rotate refuses 2147483648, and
  // img takes the full unsigned 64-bit range. A whole number spelled 1.0 or 1e2 is still refused.
  // Floats are looser: an opacity of 1e400 becomes infinity. A point has exactly two numbers and a
  // rectangle exactly four, while an empty stroke or point list is accepted.
  check({
      {hl_page("65535"), ann::Hl{65535, 0, 0, 0, 0, ""}},
      {hl_page("65536"), kFails},
      {hl_page("-1"), kFails},
      {hl_page("1.0"), kFails},
      {hl_page("1e2"), kFails},
      {hl_page("\"1\""), kFails},
      {tx_rotate("-90"), tx},
      {tx_rotate("2147483648"), kFails},
      {tx_rotate("90.0"), kFails},
      {im_img("18446744073709551615"), ann::Im{0, 0, 0, 0, 0, UINT64_MAX}},
      {im_img("-1"), kFails},
      {pen_pts("[]"), ann::Pen{0, {}, "", 0, 0, {}}},
      {pen_pts("[[1,2],[3.5,-4]]"), ann::Pen{0, {{1, 2}, {3.5f, -4}}, "", 0, 0, {}}},
      {pen_pts("[[1]]"), kFails},
      {pen_pts("[[1,2,3]]"), kFails},
      {pen_pts("[[1,null]]"), kFails},
      {pen_pts("[{\"x\":1,\"y\":2}]"), kFails},
      {R"({"k":"pen","page":0,"pts":[],"pressure":[0.5,1],"width":2,"opacity":1e400})",
       ann::Pen{0, {}, "", 2, std::numeric_limits<float>::infinity(), {0.5f, 1}}},
      {R"({"k":"mk","page":1,"kind":"underline","rects":[[1,2,3,4]]})", ann::Mk{1, "underline", {{1, 2, 3, 4}}, ""}},
      {R"({"k":"mk","page":1,"kind":"underline","rects":[[1,2,3]]})", kFails},
      {R"({"k":"mk","page":1,"kind":"underline","rects":[[1,2,3,4,5]]})", kFails},
      {R"({"k":"sg","page":0,"x":0,"y":0,"w":1,"h":1,"strokes":[[[0,0],[1,1]],[]]})",
       ann::Sg{0, 0, 0, 1, 1, {{{0, 0}, {1, 1}}, {}}}},
      {R"({"k":"tx","page":0,"x":0,"y":0,"text":"t","bold":1})", kFails},
  });
}

TEST(AnnotationDecoder, RequiredFieldsPerKind) {
  // Each kind with every field given, and with each required field left out in turn.
  struct Kind {
    std::string tag;
    // Field name and raw JSON value, in the order the array form expects, since array() writes the
    // values by position.
    std::vector<std::pair<std::string, std::string>> fields;
    // How many leading entries of fields are mandatory. Required fields must therefore come first
    // in the list, with the optional ones after them.
    std::size_t required;
  };
  // The rows must follow the order of the alternatives in Ann, because the position of a row is
  // compared with index(): "hl" is 0, "pen" is 1 and "me" is 11.
  const Kind kinds[] = {
      {"hl", {{"page", "0"}, {"x", "0"}, {"y", "0"}, {"w", "0"}, {"h", "0"}, {"color", "\"\""}}, 5},
      {"pen",
       {{"page", "0"}, {"pts", "[]"}, {"color", "\"\""}, {"width", "0"}, {"opacity", "0"}, {"pressure", "[]"}},
       2},
      {"tx",
       {{"page", "0"},
        {"x", "0"},
        {"y", "0"},
        {"text", "\"\""},
        {"size", "0"},
        {"color", "\"\""},
        {"font", "\"\""},
        {"bold", "false"},
        {"italic", "false"},
        {"bg", "\"\""},
        {"rotate", "0"}},
       4},
      {"mk", {{"page", "0"}, {"kind", "\"\""}, {"rects", "[]"}, {"color", "\"\""}}, 3},
      {"nt", {{"page", "0"}, {"x", "0"}, {"y", "0"}, {"text", "\"\""}, {"color", "\"\""}}, 4},
      {"st", {{"page", "0"}, {"x", "0"}, {"y", "0"}, {"text", "\"\""}, {"tone", "\"\""}}, 5},
      {"lk", {{"page", "0"}, {"x", "0"}, {"y", "0"}, {"w", "0"}, {"h", "0"}, {"target", "\"\""}}, 6},
      {"sg", {{"page", "0"}, {"x", "0"}, {"y", "0"}, {"w", "0"}, {"h", "0"}, {"strokes", "[]"}}, 6},
      {"im", {{"page", "0"}, {"x", "0"}, {"y", "0"}, {"w", "0"}, {"h", "0"}, {"img", "0"}}, 6},
      {"rd", {{"page", "0"}, {"x", "0"}, {"y", "0"}, {"w", "0"}, {"h", "0"}, {"mode", "\"\""}}, 5},
      {"sh",
       {{"page", "0"},
        {"shape", "\"\""},
        {"x", "0"},
        {"y", "0"},
        {"w", "0"},
        {"h", "0"},
        {"stroke", "\"\""},
        {"fill", "\"\""},
        {"width", "0"},
        {"opacity", "0"},
        {"dash", "\"\""},
        {"hatch", "\"\""}},
       6},
      {"me",
       {{"page", "0"}, {"kind", "\"\""}, {"pts", "[]"}, {"label", "\"\""}, {"lx", "0"}, {"ly", "0"}, {"color", "\"\""}},
       6},
  };
  std::size_t index = 0;
  for (const auto& kind : kinds) {
    // Writes the first count fields except the one at drop; a drop of count or more leaves nothing
    // out. For "hl", object(1, 6) has page, y, w, h and color but no x.
    const auto object = [&](std::size_t drop, std::size_t count) {
      std::string text = "{\"k\":\"" + kind.tag + "\"";
      for (std::size_t i = 0; i < count; ++i) {
        if (i != drop) text += ",\"" + kind.fields[i].first + "\":" + kind.fields[i].second;
      }
      return text + "}";
    };
    // Writes the tag and then the first count values without names. For "nt", array(4) gives
    // ["nt",0,0,0,""].
    const auto array = [&](std::size_t count) {
      std::string text = "[\"" + kind.tag + "\"";
      for (std::size_t i = 0; i < count; ++i) text += "," + kind.fields[i].second;
      return text + "]";
    };
    // Also serves as the drop value for "leave nothing out", since no field index reaches it.
    const std::size_t all = kind.fields.size();
    const auto full = decode_added(object(all, all));
    ASSERT_TRUE(full) << kind.tag;
    EXPECT_EQ(full->front().index(), index) << kind.tag;
    EXPECT_TRUE(decode_added(object(all, kind.required))) << kind.tag;  // defaults fill the rest
    EXPECT_TRUE(decode_added(array(all))) << kind.tag;
    EXPECT_TRUE(decode_added(array(kind.required))) << kind.tag;
    // One value short of the required count must fail: "hl" needs five, so four are refused.
    EXPECT_FALSE(decode_added(array(kind.required - 1))) << kind.tag;
    std::string longer = array(all);
    // Inserts one more value before the closing bracket. The array form refuses a surplus value,
    // whereas the object form ignores an unknown member.
    longer.insert(longer.size() - 1, ",0");
    EXPECT_FALSE(decode_added(longer)) << kind.tag;
    // The optional fields stay in place, so a refusal points to the one field left out.
    for (std::size_t drop = 0; drop < kind.required; ++drop) {
      EXPECT_FALSE(decode_added(object(drop, all))) << kind.tag << " without " << kind.fields[drop].first;
    }
    ++index;
  }
}

// Values are matched by position, so only trailing optional ones can be left off. The first item
// must be a known tag, in its exact case, and null does not stand in for a number.
TEST(AnnotationDecoder, ArrayForm) {
  check({
      {R"(["hl",0,1,2,3,4])", ann::Hl{0, 1, 2, 3, 4, ""}},
      {R"(["hl",0,1,2,3,4,"#00ff00"])", ann::Hl{0, 1, 2, 3, 4, "#00ff00"}},
      {R"(["hl",0,1,2,3])", kFails},
      {R"(["hl",0,1,2,3,4,"#00ff00",5])", kFails},
      {R"([])", kFails},
      {R"([1,0,1,2,3,4])", kFails},
      {R"(["HL",0,1,2,3,4])", kFails},
      {R"(["hl",0,1,2,3,null])", kFails},
  });
}

TEST(AnnotationDecoder, OneBadRecordFailsTheRequest) {
  const std::string good = R"({"k":"nt","page":0,"x":1,"y":2,"text":"note"})";
  // Object and array records may be mixed in one list.
  const auto many = decode_added(good + "," + good + "," + R"(["st",1,2,3,"t","tone"])");
  ASSERT_TRUE(many);
  EXPECT_EQ(many->size(), 3u);
  // The array record was given last, so finding it at index 2 shows that the order of the list is
  // kept.
  EXPECT_TRUE(many->at(2) == Ann(ann::St{1, 2, 3, "t", "tone"}));
  // The negative page sits between two good records, and still no partial list comes back.
  EXPECT_FALSE(decode_added(good + "," + R"({"k":"nt","page":-1,"x":1,"y":2,"text":"note"})" + "," + good));
}

}  // namespace
}  // namespace kavro::ipc
