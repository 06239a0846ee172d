#include "app/client/reply_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "ipc/json_writer.h"

namespace kavro::app {
namespace {

using namespace ipc;

std::string json_body(std::string_view text) { return std::string(1, '\0') + std::string(text); }

Resp decoded(std::string_view text) {
  auto reply = decode_reply(json_body(text));
  if (!reply) {
    ADD_FAILURE() << text << ": " << reply.error();
    return resp::Err{};
  }
  auto* json = std::get_if<reply::Json>(&*reply);
  if (json == nullptr) {
    ADD_FAILURE() << text << ": not JSON";
    return resp::Err{};
  }
  return json->resp;
}

std::string failure(std::string_view body) {
  auto reply = decode_reply(std::string(body));
  if (reply) {
    ADD_FAILURE() << body << " was accepted";
    return {};
  }
  return reply.error();
}

// One reply of every variant, every member away from its default.
std::vector<Resp> sample_replies() {
  const Address creditor{"S", "Robert AG", "Rue", "12", "2501", "Biel", "CH"};
  Report report;
  report.info = {{"Title", "Rapport"}, {"Author", "é"}};
  report.xmp = {{"dc:creator", "x"}};
  report.revisions = {120, 18446744073709551615ull};
  report.covered = {Hit{3, "covered", {1, 2.5f, 3, 4}, "secret"}};
  report.hidden = {Hit{65535, "white", {0, 0, 1e-7f, 3.4028235e38f}, ""}};
  report.layers_off = {"Calque"};
  report.attachments = {{"a.txt", 42}};
  report.actions = {"JavaScript"};
  report.links = {"https://example.org/"};
  report.authors = {"Moi"};
  report.pending_redactions = 1;
  report.images_exif = 2;
  report.images_gps = 3;
  report.cameras = {"Canon"};
  report.thumbnails = 4;
  report.app_data = true;
  report.form_values = 5;
  report.doc_id = true;
  report.signatures = {SigInfo{"Sig1", "Jean", "2024", "ok", "Paris", "valid", 2, true}};
  report.scanned_pages = 6;
  report.partial = true;
  return {
      resp::Opened{{{612, 792}, {0.1f, 1e13f}}, true},
      resp::Info{DocProps{"T", "A", "S", "K", "C", "P", "D:2024", "D:2025", "1.7", true}},
      resp::Text{"Ligne\n\"deux\"\t\x01"},
      resp::Annots{{Existing{{12, 0}, 0, "Text", 1, 2, 3, 4, std::nullopt, std::nullopt, std::nullopt},
                    Existing{{4294967295u, 65535}, 65535, "FreeText", -1, 2, 3, 4, "e", "t", "/Helv 12 Tf"}}},
      resp::Forms{{Field{{5, 0}, 1, "nom", "text", "valeur", "", {}, 1, 2, 3, 4},
                   Field{{6, 1}, 2, "choix", "choice", "b", "Yes", {"a", "b"}, 0, 0, 0, 0}}},
      resp::Hits{{{0, 3}, {65535, 18446744073709551615ull}}},
      resp::Sizes{1000, 18446744073709551615ull},
      resp::Blocks{{Block{{1, 4294967295u},
                          "Bonjour",
                          1,
                          2,
                          3,
                          4,
                          12,
                          "Helvetica",
                          true,
                          {Span{"Bon", true, false, 16711680, "Helvetica", 12}, Span{"jour", false, true, 0, "", 9.5f}},
                          std::nullopt}}},
      resp::Chars{{Ch{"é", 1.5f, 2, 3, 4}}},
      resp::Fonts{{"DejaVu Sans", "Carlito"}},
      resp::Outline{{OutlineItem{0, "Chapitre", 3}, OutlineItem{255, "Sans page", std::nullopt}}},
      resp::QrBills{{Found{0,
                           "SPC",
                           Bill{"CH44", creditor, "12.50", "CHF", Address{}, "NON", "", "msg", "", {"a"}},
                           {Issue{"amount", "format", true}},
                           true,
                           false},
                     Found{1, "x", std::nullopt, {}, std::nullopt, std::nullopt}}},
      resp::Privacy{report},
      resp::Done{},
      resp::Err{"internal:échec"},
  };
}

TEST(ReplyDecoder, ReadsEveryVariantTheEngineWrites) {
  for (const auto& resp : sample_replies()) {
    std::string body(1, '\0');
    serialize_resp(resp, body);
    auto reply = decode_reply(std::move(body));
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(*reply, EngineReply(reply::Json{resp})) << resp.index();
  }
}

TEST(ReplyDecoder, RawBytes) {
  EXPECT_EQ(*decode_reply(std::string(1, '\x01')), EngineReply(reply::Bytes{}));
  EXPECT_EQ(*decode_reply(std::string("\x01\xff\xd8\x00z", 5)),
            EngineReply(reply::Bytes{std::string("\xff\xd8\x00z", 4)}));
  EXPECT_EQ(*decode_reply(std::string_view("\x01{bad json", 10)), EngineReply(reply::Bytes{"{bad json"}));
}

TEST(ReplyDecoder, EnvelopeFailures) {
  EXPECT_EQ(failure(""), "invalid data");
  EXPECT_EQ(failure("\x02\"Done\""), "invalid data");
  EXPECT_EQ(failure("\xff"), "invalid data");
  const char* refused[] = {
      "",
      " ",
      "\"Info\"",
      "\"Opened\"",
      "\"Sizes\"",
      "\"Nope\"",
      "{\"done\":null}",
      "{}",
      "{\"Done\":null,\"Err\":\"io\"}",
      "{\"Done\":false}",
      "{\"Done\":null}x",
      "\"Done\"\"Done\"",
      "[\"Done\"]",
      "null",
      "{\"Done\"}",
      "{\"Done\":null",
      "{\"Done\" null}",
      "{1:null}",
      "\"Done",
      "{\"Text\":null}",
      "{\"Err\":5}",
      "{\"Fonts\":{}}",
      "{\"Annots\":null}",
      "{\"Info\":\"x\"}",
  };
  for (const char* text : refused) failure(json_body(text));
  // The message carries the position in the JSON text after the kind byte.
  EXPECT_EQ(failure(json_body("{\n  \"Done\":false}")), "invalid type: boolean, expected null at line 2 column 10");
  EXPECT_NE(failure(json_body("\"Sizes\"")).find("expected variant `Sizes` with a payload"), std::string::npos);
  const auto unknown = failure(json_body("{\"Nope\":1}"));
  EXPECT_NE(unknown.find("unknown variant `Nope`, expected one of `Opened`, `Info`"), std::string::npos) << unknown;
  EXPECT_NE(unknown.find("`Done`, `Err`"), std::string::npos) << unknown;
}

TEST(ReplyDecoder, AcceptedForms) {
  struct Case {
    std::string text;
    Resp expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"\"Done\"", resp::Done{}},
      {" \t{ \"Done\" :\r\n null } \n", resp::Done{}},
      {"{\"Done\":null}\n", resp::Done{}},
      {"{\"Sizes\":[10,4]}", resp::Sizes{10, 4}},
      {"{\"Sizes\":[ 10 , 4 ]}", resp::Sizes{10, 4}},
      {"{\"Hits\":[[3,2]]}", resp::Hits{{{3, 2}}}},
      {"{\"Hits\":[]}", resp::Hits{}},
      {"{\"Opened\":{\"pages\":[[595.0,842]]}}", resp::Opened{{{595, 842}}, false}},
      {"{\"Opened\":{\"locked\":true,\"pages\":[],\"extra\":[{\"deep\":[[]]}]}}", resp::Opened{{}, true}},
      {"{\"Opened\":[[[1,2e1]]]}", resp::Opened{{{1, 20}}, false}},
      {"{\"Opened\":[[],true]}", resp::Opened{{}, true}},
      {"{\"Opened\":{\"pages\":[[1e39,-1e39]]}}", resp::Opened{{{inf, -inf}}, false}},
      {"{\"Text\":\"a\\u00e9\\ud83d\\ude00\"}", resp::Text{"aé😀"}},
      {"{\"Err\":\"internal:x\"}", resp::Err{"internal:x"}},
      {R"({"Annots":[{"oid":[1,0],"page":2,"sub":"Ink","x":1,"y":2,"w":3,"h":4}]})",
       resp::Annots{{Existing{{1, 0}, 2, "Ink", 1, 2, 3, 4, {}, {}, {}}}}},
      {R"({"Annots":[{"oid":[1,0],"page":2,"sub":"Ink","x":1,"y":2,"w":3,"h":4,"edit":null,"da":"d"}]})",
       resp::Annots{{Existing{{1, 0}, 2, "Ink", 1, 2, 3, 4, {}, {}, "d"}}}},
      {R"({"Annots":[[[1,0],2,"Ink",1,2,3,4]]})", resp::Annots{{Existing{{1, 0}, 2, "Ink", 1, 2, 3, 4, {}, {}, {}}}}},
      {R"({"Annots":[[[1,0],2,"Ink",1,2,3,4,"e"]]})",
       resp::Annots{{Existing{{1, 0}, 2, "Ink", 1, 2, 3, 4, "e", {}, {}}}}},
      {R"({"Outline":[{"level":1,"title":"t","page":null},{"title":"u","level":255},[0,"v",null],[0,"w",7]]})",
       resp::Outline{
           {OutlineItem{1, "t", {}}, OutlineItem{255, "u", {}}, OutlineItem{0, "v", {}}, OutlineItem{0, "w", 7}}}},
      {R"({"QrBills":[{"page":1,"payload":"p","bill":null,"issues":[]}]})",
       resp::QrBills{{Found{1, "p", {}, {}, {}, {}}}}},
      {R"({"QrBills":[[1,"p",null,[],null,true]]})", resp::QrBills{{Found{1, "p", {}, {}, {}, true}}}},
      // A bill with only its four required keys, and address forms.
      {R"({"QrBills":[{"page":0,"payload":"","issues":[],"bill":{"iban":"I","creditor":{},"currency":"CHF","ref_type":"NON"}}]})",
       resp::QrBills{{Found{0, "", Bill{"I", {}, "", "CHF", {}, "NON", "", "", "", {}}, {}, {}, {}}}}},
      {R"({"QrBills":[{"page":0,"payload":"","issues":[],"bill":["I",["K","N"],"1","CHF",[],"QRR"]}]})",
       resp::QrBills{{Found{0,
                            "",
                            Bill{"I", Address{"K", "N", "", "", "", "", ""}, "1", "CHF", {}, "QRR", "", "", "", {}},
                            {},
                            {},
                            {}}}}},
      // Spans: any key order, unknown keys (even repeated) skipped, integers as floats.
      {R"({"Blocks":[{"ids":[],"text":"","x":0,"y":0,"w":0,"h":0,"size":0,"font":"","subset":false,"spans":[)"
       R"({"size":12,"Size":"x","family":"f","color":4294967295,"italic":true,"bold":false,"text":"t","z":1,"z":{}}]}]})",
       resp::Blocks{{Block{{}, "", 0, 0, 0, 0, 0, "", false, {Span{"t", false, true, 4294967295u, "f", 12}}, {}}}}},
      {R"({"Hits":[[65535,18446744073709551615]]})", resp::Hits{{{65535, 18446744073709551615ull}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded(c.text), c.expected) << c.text;
}

// A valid report with one member replaced (or removed when `value` is empty).
std::string report_with(std::string_view key, std::string_view value) {
  const std::pair<std::string_view, std::string_view> members[] = {
      {"info", "[]"},       {"xmp", "[]"},        {"revisions", "[]"},         {"covered", "[]"},
      {"hidden", "[]"},     {"layers_off", "[]"}, {"attachments", "[]"},       {"actions", "[]"},
      {"links", "[]"},      {"authors", "[]"},    {"pending_redactions", "0"}, {"images_exif", "0"},
      {"images_gps", "0"},  {"cameras", "[]"},    {"thumbnails", "0"},         {"app_data", "false"},
      {"form_values", "0"}, {"doc_id", "false"},  {"signatures", "[]"},        {"scanned_pages", "0"},
      {"partial", "false"}};
  std::string out = "{\"Privacy\":{";
  bool first = true;
  for (const auto& [k, v] : members) {
    const auto shown = k == key ? value : v;
    if (shown.empty()) continue;
    if (!first) out += ',';
    first = false;
    out += "\"" + std::string(k) + "\":" + std::string(shown);
  }
  return out + "}}";
}

TEST(ReplyDecoder, RecordRules) {
  EXPECT_EQ(decoded(report_with("signatures", "")), Resp(resp::Privacy{}));
  EXPECT_EQ(std::get<resp::Privacy>(decoded(report_with("pending_redactions", "18446744073709551615")))
                .report.pending_redactions,
            18446744073709551615ull);
  struct Refused {
    std::string text;
    std::string message;  // a part of the message
  };
  const std::string report_array_18 = "{\"Privacy\":[[],[],[],[],[],[],[],[],[],[],0,0,0,[],0,false,0,false]}";
  const Refused cases[] = {
      {"{\"Sizes\":[10]}", "invalid length 1"},
      {"{\"Sizes\":[10,4,0]}", "invalid length 3"},
      {"{\"Sizes\":[10,-4]}", "expected unsigned integer"},
      {"{\"Sizes\":[10,4.0]}", "fraction"},
      {"{\"Sizes\":[10,1e2]}", "fraction or an exponent"},
      {"{\"Sizes\":null}", "invalid type: null"},
      {"{\"Hits\":[[70000,1]]}", "out of range"},
      {"{\"Hits\":[[1]]}", "invalid length"},
      {"{\"Hits\":[[1,2,3]]}", "invalid length"},
      {"{\"Hits\":[5]}", "invalid type: number"},
      {"{\"Hits\":[[1,2],]}", "trailing comma"},
      {"{\"Opened\":{\"locked\":true}}", "missing field `pages`"},
      {"{\"Opened\":{\"pages\":[],\"locked\":null}}", "invalid type: null, expected a boolean"},
      {"{\"Opened\":{\"pages\":[],\"pages\":[]}}", "duplicate field `pages`"},
      {"{\"Opened\":[]}", "invalid length 0"},
      {"{\"Opened\":[[],false,false,1]}", "invalid length 4"},
      {"{\"Opened\":\"x\"}", "invalid type: string"},
      {"{\"Opened\":{\"pages\":[[null,1]]}}", "invalid type: null, expected a number"},
      {"{\"Opened\":{\"pages\":[[\"1\",1]]}}", "invalid type: string, expected a number"},
      {R"({"Forms":[{"oid":[1,0],"page":0,"name":"","kind":"","value":"","options":[],"x":0,"y":0,"w":0,"h":0}]})",
       "missing field `on`"},
      {R"({"Annots":[{"oid":[1],"page":0,"sub":"","x":0,"y":0,"w":0,"h":0}]})", "invalid length 1"},
      {R"({"Annots":[{"oid":[1,0,0],"page":0,"sub":"","x":0,"y":0,"w":0,"h":0}]})", "invalid length 3"},
      {R"({"Annots":[{"oid":[4294967296,0],"page":0,"sub":"","x":0,"y":0,"w":0,"h":0}]})", "out of range"},
      {R"({"Annots":[[[1,0],2,"Ink",1,2,3]]})", "invalid length 6"},
      {R"({"Annots":[[[1,0],2,"Ink",1,2,3,4,null,null,null,1]]})", "invalid length 11"},
      {R"({"Outline":[{"level":256,"title":"t"}]})", "out of range"},
      {R"({"Outline":[{"level":-0,"title":"t"}]})", "expected unsigned integer"},
      {R"({"Outline":[[0,"v"]]})", "invalid length 2"},
      {R"({"QrBills":[{"page":1,"payload":"p","bill":null}]})", "missing field `issues`"},
      {R"({"QrBills":[[1,"p",null,[],null]]})", "invalid length 5"},
      {R"({"QrBills":[{"page":0,"payload":"","issues":[],"bill":{}}]})", "missing field `iban`"},
      {R"({"QrBills":[{"page":0,"payload":"","issues":[],"bill":["I",{}]}]})", "invalid length 3"},
      {R"({"QrBills":[{"page":0,"payload":"","issues":[],"bill":{"iban":"I","creditor":{},"currency":"C","ref_type":"N","amount":null}}]})",
       "invalid type: null, expected a string"},
      {R"({"QrBills":[{"page":0,"payload":"","issues":[],"bill":{"iban":"I","creditor":null,"currency":"C","ref_type":"N"}}]})",
       "invalid type: null, expected struct Address"},
      {R"({"QrBills":[{"page":0,"payload":"","issues":[],"bill":{"iban":"I","creditor":["1","2","3","4","5","6","7","8"],"currency":"C","ref_type":"N"}}]})",
       "invalid length 8"},
      {R"({"QrBills":[{"page":0,"payload":"","issues":[{"field":"a","code":"b","error":1}]}]})", "expected a boolean"},
      {R"({"Blocks":[{"ids":[],"text":"","x":0,"y":0,"w":0,"h":0,"size":0,"font":"","subset":false,"spans":[{"text":"a","text":"a","bold":true,"italic":true,"color":0,"family":"","size":0}]}]})",
       "duplicate field `text`"},
      {R"({"Blocks":[{"ids":[],"text":"","x":0,"y":0,"w":0,"h":0,"size":0,"font":"","subset":false,"spans":[{"text":"a","italic":true,"color":0,"family":""}]}]})",
       "missing field `bold`"},
      {R"({"Blocks":[{"ids":[],"text":"","x":0,"y":0,"w":0,"h":0,"size":0,"font":"","subset":false,"spans":[{"text":"a","bold":true,"italic":true,"color":0,"family":"","Size":1}]}]})",
       "missing field `size`"},
      {R"({"Blocks":[{"ids":[],"text":"","x":0,"y":0,"w":0,"h":0,"size":0,"font":"","subset":false,"spans":[{"text":"a","bold":true,"italic":true,"color":4294967296,"family":"","size":1}]}]})",
       "out of range"},
      {R"({"Blocks":[{"ids":[],"text":"","x":0,"y":0,"w":0,"h":0,"size":0,"font":"","subset":false,"spans":[{"text":"a","bold":true,"italic":true,"color":0,"family":"","size":null}]}]})",
       "expected a number"},
      {R"({"Blocks":[{"ids":[],"text":"","x":0,"y":0,"w":0,"h":0,"size":0,"font":"","subset":false,"spans":["x"]}]})",
       "invalid type: string, expected struct Span"},
      {R"({"Blocks":[{"ids":[],"text":"","x":0,"y":0,"w":0,"h":0,"size":0,"font":"","subset":false,"spans":null}]})",
       "invalid type: null, expected a list of spans"},
      {R"({"Info":{"title":"","title":"","author":"","subject":"","keywords":"","creator":"","producer":"","created":"","modified":"","version":"","locked":false}})",
       "duplicate field `title`"},
      {report_with("signatures", "null"), "invalid type: null"},
      {report_with("partial", ""), "missing field `partial`"},
      {report_with("thumbnails", "-1"), "expected unsigned integer"},
      {report_with("info", "[[\"Title\"]]"), "invalid length 1"},
      {report_with("info", "[[\"a\",\"b\",\"c\"]]"), "invalid length 3"},
      {report_with("covered", R"([{"page":65536,"kind":"","rect":[0,0,0,0],"text":""}])"), "out of range"},
      {report_with("covered", R"([{"page":1.0,"kind":"","rect":[0,0,0,0],"text":""}])"), "fraction"},
      {report_with("covered", R"([{"page":"1","kind":"","rect":[0,0,0,0],"text":""}])"), "invalid type: string"},
      {report_with("covered", R"([{"page":1,"kind":"","rect":[0,0,0],"text":""}])"), "invalid length 3"},
      {report_with("covered", R"([{"page":1,"kind":"","rect":[0,0,0,0,0],"text":""}])"), "invalid length 5"},
      {report_array_18, "invalid length 19"},
      {"{\"Privacy\":[[],[],[],[],[],[],[],[],[],[],0,0,0,[],0,false,0,false,[]]}", "invalid length 19"},
      {"{\"Privacy\":[[],[],[],[],[],[],[],[],[],[],0,0,0,[],0,false,0,false,[],0]}", "invalid length 20"},
      {"{\"Text\":\"\xff\"}", "UTF-8"},
      {"{\"Text\":\"\\ud800\"}", "surrogate"},
  };
  for (const auto& c : cases) {
    const auto message = failure(json_body(c.text));
    EXPECT_NE(message.find(c.message), std::string::npos) << c.text << "\n  gave: " << message;
    EXPECT_NE(message.find(" at line 1 column "), std::string::npos) << message;
  }
  // In array form the report takes all 21 elements; signatures may then not be left out.
  Report partial;
  partial.partial = true;
  EXPECT_EQ(decoded("{\"Privacy\":[[],[],[],[],[],[],[],[],[],[],0,0,0,[],0,false,0,false,[],0,true]}"),
            Resp(resp::Privacy{partial}));
}

TEST(ReplyDecoder, DeepNestingDoesNotRecurse) {
  // The records have no recursive shape: a bracket where a value of another
  // kind is due fails at once, whatever follows.
  EXPECT_NE(failure(json_body("{\"Fonts\":[[[[[[\"a\"]]]]]]}")).find("expected a string"), std::string::npos);
  EXPECT_NE(failure(json_body("[[[[[[")).find("expected a variant of Resp"), std::string::npos);

  // 64 MiB of brackets in a member the decoder does not know are skipped
  // without recursion, closed or not.
  constexpr std::size_t kHalf = 32u << 20;
  std::string body = json_body("{\"Opened\":{\"pages\":[],\"x\":");
  body.append(kHalf, '[').append(kHalf, ']').append("}}");
  EXPECT_EQ(*decode_reply(std::move(body)), EngineReply(reply::Json{resp::Opened{}}));
  body = json_body("{\"Opened\":{\"pages\":[],\"x\":");
  body.append(2 * kHalf, '[');
  EXPECT_NE(failure(body).find("EOF"), std::string::npos);
}

TEST(ReplyDecoder, FloatsReadBackToTheSameBits) {
  // The application's float text and the engine's both read back exactly.
  for (std::uint32_t bits = 0; bits < 0x7f800000u; bits += 0x0003f3f1u) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    std::string app_text = "{\"Opened\":{\"pages\":[[";
    append_json_f32(app_text, value, FloatForm::canonical);
    app_text += ",1]]}}";
    const auto opened = std::get<resp::Opened>(decoded(app_text));
    EXPECT_EQ(std::memcmp(&opened.pages[0][0], &value, sizeof value), 0) << app_text;
    std::string engine_text(1, '\0');
    serialize_resp(resp::Opened{{{value, -value}}, false}, engine_text);
    auto reply = decode_reply(std::move(engine_text));
    ASSERT_TRUE(reply.has_value());
    const auto& pages = std::get<resp::Opened>(std::get<reply::Json>(*reply).resp).pages;
    EXPECT_EQ(pages[0][0], value);
    EXPECT_EQ(std::signbit(pages[0][1]), true);
  }
}

TEST(ReplyDecoder, VariantNames) {
  EXPECT_EQ(*resp_variant_from_name("Opened"), 0u);
  EXPECT_EQ(*resp_variant_from_name("Err"), 14u);
  EXPECT_FALSE(resp_variant_from_name("err").has_value());
  EXPECT_FALSE(resp_variant_from_name("Done ").has_value());
}

}  // namespace
}  // namespace kavro::app
