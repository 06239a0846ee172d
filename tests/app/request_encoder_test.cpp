/*
 * Pins the exact JSON text that requests, annotations and floats are encoded to, then checks that
 * the engine's decoder turns that text back into an equal request. The table tests compare whole
 * strings, so member order, the absence of spaces and the spelling of numbers are all part of what
 * is expected. Requests go through encode_request or write_req, while annotations and floats are
 * also checked one level lower through codec::to_json and append_json_f32. The tests that walk
 * over all variants take their input from sample_requests, whose order has to follow the order of
 * the variant.
 */
#include "app/client/request_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ipc/record_codec.h"
#include "sample_requests.h"

namespace kavro::app {
namespace {

using namespace ipc;

TEST(RequestEncoder, FieldlessVariantsAreBareStrings) {
  EXPECT_EQ(encode_request(req::Close{}), "\"Close\"");
  // Five letters and two quotes make 7 bytes, so nothing such as a newline or terminator follows
  // the value.
  EXPECT_EQ(encode_request(req::Close{}).size(), 7u);
  EXPECT_EQ(encode_request(req::ListAnnots{}), "\"ListAnnots\"");
  EXPECT_EQ(encode_request(req::ListForms{}), "\"ListForms\"");
  EXPECT_EQ(encode_request(req::SystemFonts{}), "\"SystemFonts\"");
  EXPECT_EQ(encode_request(req::Outline{}), "\"Outline\"");
  EXPECT_EQ(encode_request(req::Info{}), "\"Info\"");
  EXPECT_EQ(encode_request(req::Privacy{}), "\"Privacy\"");
}

// Whole requests with members. A missing password is written as null rather than left out, empty
// lists stay as [], and é passes through as raw UTF-8. Pairs become arrays, so the removal {7, 1}
// gives [7,1] and the field {{12, 0}, "Yes"} gives [[12,0],"Yes"], while a text edit becomes an
// object with keys. Float members keep a decimal point (size 12 gives 12.0), integer members have
// none, and the NaN margin turns into null.
TEST(RequestEncoder, CanonicalForms) {
  struct Case {
    Req request;
    std::string json;
  };
  const Case cases[] = {
      {req::Open{"document.pdf", std::nullopt}, R"({"Open":{"path":"document.pdf","password":null}})"},
      {req::Open{"a", "p\"w"}, R"({"Open":{"path":"a","password":"p\"w"}})"},
      {req::Render{0, 1200}, R"({"Render":{"index":0,"width":1200}})"},
      {req::Render{65535, -1}, R"({"Render":{"index":65535,"width":-1}})"},
      {req::Save{"document.pdf", {}, {}, {}, {}, {}},
       R"({"Save":{"out":"document.pdf","add":[],"remove":[],"fields":[],"images":[],"texts":[]}})"},
      {req::Save{
           "o", {ann::Nt{0, 1.5f, 2, "", ""}}, {{7, 1}}, {{{12, 0}, "Yes"}}, {{3, "/p/é.png"}}, {{1, {5, 6}, "t"}}},
       R"({"Save":{"out":"o","add":[{"k":"nt","page":0,"x":1.5,"y":2.0,"text":"","color":""}],)"
       R"("remove":[[7,1]],"fields":[[[12,0],"Yes"]],"images":[[3,"/p/é.png"]],)"
       R"("texts":[{"page":1,"ids":[5,6],"text":"t"}]}})"},
      {req::Protect{"", "", std::vector<std::uint8_t>(32, 255), "o"}, R"({"Protect":{"user":"","owner":"","key":[)" +
                                                                          [] {
                                                                            std::string s;
                                                                            // The first byte goes without a comma and the other
                                                                            // 31 bring their own, so the key is a plain array of
                                                                            // decimal numbers: 3 + 31 * 4 = 127 characters.
                                                                            for (int i = 0; i < 32; ++i)
                                                                              s += i ? ",255" : "255";
                                                                            return s;
                                                                          }() +
                                                                          R"(],"out":"o"}})"},
      {req::PageOp{"crop", {1}, 0, {0.1f, 2, std::nanf("")}, "o"},
       R"({"PageOp":{"op":"crop","indices":[1],"to":0,"margins":[0.1,2.0,null],"out":"o"}})"},
      {req::Compress{3, "d"}, R"({"Compress":{"level":3,"dest":"d"}})"},
      {req::PhotoPreview{Item{"p", true, 90}, "m"},
       R"({"PhotoPreview":{"item":{"path":"p","straighten":true,"rotate":90},"mode":"m"}})"},
      {req::Decorate{Decor{"k", "t", "p", 12, "c", 0.5f, 1, false}, {}, "o"},
       R"({"Decorate":{"decor":{"kind":"k","text":"t","pos":"p","size":12.0,"color":"c","opacity":0.5,)"
       R"("start":1,"skip_first":false},"indices":[],"out":"o"}})"},
      {req::QrAdd{Bill{"I", Address{}, "", "CHF", Address{}, "NON", "", "", "", {}}, "fr", "bottom", 1, "o"},
       R"({"QrAdd":{"bill":{"iban":"I","creditor":{"kind":"","name":"","street":"","number":"","postcode":"",)"
       R"("town":"","country":""},"amount":"","currency":"CHF","debtor":{"kind":"","name":"","street":"",)"
       R"("number":"","postcode":"","town":"","country":""},"ref_type":"NON","reference":"","message":"",)"
       R"("bill_info":"","alt":[]},"lang":"fr","place":"bottom","page":1,"out":"o"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_request(c.request), c.json);
}

// Each annotation is an object whose first member "k" names its kind, with no wrapper around it as
// a request has. Empty strings and lists are still written, and an empty stroke keeps its place as
// [] so that the strokes after it do not shift. Page, rotate and img are integers and get no ".0".
TEST(RequestEncoder, AnnotationsStartWithTheirTag) {
  const std::pair<Ann, std::string> cases[] = {
      {ann::Hl{0, 1, 2, 3, 4, ""}, R"({"k":"hl","page":0,"x":1.0,"y":2.0,"w":3.0,"h":4.0,"color":""})"},
      {ann::Pen{1, {{1, 2}}, "c", 0, 1, {}},
       R"({"k":"pen","page":1,"pts":[[1.0,2.0]],"color":"c","width":0.0,"opacity":1.0,"pressure":[]})"},
      {ann::Tx{0, 1, 2, "t", 10, "c", "f", true, false, "", -90},
       R"({"k":"tx","page":0,"x":1.0,"y":2.0,"text":"t","size":10.0,"color":"c","font":"f","bold":true,)"
       R"("italic":false,"bg":"","rotate":-90})"},
      {ann::Mk{0, "strike", {{1, 2, 3, 4}}, ""},
       R"({"k":"mk","page":0,"kind":"strike","rects":[[1.0,2.0,3.0,4.0]],"color":""})"},
      {ann::St{0, 1, 2, "t", "red"}, R"({"k":"st","page":0,"x":1.0,"y":2.0,"text":"t","tone":"red"})"},
      {ann::Lk{0, 1, 2, 3, 4, "3"}, R"({"k":"lk","page":0,"x":1.0,"y":2.0,"w":3.0,"h":4.0,"target":"3"})"},
      {ann::Sg{0, 1, 2, 3, 4, {{{1, 1}}, {}}},
       R"({"k":"sg","page":0,"x":1.0,"y":2.0,"w":3.0,"h":4.0,"strokes":[[[1.0,1.0]],[]]})"},
      {ann::Im{0, 1, 2, 3, 4, 9}, R"({"k":"im","page":0,"x":1.0,"y":2.0,"w":3.0,"h":4.0,"img":9})"},
      {ann::Rd{0, 1, 2, 3, 4, ""}, R"({"k":"rd","page":0,"x":1.0,"y":2.0,"w":3.0,"h":4.0,"mode":""})"},
      {ann::Sh{0, "rect", 1, 2, 3, 4, "s", "f", 1, 1, "", ""},
       R"({"k":"sh","page":0,"shape":"rect","x":1.0,"y":2.0,"w":3.0,"h":4.0,"stroke":"s","fill":"f",)"
       R"("width":1.0,"opacity":1.0,"dash":"","hatch":""})"},
      {ann::Me{0, "area", {}, "l", 1, 2, "c"},
       R"({"k":"me","page":0,"kind":"area","pts":[],"label":"l","lx":1.0,"ly":2.0,"color":"c"})"},
  };
  for (const auto& [annotation, json] : cases) {
    EXPECT_EQ(codec::to_json(annotation, FloatForm::canonical), json);
  }
}

// Numbers use the shortest digits that still identify the float: a third is 0.33333334, and the
// smallest denormal is just 1e-45. Plain notation holds from 0.000001 up to 1000000000000.0; 1e-7
// and 1e+13 already take an exponent, with a plus sign when positive and no zero padding. Only
// plain notation adds ".0" to whole values. Negative zero keeps its sign, and NaN and both
// infinities become null because JSON has no number for them.
TEST(RequestEncoder, FloatText) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, std::string> cases[] = {
      {2.0f, "2.0"},
      {0.1f, "0.1"},
      {1e13f, "1e+13"},
      {1e-7f, "1e-7"},
      {0.000001f, "0.000001"},
      {-0.0f, "-0.0"},
      {0.0f, "0.0"},
      {std::nanf(""), "null"},
      {inf, "null"},
      {-inf, "null"},
      {12.5f, "12.5"},
      {0.25f, "0.25"},
      {100.0f, "100.0"},
      {1e12f, "1000000000000.0"},
      {1.5e-7f, "1.5e-7"},
      {3.4028235e38f, "3.4028235e+38"},
      {1e-45f, "1e-45"},
      {-612.75f, "-612.75"},
      {1.0f / 3.0f, "0.33333334"},
      {123456.79f, "123456.79"},
      {1.2345e15f, "1.2345e+15"},
      {0.0000012f, "0.0000012"},
  };
  for (const auto& [value, text] : cases) {
    // A new string for each case, because append_json_f32 adds to what is already there.
    std::string out;
    append_json_f32(out, value, FloatForm::canonical);
    EXPECT_EQ(out, text) << value;
  }
}

// The bit pattern climbs from 0 in steps of 0x12345 and stops before 0x7f800000, which is
// infinity, so the 28688 values are finite and not negative, denormals included.
TEST(RequestEncoder, FloatTextReadsBackExactly) {
  // Every float of a spread of magnitudes reads back as the same bits.
  for (std::uint32_t bits = 0; bits < 0x7f800000u; bits += 0x00012345u) {
    float value;
    // Copying the bytes reinterprets the bits without breaking the aliasing rules a pointer cast
    // would.
    std::memcpy(&value, &bits, sizeof value);
    std::string out;
    append_json_f32(out, value, FloatForm::canonical);
    // strtof rounds straight to float; going through double could round twice. With no NaN and no
    // negative zero in the range, == means the same bits.
    EXPECT_EQ(std::strtof(out.c_str(), nullptr), value) << out;
  }
}

TEST(RequestEncoder, StringEscapes) {
  EXPECT_EQ(encode_request(req::FindAll{"\"\\\n\t\x01\x1b/é\x7f\b\f\r"}),
            "{\"FindAll\":{\"query\":\"\\\"\\\\\\n\\t\\u0001\\u001b/é\x7f\\b\\f\\r\"}}");
  // A range only when one is asked for.
  EXPECT_EQ(encode_request(req::FindAll{"a", 64, 128}), R"({"FindAll":{"query":"a","from":64,"to":128}})");
}

TEST(RequestEncoder, WriteReqAppends) {
  std::string out;
  write_req(req::Text{3}, out);
  EXPECT_EQ(out, R"({"Text":{"index":3}})");
  // Every variant writes something that is one JSON value of the right tag.
  for (const auto& request : test::sample_requests()) {
    const auto text = encode_request(request);
    const auto name = std::string(req_variant_name(request.index()));
    // A variant is either a bare string or an object with its name as the key. The closing quote
    // in the prefix matters: without it, TextBlocks would pass for Text.
    EXPECT_TRUE(text.starts_with("\"" + name + "\"") || text.starts_with("{\"" + name + "\":{")) << text;
  }
}

TEST(RequestEncoder, EngineDecoderReadsEveryVariantBack) {
  const auto requests = test::sample_requests();
  ASSERT_EQ(requests.size(), kReqVariantCount);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // Together with the count above, this proves that each variant is covered exactly once.
    ASSERT_EQ(requests[i].index(), i);
    const auto text = encode_request(requests[i]);
    const auto back = deserialize_req(text);
    ASSERT_TRUE(back.has_value()) << text;
    // Equality works here because no sample holds a NaN, which would be written as null and never
    // compares equal.
    EXPECT_EQ(*back, requests[i]) << text;
  }
  // Defaults survive too: every member is always written.
  for (std::size_t i = 0; i < std::variant_size_v<Ann>; ++i) {
    req::Save save;
    save.add.push_back(test::ann_of_index(i));
    // A failed decode holds no value and so compares unequal, which fails the check without a
    // separate has_value.
    EXPECT_EQ(deserialize_req(encode_request(save)), Req(save)) << encode_request(save);
  }
}

}  // namespace
}  // namespace kavro::app
