/*
 * Feeds JSON request bodies to deserialize_req and checks either the decoded variant or the
 * refusal. Most tests build a table of Case rows and hand it to check, which decodes each body and
 * compares the result with the expected request. Tests of larger requests use small lambdas that
 * put one fragment into an otherwise valid body, so the fragment alone decides the outcome. Float
 * signs, nesting depth and the corpus on disk are checked directly, outside the tables.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "ipc/req.h"

namespace kavro::ipc {
namespace {

// One row of a table. An empty expected means that the decoder must refuse the body, while a set
// one must match in both variant and field values.
struct Case {
  // Owned as a std::string, not a C string, so that a row can hold a zero byte, as the last row of
  // Envelopes does.
  std::string body;
  std::optional<Req> expected;
};

// Uses EXPECT rather than ASSERT, so one bad row does not hide the rows after it. Every message
// carries the body, which is what identifies the row in a long table.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const auto decoded = deserialize_req(c.body);
    EXPECT_EQ(decoded.has_value(), c.expected.has_value()) << c.body;
    // When only one side holds a request, the mismatch has already been reported above, and
    // dereferencing the empty optional would be undefined.
    if (decoded && c.expected) {
      // Comparing the index separately tells a wrong variant apart from a right variant with wrong
      // fields.
      EXPECT_EQ(decoded->index(), c.expected->index()) << c.body;
      EXPECT_TRUE(*decoded == *c.expected) << c.body;
    }
  }
}

// Wraps inner in the given number of arrays: nested(2) gives [[0]], and nested(0) gives inner
// alone.
std::string nested(std::size_t levels, std::string_view inner = "0") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

const std::optional<Req> kFails = std::nullopt;

// A request without fields may be a bare string or an object with one key whose value is null; an
// empty object, an empty array or false is refused there. Names are case-sensitive, and only
// whitespace may surround the value. In the last row the length 8 covers the seven characters of
// the quoted name plus a zero byte, which therefore counts as trailing data.
TEST(RequestDecoder, Envelopes) {
  check({
      {"\"ListAnnots\"", req::ListAnnots{}},
      {" \n\t\"ListAnnots\"\r\n ", req::ListAnnots{}},
      {"\"ListForms\"", req::ListForms{}},
      {"\"SystemFonts\"", req::SystemFonts{}},
      {"\"Outline\"", req::Outline{}},
      {"\"Info\"", req::Info{}},
      {"\"Privacy\"", req::Privacy{}},
      {"\"Close\"", req::Close{}},
      {"\"Clo\\u0073e\"", req::Close{}},  // the name is compared after escapes
      {R"({"Close":null})", req::Close{}},
      {" { \"Close\" : null } ", req::Close{}},
      {R"({"Close":{}})", kFails},
      {R"({"Close":[]})", kFails},
      {R"({"Close":false})", kFails},
      {"\"Open\"", kFails},  // a variant with fields cannot stand alone
      {"\"close\"", kFails},
      {"\"Nothing\"", kFails},
      {R"({"open":{"path":"a"}})", kFails},
      {R"({"Nothing":null})", kFails},
      {"{}", kFails},
      {"", kFails},
      {" \n ", kFails},
      {"null", kFails},
      {"[\"Close\"]", kFails},
      {"Close", kFails},
      {R"({Close:null})", kFails},
      {R"({"Close":null,"Info":null})", kFails},
      {R"({"Close":null,})", kFails},
      {R"({"Close":null)", kFails},
      {R"({"Close" null})", kFails},
      {"\"Close\" \"Close\"", kFails},  // two requests in one body
      {R"({"Close":null}{"Close":null})", kFails},
      {"\"Close\" x", kFails},
      {std::string("\"Close\"\0", 8), kFails},
  });
}

// In the object form keys come in any order, and unknown ones are skipped, even when repeated, but
// their values must still be valid JSON. Repeating a known key fails even if both values agree. In
// the array form position decides, and extra elements fail. ToPdf may drop its trailing lang,
// which then becomes empty, but Open must spell out a null password although the object form may
// omit it.
TEST(RequestDecoder, ObjectAndArrayForms) {
  check({
      {R"({"Open":{"path":"a.pdf"}})", req::Open{"a.pdf", std::nullopt}},
      {R"({"Open":{"path":"a.pdf","password":null}})", req::Open{"a.pdf", std::nullopt}},
      {R"({"Open":{"password":"pw","path":"a.pdf"}})", req::Open{"a.pdf", "pw"}},
      {R"({"Reopen":{"path":"a","password":""}})", req::Reopen{"a", ""}},
      {R"({"Open":{"Path":"a.pdf"}})", kFails},  // an unknown key, then path is missing
      {R"({"Open":{"password":"pw"}})", kFails},
      {R"({"Open":["a.pdf"]})", kFails},  // the array form holds the password
      {R"({"Open":["a.pdf",null]})", req::Open{"a.pdf", std::nullopt}},
      {R"({"Open":["a.pdf","pw"]})", req::Open{"a.pdf", "pw"}},
      {R"({"Open":["a.pdf",null,null]})", kFails},
      {R"({"Open":["a.pdf",null,]})", kFails},
      {R"({"Open":[]})", kFails},
      {R"({"Open":{"path":"a","extra":{"deep":[1,{"x":null}],"s":"t"}}})", req::Open{"a", std::nullopt}},
      {R"({"Open":{"extra":1,"extra":2,"path":"a"}})", req::Open{"a", std::nullopt}},
      {R"({"Open":{"path":"a","extra":"unclosed}})", kFails},
      {R"({"Open":{"path":"a","extra":[1,]}})", kFails},
      {R"({"Open":{"path":"x","path":"y"}})", kFails},
      {R"({"Open":{"path":"a","password":null,"password":null}})", kFails},
      {R"({"Open":{"path":"a","password":"p","password":null}})", kFails},
      {R"({"Render":{"index":1,"index":1,"width":2}})", kFails},
      {R"({"Open":{"path":"a",}})", kFails},
      {R"({"Open":{"path":null}})", kFails},
      {R"({"Open":{"path":"a","password":5}})", kFails},
      {R"({"Open":null})", kFails},
      {R"({"Open":"a"})", kFails},
      {R"({"ToPdf":{"files":["a.docx"],"dest":"o.pdf"}})", req::ToPdf{{"a.docx"}, "o.pdf", ""}},
      {R"({"ToPdf":{"lang":"fr","files":[],"dest":"o.pdf"}})", req::ToPdf{{}, "o.pdf", "fr"}},
      {R"({"ToPdf":[["a","b"],"o.pdf"]})", req::ToPdf{{"a", "b"}, "o.pdf", ""}},
      {R"({"ToPdf":[[],"o.pdf","de"]})", req::ToPdf{{}, "o.pdf", "de"}},
      {R"({"ToPdf":[[],"o.pdf","de",1]})", kFails},
      {R"({"ToPdf":[[]]})", kFails},
      {R"({"ToPdf":{"files":[],"dest":"o","lang":null}})", kFails},  // null never stands in for a default
      {R"({"Text":[7]})", req::Text{7}},
      {R"({"Split":[2,["a","b"]]})", req::Split{2, {"a", "b"}}},
      {R"({"SetInfo":{"title":"T","author":"A","subject":"S","keywords":"K","out":"o"}})",
       req::SetInfo{"T", "A", "S", "K", "o"}},
      {R"({"SetInfo":{"title":"T","author":"A","subject":"S","out":"o"}})", kFails},
      {R"({"Impose":{"mode":"2up","big":true,"dest":"d"}})", req::Impose{"2up", true, "d"}},
      {R"({"Impose":{"mode":"2up","big":1,"dest":"d"}})", kFails},
      {R"({"Photos":[[["p.jpg"]],"gray",false,"d"]})", req::Photos{{Item{"p.jpg", true, 0}}, "gray", false, "d"}},
      {R"({"FindAll":{"query":"caf\u00e9 \ud83d\ude00"}})", req::FindAll{"caf\xC3\xA9 \xF0\x9F\x98\x80"}},
      {R"({"FindAll":{"query":"\ud800"}})", kFails},
      {R"({"FindAll":{"query":"a","from":3,"to":9}})", req::FindAll{"a", 3, 9}},
      {R"({"FindAll":["a",3,9]})", req::FindAll{"a", 3, 9}},
      {R"({"FindAll":{"query":"a","from":65536}})", kFails},
      {"{\"FindAll\":{\"query\":\"\xC3\"}}", kFails},
  });
}

// Each integer must fit the width of its field, and a value outside it is refused rather than
// wrapped or clamped. The notation matters too: 1.0, 1e0 and 8e2 fail although they are whole
// numbers, and so does -0 in the unsigned end field.
TEST(RequestDecoder, IntegerFields) {
  // Limits are tested in pairs, the last value that fits beside the first that does not: 65535 and
  // 65536 for index, 255 and 256 for level. List elements follow the same rule, so a single 256 in
  // key rejects the request.
  check({
      {R"({"Render":{"index":65535,"width":800}})", req::Render{65535, 800}},
      {R"({"Render":{"index":0,"width":-1}})", req::Render{0, -1}},  // the render operation judges it
      {R"({"Render":{"index":0,"width":-2147483648}})", req::Render{0, INT32_MIN}},
      {R"({"Render":{"index":65536,"width":800}})", kFails},
      {R"({"Render":{"index":-1,"width":800}})", kFails},
      {R"({"Render":{"index":1.0,"width":800}})", kFails},
      {R"({"Render":{"index":1e0,"width":800}})", kFails},
      {R"({"Render":{"index":"1","width":800}})", kFails},
      {R"({"Render":{"index":null,"width":800}})", kFails},
      {R"({"Render":{"index":0,"width":2147483648}})", kFails},
      {R"({"Render":{"index":0,"width":8e2}})", kFails},
      {R"({"Compress":{"level":255,"dest":"d"}})", req::Compress{255, "d"}},
      {R"({"Compress":{"level":256,"dest":"d"}})", kFails},
      {R"({"Protect":{"user":"u","owner":"o","key":[0,255],"out":"x"}})", req::Protect{"u", "o", {0, 255}, "x"}},
      {R"({"Protect":{"user":"u","owner":"o","key":[0,256],"out":"x"}})", kFails},
      {R"({"PrevVersion":{"end":18446744073709551615,"dest":"d"}})", req::PrevVersion{UINT64_MAX, "d"}},
      {R"({"PrevVersion":{"end":18446744073709551616,"dest":"d"}})", kFails},
      {R"({"PrevVersion":{"end":-0,"dest":"d"}})", kFails},
      {R"({"Extract":{"indices":[0,65535],"dest":"d"}})", req::Extract{{0, 65535}, "d"}},
      {R"({"Extract":{"indices":[0,65536],"dest":"d"}})", kFails},
      {R"({"Extract":{"indices":null,"dest":"d"}})", kFails},
      {R"({"QrRead":{"pages":[]}})", req::QrRead{{}}},
  });
}

TEST(RequestDecoder, FloatFields) {
  // The expected result for 1e400, which lies far beyond the largest float (about 3.4e38). Such a
  // number decodes to infinity with its sign kept, where an integer field would refuse an
  // overflow.
  const float inf = std::numeric_limits<float>::infinity();
  check({
      {R"({"PageOp":{"op":"crop","indices":[0],"to":0,"margins":[10,0.5,1e400,-1e400],"out":"o"}})",
       req::PageOp{"crop", {0}, 0, {10.0f, 0.5f, inf, -inf}, "o"}},
      {R"({"PageOp":{"op":"crop","indices":[],"to":0,"margins":[null],"out":"o"}})", kFails},
      {R"({"PageOp":{"op":"crop","indices":[],"to":0,"margins":["1"],"out":"o"}})", kFails},
  });
  // These signs need their own check because -0.0f == 0.0f is true, so comparing values cannot
  // tell the two zeros apart. The numbers 1e-50 and -1e-50 are below the smallest float and round
  // to zero.
  const auto decoded = deserialize_req(R"({"PageOp":["crop",[],0,[-0,1e-50,-1e-50],"o"]})");
  // Must be an ASSERT: the next line dereferences the optional, and the size check below likewise
  // guards the indexing.
  ASSERT_TRUE(decoded);
  const auto& margins = std::get<req::PageOp>(*decoded).margins;
  ASSERT_EQ(margins.size(), 3u);
  EXPECT_TRUE(margins[0] == 0.0f && std::signbit(margins[0]));
  EXPECT_TRUE(margins[1] == 0.0f && !std::signbit(margins[1]));
  EXPECT_TRUE(margins[2] == 0.0f && std::signbit(margins[2]));
}

// The entries of remove, fields and images are accepted only as arrays of exact length, while
// those of texts may be objects or arrays. All five lists are required: the row near the end that
// leaves out texts fails.
TEST(RequestDecoder, SaveLists) {
  const std::string empty = R"("add":[],"remove":[],"fields":[],"images":[],"texts":[])";
  // Swaps one empty list for the given member. For "remove":[[12,0]] the key is the text before
  // the first colon, quotes included, and "remove":[] is then found and replaced. The key must be
  // one of the five above, since otherwise find returns npos and replace throws.
  const auto save = [&](std::string_view member) {
    std::string body = R"({"Save":{"out":"o",)" + empty + "}}";
    const std::string key = std::string(member.substr(0, member.find(':')));
    const auto at = body.find(key + ":[]");
    // The 3 covers the characters :[] that follow the key in the matched text.
    return body.replace(at, key.size() + 3, member);
  };
  req::Save expected{"o", {}, {}, {}, {}, {}};
  // Changes a copy, so expected keeps its empty lists for the other rows, including the last one,
  // which compares against it directly.
  auto with = [&](auto change) {
    req::Save s = expected;
    change(s);
    return std::optional<Req>(s);
  };
  check({
      {save(R"("remove":[[12,0],[1,65535]])"), with([](req::Save& s) {
         // Object ids are pairs whose first number must fit 32 bits and whose second must fit 16,
         // hence the refusals of 4294967296 and 65536 below.
         s.remove = {{12, 0}, {1, 65535}};
       })},
      {save(R"("remove":[[12]])"), kFails},
      {save(R"("remove":[[12,0,0]])"), kFails},
      {save(R"("remove":[[12,65536]])"), kFails},
      {save(R"("remove":[[4294967296,0]])"), kFails},
      {save(R"("remove":[{"num":12,"gen":0}])"), kFails},
      {save(R"("fields":[[[12,0],"yes"]])"), with([](req::Save& s) {
         s.fields = {{{12, 0}, "yes"}};
       })},
      {save(R"("fields":[[[12,0],"yes","no"]])"), kFails},
      {save(R"("fields":[[[12,0]]])"), kFails},
      {save(R"("fields":[{"oid":[12,0],"value":"yes"}])"), kFails},
      {save(R"("images":[[7,"a.png"]])"), with([](req::Save& s) {
         s.images = {{7, "a.png"}};
       })},
      {save(R"("images":[{"key":7,"path":"a.png"}])"), kFails},
      {save(R"("images":[[-7,"a.png"]])"), kFails},
      {save(R"("texts":[{"page":1,"ids":[3,4],"text":"t"}])"), with([](req::Save& s) {
         s.texts = {{1, {3, 4}, "t"}};
       })},
      {save(R"("texts":[[1,[4294967295],"t"]])"), with([](req::Save& s) {
         // 4294967295 is the largest unsigned 32-bit value, so it must come through unchanged.
         s.texts = {{1, {4294967295u}, "t"}};
       })},
      {save(R"("texts":[{"page":1,"ids":[],"text":"t","extra":[{}]}])"), with([](req::Save& s) {
         s.texts = {{1, {}, "t"}};
       })},
      {save(R"("texts":[{"page":1,"page":1,"ids":[],"text":"t"}])"), kFails},
      {save(R"("texts":[{"page":65536,"ids":[],"text":"t"}])"), kFails},
      {save(R"("texts":[{"page":-1,"ids":[],"text":"t"}])"), kFails},
      {save(R"("texts":[{"page":1.0,"ids":[],"text":"t"}])"), kFails},
      {save(R"("texts":[{"page":1,"ids":[]}])"), kFails},
      {save(R"("texts":[[1,[]]])"), kFails},
      {save(R"("texts":[[1,[],"t",0]])"), kFails},
      {save(R"("texts":["t"])"), kFails},
      {R"({"Save":{"out":"o","add":[],"remove":[],"fields":[],"images":[]}})", kFails},
      {R"({"Save":["o",[],[],[],[],[]]})", expected},
  });
}

// Records are the structs nested inside requests. They take the object or the array form as well,
// and a missing optional member gets its default, but an explicit null is refused.
TEST(RequestDecoder, Records) {
  Decor decor{"text", "Draft", "", 0, "", 0, 1, false};
  const auto decorate = [](std::string_view value) {
    return std::string(R"({"Decorate":{"decor":)") + std::string(value) + R"(,"indices":[],"out":"o"}})";
  };
  const auto with_decor = [](Decor d) { return std::optional<Req>(req::Decorate{d, {}, "o"}); };
  // From pos onward each value differs from its default, so a member that the decoder failed to
  // store would show up as a mismatch. In particular, start is 0 here because its default is 1.
  Decor full{"number", "{n}", "tr", 12.0f, "#000000", 0.5f, 0, true};
  const auto qr = [](std::string_view bill) {
    return std::string(R"({"QrAdd":{"bill":)") + std::string(bill) +
           R"(,"lang":"fr","place":"bottom","page":0,"out":"o"}})";
  };
  // Only the four required parts are set. The remaining members keep the values of a
  // default-constructed Bill, which is what a body without them must decode to.
  Bill bill;
  bill.iban = "CH44";
  bill.creditor.name = "A";
  bill.currency = "CHF";
  bill.ref_type = "NON";
  const auto with_bill = [](Bill b) { return std::optional<Req>(req::QrAdd{b, "fr", "bottom", 0, "o"}); };
  Bill full_bill = bill;
  full_bill.amount = "1.50";
  full_bill.debtor.town = "Bern";
  full_bill.alt = {"x", "y"};
  const auto photo = [](std::string_view item) {
    return std::string(R"({"PhotoPreview":{"item":)") + std::string(item) + R"(,"mode":"gray"}})";
  };
  const auto with_item = [](Item i) { return std::optional<Req>(req::PhotoPreview{i, "gray"}); };
  const auto dossier = [](std::string_view parts, std::string_view opts) {
    return std::string(R"({"Dossier":{"parts":)") + std::string(parts) + R"(,"opts":)" + std::string(opts) +
           R"(,"dest":"d"}})";
  };
  // In the matching row only title, toc and lang are given, so the three empty strings and the two
  // false values here are the defaults of the other members.
  Options options{"T", "", "", "", true, false, false, "fr"};
  // An array can omit only its tail. The short Bill row therefore writes "" for the amount and {}
  // for the debtor to reach ref_type in sixth place, then stops. Likewise ["","A"] fills the
  // second member of the address, its name.
  check({
      // Decor: start defaults to 1, the rest to empty, 0 and false.
      {decorate(R"({"kind":"text","text":"Draft"})"), with_decor(decor)},
      {decorate(R"(["text","Draft"])"), with_decor(decor)},
      {decorate(R"({"kind":"number","text":"{n}","pos":"tr","size":12,"color":"#000000","opacity":0.5,"start":0,)"
                R"("skip_first":true})"),
       with_decor(full)},
      {decorate(R"(["number","{n}","tr",12,"#000000",0.5,0,true])"), with_decor(full)},
      {decorate(R"(["number","{n}","tr",12,"#000000",0.5,0,true,1])"), kFails},
      {decorate(R"({"kind":"text"})"), kFails},
      {decorate(R"(["text"])"), kFails},
      {decorate(R"({"kind":"text","text":"Draft","start":-1})"), kFails},
      {decorate(R"({"kind":"text","text":"Draft","pos":null})"), kFails},
      {decorate(R"({"kind":"text","text":"Draft","size":null})"), kFails},
      {decorate(R"("text")"), kFails},
      {decorate("null"), kFails},
      // Item: straighten defaults to true.
      {photo(R"(["p.jpg"])"), with_item({"p.jpg", true, 0})},
      {photo(R"({"path":"p.jpg"})"), with_item({"p.jpg", true, 0})},
      {photo(R"({"rotate":90,"straighten":false,"path":"p.jpg"})"), with_item({"p.jpg", false, 90})},
      {photo(R"(["p.jpg",false,270])"), with_item({"p.jpg", false, 270})},
      {photo(R"(["p.jpg",false,270,0])"), kFails},
      {photo(R"({"path":"p.jpg","rotate":65536})"), kFails},
      {photo(R"([])"), kFails},
      // Options and Address: every field may be missing.
      {dossier("[]", "{}"), req::Dossier{{}, Options{}, "d"}},
      {dossier("[]", "[]"), req::Dossier{{}, Options{}, "d"}},
      {dossier(R"([{"path":"a.pdf","title":"A"},["b.pdf","B"]])", R"({"title":"T","toc":true,"lang":"fr"})"),
       req::Dossier{{{"a.pdf", "A"}, {"b.pdf", "B"}}, options, "d"}},
      {dossier(R"([["a.pdf"]])", "{}"), kFails},
      {dossier(R"([{"path":"a.pdf"}])", "{}"), kFails},
      {dossier("[]", R"({"toc":"yes"})"), kFails},
      {dossier("[]", R"(["T","","","",true,false,false,"fr",0])"), kFails},
      // Bill: iban, creditor, currency and ref_type are required.
      {qr(R"({"iban":"CH44","creditor":{"name":"A"},"currency":"CHF","ref_type":"NON"})"), with_bill(bill)},
      {qr(R"(["CH44",["","A"],"","CHF",{},"NON"])"), with_bill(bill)},
      {qr(R"({"iban":"CH44","creditor":{"name":"A"},"amount":"1.50","currency":"CHF","debtor":{"town":"Bern"},)"
          R"("ref_type":"NON","alt":["x","y"]})"),
       with_bill(full_bill)},
      {qr(R"({"creditor":{},"currency":"CHF","ref_type":"NON"})"), kFails},
      {qr(R"({"iban":"CH44","currency":"CHF","ref_type":"NON"})"), kFails},
      {qr(R"({"iban":"CH44","creditor":{},"ref_type":"NON"})"), kFails},
      {qr(R"({"iban":"CH44","creditor":{},"currency":"CHF"})"), kFails},
      {qr(R"(["CH44",{}])"), kFails},
      {qr(R"(["CH44",{},"","CHF",{},"NON","","","",[],0])"), kFails},
      {qr(R"({"iban":"CH44","creditor":{"name":null},"currency":"CHF","ref_type":"NON"})"), kFails},
      {qr(R"({"iban":"CH44","creditor":{},"currency":"CHF","ref_type":"NON","alt":[1]})"), kFails},
      {qr(R"({"iban":"CH44","creditor":{},"currency":"CHF","ref_type":"NON","debtor":null})"), kFails},
  });
}

// An annotation inside a Save request, in the given form.
std::string save_with(std::string_view annotation) {
  // The annotation is pasted in as raw JSON, so the caller supplies the braces and any escapes.
  return std::string(R"({"Save":{"out":"o","add":[)") + std::string(annotation) +
         R"(],"remove":[],"fields":[],"images":[],"texts":[]}})";
}

TEST(RequestDecoder, NestingLimit) {
  // Levels: the envelope, the Save object, "add", the annotation, then the held member.
  const auto deep_member = [](std::size_t levels) {
    // The first four levels are already in the body, so 127 levels in all means nested(123). A
    // count below 4 would wrap around, because the type is unsigned.
    return save_with(R"({"k":"hl","page":0,"x":0,"y":0,"w":0,"h":0,"held":)" + nested(levels - 4) + "}");
  };
  // The limit lies between these two lines: 127 levels decode and 128 do not.
  EXPECT_TRUE(deserialize_req(deep_member(127)));
  EXPECT_FALSE(deserialize_req(deep_member(128)));
  EXPECT_FALSE(deserialize_req(deep_member(500)));
  // A member that a request does not know is skipped at any depth, uncounted.
  for (const std::size_t levels : {126u, 127u, 500u, 100000u}) {
    // The innermost value holds a closing bracket inside a string. Skipping by counting brackets
    // without recognising strings would end too early here.
    const std::string body = R"({"Open":{"path":"a","unknown":)" + nested(levels, R"({"x":[1,"]"]})") + "}}";
    EXPECT_TRUE(deserialize_req(body)) << levels;
  }
  // Dropping the first character leaves 499 opening brackets against 500 closing ones, so skipping
  // an unknown member still has to notice bad syntax.
  const std::string broken = R"({"Open":{"path":"a","unknown":)" + nested(500).substr(1) + "}}";
  EXPECT_FALSE(deserialize_req(broken));
  // Unknown members of records are skipped the same way.
  EXPECT_TRUE(deserialize_req(R"({"PhotoPreview":{"item":{"path":"p","x":)" + nested(1000) + R"(},"mode":""}})"));
}

// Every body under fuzz/corpus/req: the seeds decode, past crashes only must not crash.
TEST(RequestDecoder, FuzzCorpusReplays) {
  const std::filesystem::path corpus = std::filesystem::path(KAVRO_SOURCE_DIR) / "fuzz" / "corpus" / "req";
  // Stops the test with the path in the message, where directory_iterator would throw on a missing
  // directory.
  ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
  std::size_t seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    // Binary mode keeps line endings and control bytes exactly as stored.
    std::ifstream file(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    // Runs for each file whatever its name. For files without the seed- prefix, returning at all
    // is the whole check, and either result is accepted.
    const auto decoded = deserialize_req(bytes.str());
    if (entry.path().filename().string().starts_with("seed-")) {
      ++seeds;
      EXPECT_TRUE(decoded) << entry.path();
    }
  }
  // Without a minimum, an empty or renamed corpus would let the loop check nothing and still pass.
  EXPECT_GE(seeds, 12u);
}

}  // namespace
}  // namespace kavro::ipc
