/*
 * Feeds JSON text to the readers of edit requests and checks both the values they build and the
 * messages they give on refusal, then checks the size limits and the image lookup applied to those
 * values. The parsing tests go through anns for text that must be accepted and mostly through
 * read_error for text that must be refused; both run the reader and then finish(). The limit tests
 * build annotations, form values and text edits directly in memory, so they do not depend on the
 * parser.
 */
#include "app/client/edit_payload.h"

#include <gtest/gtest.h>

#include <string>

#include "app/client/edit_limits.h"
#include "app/client/request_encoder.h"

namespace kavro::app {
namespace {

using namespace ipc;

// T cannot be deduced from the arguments, so callers name it, as in read_error<Ann>(text, read),
// while Read is deduced from the lambda. Text that is wrongly accepted records a failure and
// yields an empty string, so the caller's comparison fails as well and the remaining cases still
// run.
template <class T, class Read>
std::string read_error(std::string_view text, Read read) {
  JsonReader r(text);
  std::vector<T> out;
  // The && skips finish() once the read has failed, so the error returned below is the one the
  // read left.
  if (read(r, out) && r.finish()) {
    ADD_FAILURE() << text << " was accepted";
    return {};
  }
  return r.error().message;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
// function that returns a vector. After a failed read the list comes back as it stands, so callers
// check its size before indexing.
std::vector<Ann> anns(std::string_view text) {
  JsonReader r(text);
  std::vector<Ann> out;
  EXPECT_TRUE(read_ann_list(r, out) && r.finish()) << text << ": " << r.error().text();
  return out;
}

// Each text is a single annotation, and the expected value spells out the fields the text omits as
// 0, false or an empty string. The second case puts `k` late and adds an unknown `id`, so neither
// key order nor extra keys may matter. 65535 is the highest page number accepted, and
// 18446744073709551615 is 2^64 - 1, which would lose digits if it passed through a double.
TEST(EditPayload, AnnotationsAndTheirDefaults) {
  struct Case {
    std::string text;
    Ann expected;
  };
  const Case cases[] = {
      {R"({"k":"hl","page":0,"x":1,"y":2,"w":3,"h":4})", ann::Hl{0, 1, 2, 3, 4, ""}},
      {R"({"page":65535,"x":10,"y":2.5,"w":3,"h":4,"id":"a1","k":"hl","color":"#ff0"})",
       ann::Hl{65535, 10, 2.5f, 3, 4, "#ff0"}},
      {R"({"k":"pen","page":1,"pts":[[1,2]]})", ann::Pen{1, {{1, 2}}, "", 0, 0, {}}},
      {R"({"k":"tx","page":0,"x":1,"y":2,"text":"t","rotate":-90,"bold":true})",
       ann::Tx{0, 1, 2, "t", 0, "", "", true, false, "", -90}},
      {R"({"k":"mk","page":0,"kind":"strike","rects":[[1,2,3,4]]})", ann::Mk{0, "strike", {{1, 2, 3, 4}}, ""}},
      {R"({"k":"nt","page":0,"x":1,"y":2,"text":"n"})", ann::Nt{0, 1, 2, "n", ""}},
      {R"({"k":"st","page":0,"x":1,"y":2,"text":"s","tone":"red"})", ann::St{0, 1, 2, "s", "red"}},
      {R"({"k":"lk","page":0,"x":1,"y":2,"w":3,"h":4,"target":"3"})", ann::Lk{0, 1, 2, 3, 4, "3"}},
      {R"({"k":"sg","page":0,"x":1,"y":2,"w":3,"h":4,"strokes":[[[1,1]],[]]})", ann::Sg{0, 1, 2, 3, 4, {{{1, 1}}, {}}}},
      {R"({"k":"im","page":0,"x":1,"y":2,"w":3,"h":4,"img":18446744073709551615})",
       ann::Im{0, 1, 2, 3, 4, 18446744073709551615ull}},
      {R"({"k":"rd","page":0,"x":1,"y":2,"w":3,"h":4})", ann::Rd{0, 1, 2, 3, 4, ""}},
      {R"({"k":"sh","page":0,"shape":"rect","x":1,"y":2,"w":3,"h":4})",
       ann::Sh{0, "rect", 1, 2, 3, 4, "", "", 0, 0, "", ""}},
      {R"({"k":"me","page":0,"kind":"area","pts":[],"label":"l","lx":1,"ly":2})",
       ann::Me{0, "area", {}, "l", 1, 2, ""}},
      // The array form: the tag, then the fields in order; optional ones may be left off the end.
      {R"(["hl",0,1,2,3,4])", ann::Hl{0, 1, 2, 3, 4, ""}},
      {R"(["tx",0,1,2,"t",12,"c"])", ann::Tx{0, 1, 2, "t", 12, "c", "", false, false, "", 0}},
  };
  for (const auto& c : cases) {
    const auto list = anns("[" + c.text + "]");
    // Must be fatal: list[0] on an empty vector is undefined behaviour.
    ASSERT_EQ(list.size(), 1u) << c.text;
    EXPECT_EQ(list[0], c.expected) << c.text;
  }
  // Unknown keys never reach the engine; defaults are written out.
  req::Save save;
  save.add = anns(R"([{"k":"hl","page":0,"x":1,"y":2,"w":3,"h":4,"id":"a1"}])");
  // Coordinates are floats, so an input of 1 is written as 1.0, while the integer page stays 0.
  EXPECT_EQ(encode_request(save),
            R"({"Save":{"out":"","add":[{"k":"hl","page":0,"x":1.0,"y":2.0,"w":3.0,"h":4.0,"color":""}],)"
            R"("remove":[],"fields":[],"images":[],"texts":[]}})");
  EXPECT_TRUE(anns("[]").empty());
}

TEST(EditPayload, RefusedAnnotations) {
  const auto read = [](JsonReader& r, std::vector<Ann>& out) { return read_ann_list(r, out); };
  // Pairs of input and a part of the expected message. In the array form the length includes the
  // tag: `hl` takes 6 elements, or 7 with its colour, so 5 and 8 are refused. Numbers sit just
  // past their range: 65536 for a page, 2147483648 (2^31) for the rotation, and 1e39 against a
  // float maximum of about 3.4e38.
  const std::pair<std::string, std::string> cases[] = {
      {R"([{"k":"HL","page":0,"x":1,"y":2,"w":3,"h":4}])",
       "unknown variant `HL`, expected one of `hl`, `pen`, `tx`, `mk`, `nt`, `st`, `lk`, `sg`, `im`, `rd`, `sh`, `me`"},
      {R"([{"page":0,"x":1,"y":2,"w":3,"h":4}])", "missing field `k`"},
      {R"([{"k":5,"page":0}])", "invalid type: number, expected a string"},
      {R"([{"k":"hl","k":"hl","page":0,"x":1,"y":2,"w":3,"h":4}])", "duplicate field `k`"},
      {R"([{"k":"hl","page":0,"x":1,"y":2,"w":3}])", "missing field `h`"},
      {R"([{"k":"hl","x":1,"y":2}])", "missing field `page`"},
      {R"([{"k":"hl","page":65536,"x":1,"y":2,"w":3,"h":4}])", "integer out of range"},
      {R"([{"k":"hl","page":-1,"x":1,"y":2,"w":3,"h":4}])", "expected unsigned integer"},
      {R"([{"k":"hl","page":2.0,"x":1,"y":2,"w":3,"h":4}])", "fraction"},
      {R"([{"k":"hl","page":0,"x":1,"y":2,"w":3,"h":4,"color":null}])", "invalid type: null, expected a string"},
      {R"([{"k":"hl","page":0,"x":"1","y":2,"w":3,"h":4}])", "invalid type: string, expected a number"},
      {R"([{"k":"hl","page":0,"x":1e39,"y":2,"w":3,"h":4}])", "out of range for a 32-bit float"},
      {R"([{"k":"pen","page":0,"pts":[[1,2,3]]}])", "invalid length 3"},
      {R"([{"k":"mk","page":0,"kind":"","rects":[[1,2,3]]}])", "invalid length 3"},
      {R"([{"k":"tx","page":0,"x":1,"y":2,"text":"t","bold":1}])", "expected a boolean"},
      {R"([{"k":"tx","page":0,"x":1,"y":2,"text":"t","rotate":2147483648}])", "integer out of range"},
      {R"([{"k":"im","page":0,"x":1,"y":2,"w":3,"h":4,"img":-1}])", "expected unsigned integer"},
      {R"([["hl",0,1,2,3]])", "invalid length 5"},
      {R"([["hl",0,1,2,3,4,"c",5]])", "invalid length 8"},
      {R"([[]])", "invalid length 0"},
      {R"(["hl"])", "invalid type: string, expected an annotation"},
      {R"({"k":"hl"})", "invalid type: object, expected a list of annotations"},
      {R"(null)", "invalid type: null"},
  };
  for (const auto& [text, message] : cases) {
    const auto error = read_error<Ann>(text, read);
    // Searches for the part instead of comparing whole messages, because some go on to say what
    // was expected.
    EXPECT_NE(error.find(message), std::string::npos) << text << "\n  gave: " << error;
  }
}

TEST(EditPayload, ReferencesFormValuesAndTextEdits) {
  {
    // Both numbers of the second pair are the top of their ranges, 2^32 - 1 and 2^16 - 1; a
    // generation of 65536 is refused further down.
    JsonReader r(R"([[12,0],[4294967295,65535]])");
    std::vector<ObjectRef> refs;
    ASSERT_TRUE(read_object_ref_list(r, refs) && r.finish());
    EXPECT_EQ(refs, (std::vector<ObjectRef>{{12, 0}, {4294967295u, 65535}}));
  }
  {
    JsonReader r(R"([[[12,0],"Yes"]])");
    std::vector<FieldValue> fields;
    ASSERT_TRUE(read_field_values(r, fields) && r.finish());
    EXPECT_EQ(fields, (std::vector<FieldValue>{{{12, 0}, "Yes"}}));
  }
  {
    // The same list mixes the object form, with keys in another order and an unknown `x`, and the
    // array form, whose order is page, ids, text.
    JsonReader r(R"([{"text":"t","ids":[1,4294967295],"page":2,"x":0},[0,[],""]])");
    std::vector<TextEdit> edits;
    ASSERT_TRUE(read_text_edit(r, edits) && r.finish());
    EXPECT_EQ(edits, (std::vector<TextEdit>{{2, {1, 4294967295u}, "t"}, {0, {}, ""}}));
  }
  const auto refs = [](JsonReader& r, std::vector<ObjectRef>& out) { return read_object_ref_list(r, out); };
  // These comparisons are exact, so a change in the wording of a message breaks them.
  EXPECT_EQ(read_error<ObjectRef>("[[1]]", refs),
            "invalid length 1, expected an object reference [number, generation]");
  EXPECT_EQ(read_error<ObjectRef>("[[1,2,3]]", refs),
            "invalid length 3, expected an object reference [number, generation]");
  EXPECT_EQ(read_error<ObjectRef>("[[1,65536]]", refs), "integer out of range");
  const auto fields = [](JsonReader& r, std::vector<FieldValue>& out) { return read_field_values(r, out); };
  EXPECT_EQ(read_error<FieldValue>(R"([[[1,0]]])", fields),
            "invalid length 1, expected a form value [object reference, text]");
  EXPECT_EQ(read_error<FieldValue>(R"([[[1,0],true]])", fields), "invalid type: boolean, expected a string");
  const auto texts = [](JsonReader& r, std::vector<TextEdit>& out) { return read_text_edit(r, out); };
  EXPECT_EQ(read_error<TextEdit>(R"([{"text":"t"}])", texts), "missing field `page`");
  EXPECT_EQ(read_error<TextEdit>(R"([{"page":1,"text":"t"}])", texts), "missing field `ids`");
  // Unlike annotations, text edits have no optional tail in the array form: 2 and 4 elements are
  // both refused, which leaves exactly 3.
  EXPECT_EQ(read_error<TextEdit>(R"([[0,[]]])", texts), "invalid length 2, expected a text edit");
  EXPECT_EQ(read_error<TextEdit>(R"([[0,[],"",1]])", texts), "invalid length 4, expected a text edit");
  EXPECT_EQ(read_error<TextEdit>(R"([{"page":0,"ids":[-1],"text":""}])", texts), "expected unsigned integer");
}

// Each bound is tested at its last accepted value and just above it. The entry limit applies to
// each argument separately: four times 5000 passes together, while 5001 in one of them is refused
// with the others empty.
TEST(EditLimits, EntriesInkAndText) {
  // Comparing a result with this holds only if the result is an error equal to it, so a success
  // never matches.
  const auto too_large = std::unexpected(EngineError::too_large("annotations"));
  const std::vector<Ann> five_thousand(5000, ann::Hl{});
  const std::vector<Ann> one_more(5001, ann::Hl{});
  EXPECT_TRUE(check_edit_limits(five_thousand, 5000, std::vector<FieldValue>(5000), std::vector<TextEdit>(5000)));
  EXPECT_EQ(check_edit_limits(one_more, 0, {}, {}), too_large);
  EXPECT_EQ(check_edit_limits({}, 5001, {}, {}), too_large);
  EXPECT_EQ(check_edit_limits({}, 0, std::vector<FieldValue>(5001), {}), too_large);
  EXPECT_EQ(check_edit_limits({}, 0, {}, std::vector<TextEdit>(5001)), too_large);

  // Ink: points of pens and signatures, rectangles of marks, 1 for the rest.
  ann::Pen pen;
  pen.pts.resize(800'000);
  std::vector<Ann> ink{pen};
  EXPECT_TRUE(check_edit_limits(ink, 0, {}, {}));
  ink.push_back(ann::Pen{});  // no points: weight 0
  EXPECT_TRUE(check_edit_limits(ink, 0, {}, {}));
  // Adds 1 to the 800,000 points already there, and 800,001 is the first refused total.
  ink.push_back(ann::Hl{});
  EXPECT_EQ(check_edit_limits(ink, 0, {}, {}), too_large);
  ann::Sg signature;
  // The strokes are added up: 400,000 + 400,000 reaches the limit exactly, and the mark's one
  // rectangle then exceeds it.
  signature.strokes = {std::vector<Point>(400'000), std::vector<Point>(400'000)};
  ann::Mk mark;
  mark.rects.resize(1);
  EXPECT_TRUE(check_edit_limits({signature}, 0, {}, {}));
  EXPECT_EQ(check_edit_limits({signature, mark}, 0, {}, {}), too_large);
  ann::Me measure;  // its points do not count
  // More points than the ink limit allows, so acceptance shows that they were left out of the sum.
  measure.pts.resize(900'000);
  EXPECT_TRUE(check_edit_limits({measure}, 0, {}, {}));

  // Text: 16 MiB over texts, link targets, form values and text edits (4 bytes per id).
  constexpr std::size_t kLimit = 16'777'216;
  ann::Tx tx;
  // Sized so that the total is exactly the limit: 100 bytes for the form value and the text edit
  // (50 + 50), 8 for two ids of 4 bytes, and 10 each for the link target, the note and the stamp.
  tx.text.assign(kLimit - 100 - 8 - 10 - 10 - 10, 'a');
  ann::Lk link;
  link.target.assign(10, 'l');
  ann::Nt note;
  note.text.assign(10, 'n');
  ann::St stamp;
  stamp.text.assign(10, 's');
  ann::Sh shape;  // its texts do not count
  // With no room left in the total, counting even one of these bytes would make the next check
  // fail.
  shape.dash.assign(1000, 'd');
  const std::vector<FieldValue> values{{{1, 0}, std::string(50, 'v')}};
  std::vector<TextEdit> edits{{0, {1, 2}, std::string(50, 't')}};
  EXPECT_TRUE(check_edit_limits({tx, link, note, stamp, shape}, 0, values, edits));
  edits[0].text.push_back('t');
  EXPECT_EQ(check_edit_limits({tx, link, note, stamp, shape}, 0, values, edits), too_large);
  // Back to exactly the limit, so that the 4 bytes of the third id alone cause the next refusal.
  edits[0].text.pop_back();
  edits[0].ids.push_back(3);
  EXPECT_EQ(check_edit_limits({tx, link, note, stamp, shape}, 0, values, edits), too_large);
}

TEST(EditLimits, PickedImagesOfStamps) {
  Locked<std::map<std::uint64_t, std::filesystem::path>> picked;
  {
    // The enclosing block releases this guard before collect_edit_images needs the same lock.
    auto guard = picked.lock();
    (**guard)[3] = "/images/b.png";
    (**guard)[1] = std::string("/images/a\xff.png");
  }
  // Refers to images 3, 9, 1 and 3 again; 9 was never picked.
  const std::vector<Ann> add{ann::Im{0, 0, 0, 0, 0, 3}, ann::Hl{}, ann::Im{1, 0, 0, 0, 0, 9}, ann::Im{2, 0, 0, 0, 0, 1},
                             ann::Im{3, 0, 0, 0, 0, 3}};
  const auto images = collect_edit_images(picked, add);
  ASSERT_TRUE(images.has_value());
  // The result is ordered by image number, lists 3 once and leaves out 9 without an error. The
  // byte 0xff is not valid UTF-8, so it comes back as U+FFFD, encoded as ef bf bd.
  EXPECT_EQ(*images, (std::vector<ImageFile>{{1, "/images/a\xef\xbf\xbd.png"}, {3, "/images/b.png"}}));
  EXPECT_EQ(collect_edit_images(picked, {ann::Hl{}})->size(), 0u);

  // A lock whose holder unwound is poisoned.
  try {
    // The guard is destroyed while the exception unwinds, which poisons the lock. This has to stay
    // after the checks that need a usable lock.
    auto guard = picked.lock();
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(collect_edit_images(picked, add), std::unexpected(EngineError::internal("verrou empoisonné")));
}

}  // namespace
}  // namespace kavro::app
