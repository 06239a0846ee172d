/*
 * Checks the pull-style JSON reader and the JsonValue tree built on the same syntax. With
 * JsonReader the caller asks for the type it expects, steps through containers with begin_array
 * and next_element or begin_object and next_member, and calls finish to confirm that nothing
 * follows. Errors are sticky, so a loop can end first and ask failed() afterwards. The JsonValue
 * tests parse a whole text, write it back in sorted form and read values through typed accessors.
 */
#include "ipc/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kavro::ipc {
namespace {

// Wraps inner in the given number of containers: nested(2) is [[]], and nested(2, "{\"a\":", "}",
// "0") is {"a":{"a":0}}.
std::string nested(std::size_t levels, std::string_view open = "[", std::string_view close = "]",
                   std::string_view inner = "") {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < levels; ++i) text += close;
  return text;
}

// Reads one whole text as a string; nullopt when the reader refuses it.
std::optional<std::string> string_of(std::string_view text) {
  JsonReader reader(text);
  std::string out;
  // finish is what refuses trailing text: in "a" "b" the first string reads well, and only finish
  // sees the second.
  if (!reader.read_string(out) || !reader.finish()) return std::nullopt;
  return out;
}

TEST(JsonReader, Strings) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {R"("")", ""},
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},  // a surrogate pair is one code point
      {"\"caf\xC3\xA9 \xF0\x9F\x98\x80\"", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\ud83d")", std::nullopt},  // lone leading surrogate
      {R"("\ud83dx")", std::nullopt},
      {R"("\ud83d\u0041")", std::nullopt},  // leading surrogate followed by no trailing one
      {R"("\ude00")", std::nullopt},        // lone trailing surrogate
      {R"("\u12")", std::nullopt},
      {R"("\u12g4")", std::nullopt},
      {R"("\x41")", std::nullopt},
      {R"("\')", std::nullopt},
      {"\"tab\there\"", std::nullopt},  // raw control character
      {"\"line\nfeed\"", std::nullopt},
      {"\"\xC0\x80\"", std::nullopt},          // overlong NUL
      {"\"\xE0\x80\xAF\"", std::nullopt},      // overlong '/'
      {"\"\xED\xA0\x80\"", std::nullopt},      // an encoded surrogate
      {"\"\xF4\x90\x80\x80\"", std::nullopt},  // above U+10FFFF
      {"\"\xC3\"", std::nullopt},              // cut short
      {"\"\x80\"", std::nullopt},              // stray continuation byte
      {"\"\xFF\"", std::nullopt},
      {R"("unclosed)", std::nullopt},
      {R"("a" "b")", std::nullopt},
      {"'single'", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(string_of(c.text), c.expected) << c.text;
}

// Selects which integer method integer_of calls, so one table can cover all five widths.
enum class Width { u8, u16, u32, u64, i32 };

// The value read, in decimal; nullopt when refused.
std::optional<std::string> integer_of(std::string_view text, Width width) {
  JsonReader reader(text);
  bool ok = false;
  std::string result;
  switch (width) {
    case Width::u8: {
      std::uint8_t v = 0;
      ok = reader.read_u8(v);
      result = std::to_string(unsigned{v});
      break;
    }
    case Width::u16: {
      std::uint16_t v = 0;
      ok = reader.read_u16(v);
      result = std::to_string(unsigned{v});
      break;
    }
    case Width::u32: {
      std::uint32_t v = 0;
      ok = reader.read_u32(v);
      result = std::to_string(v);
      break;
    }
    case Width::u64: {
      std::uint64_t v = 0;
      ok = reader.read_u64(v);
      result = std::to_string(v);
      break;
    }
    case Width::i32: {
      std::int32_t v = 0;
      ok = reader.read_i32(v);
      result = std::to_string(v);
      break;
    }
  }
  // The switch fills result even after a failed read; this check keeps that leftover value from
  // being returned.
  if (!ok || !reader.finish()) return std::nullopt;
  return result;
}

TEST(JsonReader, IntegersKeepToTheirWidth) {
  struct Case {
    std::string text;
    Width width;
    std::optional<std::string> expected;
  };
  // Each width is tried at its limits and one step beyond, such as 255 and 256 for u8. Decimal
  // points and exponents are refused even for whole values, and signed reading turns -0 into plain
  // 0.
  const Case cases[] = {
      {"0", Width::u16, "0"},
      {" 65535 ", Width::u16, "65535"},
      {"65536", Width::u16, std::nullopt},
      {"-1", Width::u16, std::nullopt},
      {"-0", Width::u16, std::nullopt},  // no minus sign on unsigned, even on zero
      {"1.0", Width::u16, std::nullopt},
      {"1e0", Width::u16, std::nullopt},
      {"1E2", Width::u16, std::nullopt},
      {"\"1\"", Width::u16, std::nullopt},
      {"true", Width::u16, std::nullopt},
      {"null", Width::u16, std::nullopt},
      {"01", Width::u16, std::nullopt},
      {"+1", Width::u16, std::nullopt},
      {"255", Width::u8, "255"},
      {"256", Width::u8, std::nullopt},
      {"4294967295", Width::u32, "4294967295"},
      {"4294967296", Width::u32, std::nullopt},
      {"18446744073709551615", Width::u64, "18446744073709551615"},
      {"18446744073709551616", Width::u64, std::nullopt},
      {"99999999999999999999999", Width::u64, std::nullopt},
      {"-2147483648", Width::i32, "-2147483648"},
      {"2147483647", Width::i32, "2147483647"},
      {"2147483648", Width::i32, std::nullopt},
      {"-2147483649", Width::i32, std::nullopt},
      {"-90", Width::i32, "-90"},
      {"-0", Width::i32, "0"},
      {"-", Width::i32, std::nullopt},
      {"-1.5", Width::i32, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(integer_of(c.text, c.width), c.expected) << c.text;
}

TEST(JsonReader, FloatsReadAsDoubleThenNarrowed) {
  const float inf = std::numeric_limits<float>::infinity();
  const float max = std::numeric_limits<float>::max();
  struct Case {
    std::string text;
    std::optional<float> expected;
  };
  // 16777217 is 2^24 + 1, halfway between two floats, and rounds to the even one, 16777216. Too
  // large a magnitude gives a signed infinity, not an error. Below the smallest float, 1e-45 still
  // rounds up to it, while 1e-46 becomes 0. A zero with a huge exponent remains 0.
  const Case cases[] = {
      {"10", 10.0f},
      {"0.1", 0.1f},
      {"0.10000000149011612", 0.1f},
      {"-2.5e3", -2500.0f},
      {"1E+2", 100.0f},
      {"16777217", 16777216.0f},         // an integer rounds once, straight to the nearest float
      {"100000000000000000000", 1e20f},  // beyond 64 bits: through a double
      {"3.4028235e38", max},
      {"3.40282356e38", max},  // still rounds to the largest float
      {"3.40282357e38", inf},  // past the halfway point to 2^128
      {"3.5e38", inf},
      {"-3.5e38", -inf},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-50", 0.0f},
      {"1e-46", 0.0f},
      {"1e-45", 1e-45f},
      {"0e99999999999999999999", 0.0f},
      {"null", std::nullopt},
      {"\"1\"", std::nullopt},
      {"1.", std::nullopt},
      {".5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"NaN", std::nullopt},
      {"Infinity", std::nullopt},
  };
  for (const auto& c : cases) {
    JsonReader reader(c.text);
    float value = 0;
    const bool ok = reader.read_f32(value) && reader.finish();
    EXPECT_EQ(ok ? std::optional<float>(value) : std::nullopt, c.expected) << c.text;
  }
  // The sign of zero survives every path.
  for (const char* text : {"-0", "-0.0", "-0e5", "-1e-400", "-1e-50"}) {
    JsonReader reader(text);
    // Starts at 1 so that a reader which leaves the output untouched cannot pass.
    float value = 1;
    ASSERT_TRUE(reader.read_f32(value)) << text;
    EXPECT_EQ(value, 0.0f) << text;
    // -0.0f compares equal to 0.0f, so the comparison above cannot see the sign; signbit can.
    EXPECT_TRUE(std::signbit(value)) << text;
  }
  double wide = 0;
  JsonReader large("1e400");
  ASSERT_TRUE(large.read_f64(wide));
  EXPECT_EQ(wide, std::numeric_limits<double>::infinity());
  // About 1e400 written out in digits, which overflows a double without any exponent in the text.
  const std::string long_text = "1" + std::string(400, '0') + ".5";
  JsonReader long_digits(long_text);
  ASSERT_TRUE(long_digits.read_f64(wide));
  EXPECT_EQ(wide, std::numeric_limits<double>::infinity());
  // This is -1e-401, too small for a double, so it must become zero and still keep its minus sign.
  const std::string tiny_text = "-0." + std::string(400, '0') + "1";
  JsonReader tiny(tiny_text);
  ASSERT_TRUE(tiny.read_f64(wide));
  EXPECT_EQ(wide, 0.0);
  EXPECT_TRUE(std::signbit(wide));
}

// Reads every element of an array of integers; nullopt when refused.
std::optional<std::vector<std::uint64_t>> list_of(std::string_view text) {
  JsonReader reader(text);
  std::vector<std::uint64_t> out;
  if (!reader.begin_array()) return std::nullopt;
  while (reader.next_element()) {
    // Appends a zero and reads straight into it. On failure the half-filled list is dropped with
    // the function.
    if (!reader.read_u64(out.emplace_back())) return std::nullopt;
  }
  // next_element returns false both at the closing bracket and on an error, so failed() has to
  // tell a finished list from a broken one.
  if (reader.failed() || !reader.finish()) return std::nullopt;
  return out;
}

TEST(JsonReader, ArraysAndObjects) {
  using List = std::vector<std::uint64_t>;
  EXPECT_EQ(list_of("[]"), List{});
  EXPECT_EQ(list_of(" [ 1 ,\n2\t,3 ] "), (List{1, 2, 3}));
  for (const char* bad : {"[", "[1", "[1,]", "[,1]", "[1 2]", "[1,,2]", "[1}", "[1]]", "{}"}) {
    EXPECT_EQ(list_of(bad), std::nullopt) << bad;
  }

  JsonReader reader(R"({"a":1, "b\u0041" : 2})");
  ASSERT_TRUE(reader.begin_object());
  std::string key;
  std::uint64_t value = 0;
  ASSERT_TRUE(reader.next_member(key));
  EXPECT_EQ(key, "a");
  ASSERT_TRUE(reader.read_u64(value));
  ASSERT_TRUE(reader.next_member(key));
  EXPECT_EQ(key, "bA");
  ASSERT_TRUE(reader.read_u64(value));
  EXPECT_FALSE(reader.next_member(key));
  // Here next_member returned false because the object closed; the depth of 0 confirms that it was
  // left.
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(reader.depth(), 0u);
  EXPECT_TRUE(reader.finish());

  for (const char* bad : {R"({"a":1,})", R"({,"a":1})", R"({"a" 1})", R"({a:1})", R"({1:1})", R"({"a":1 "b":2})"}) {
    JsonReader r(bad);
    ASSERT_TRUE(r.begin_object());
    bool failed = false;
    while (r.next_member(key)) {
      // The error may come from next_member, as for a missing colon, or from the value itself.
      // Either way failed() must report it after the loop.
      if (!r.skip_value()) break;
    }
    failed = r.failed();
    EXPECT_TRUE(failed) << bad;
  }
}

TEST(JsonReader, ErrorsCarryLineAndColumn) {
  JsonReader reader("[1,\n  x]");
  std::uint64_t value = 0;
  ASSERT_TRUE(reader.begin_array());
  ASSERT_TRUE(reader.next_element());
  ASSERT_TRUE(reader.read_u64(value));
  ASSERT_TRUE(reader.next_element());
  EXPECT_FALSE(reader.read_u64(value));
  EXPECT_EQ(reader.error().line, 2u);
  EXPECT_EQ(reader.error().column, 3u);
  EXPECT_EQ(reader.error().text(), "expected integer at line 2 column 3");
  // The first failure stays; later operations fail at once.
  EXPECT_FALSE(reader.next_element());
  // fail returns false and keeps the earlier error, so the message still names the first cause.
  EXPECT_FALSE(reader.fail("another"));
  EXPECT_EQ(reader.error().message, "expected integer");

  JsonReader trailing("1 2");
  ASSERT_TRUE(trailing.read_u64(value));
  EXPECT_FALSE(trailing.finish());
  // The error points at the surplus 2, not at the blank before it.
  EXPECT_EQ(trailing.error().column, 3u);
}

TEST(JsonReader, NestingLimitCountsOpenedContainers) {
  // The boundary lies between 127 and 128 open containers, and arrays and objects are held to the
  // same one.
  for (const auto& [levels, ok] : {std::pair<std::size_t, bool>{127, true}, {128, false}}) {
    for (const auto& [open, close] : {std::pair<std::string, std::string>{"[", "]"}, {"{\"a\":", "}"}}) {
      const std::string text = nested(levels, open, close, "0");
      JsonReader reader(text);
      JsonValue value;
      EXPECT_EQ(reader.read_value(value) && reader.finish(), ok) << levels << open;
      if (!ok) {
        EXPECT_EQ(reader.error().message, "recursion limit exceeded");
      }
      // Counted skipping follows the same limit; plain skipping does not.
      JsonReader counted(text);
      EXPECT_EQ(counted.skip_value(true), ok) << levels << open;
      JsonReader plain(text);
      EXPECT_TRUE(plain.skip_value() && plain.finish()) << levels << open;
    }
  }
  // An empty container counts like any other.
  const std::string empty_inside = nested(127, "[", "]", "[]");
  JsonReader empty(empty_inside);
  EXPECT_FALSE(empty.skip_value(true));
}

TEST(JsonReader, SkipsAnyDepthWithoutRecursion) {
  // Each level opens an object and an array, so 100000 levels mean 200000 open containers, a depth
  // at which one call per container could exhaust the stack.
  for (const std::size_t levels : {500u, 100000u}) {
    // The innermost string contains an escaped quote followed by ]}. A skipper that ended the
    // string at that quote would take those characters for closing brackets.
    const std::string text = nested(levels, "{\"k\":[", "]}", R"({"s":"x\"]}","n":-1.5e3,"t":[true,false,null]})");
    JsonReader reader(text);
    EXPECT_TRUE(reader.skip_value() && reader.finish()) << levels;
  }
  // Skipping still checks the grammar: mismatched brackets, missing values, stray commas and cut
  // literals are refused although no value is kept.
  for (const char* bad : {"[}", "{]", "[1,]", "{\"a\"}", "{\"a\":}", "{1:2}", "[\"open]", "[tru]", "[nul]", "[-]", "[1",
                          "{\"a\":1,}", "[1 2]", "", "]"}) {
    JsonReader reader(bad);
    EXPECT_FALSE(reader.skip_value() && reader.finish()) << bad;
  }
}

TEST(JsonReader, MarkAndRestoreReadAgain) {
  JsonReader reader(R"({"a":[1,2],"b":3})");
  ASSERT_TRUE(reader.begin_object());
  std::string key;
  ASSERT_TRUE(reader.next_member(key));
  // The mark is taken after the key was read, so it stands at the value of "a" inside the open
  // object.
  const auto at_a = reader.mark();
  ASSERT_TRUE(reader.skip_value());
  ASSERT_TRUE(reader.next_member(key));
  EXPECT_EQ(key, "b");
  const auto at_b = reader.mark();
  reader.restore(at_a);
  std::vector<std::uint64_t> items;
  ASSERT_TRUE(reader.begin_array());
  // Restoring brings back the nesting as well as the position: the object is open again and the
  // array just begun makes 2.
  EXPECT_EQ(reader.depth(), 2u);
  while (reader.next_element()) ASSERT_TRUE(reader.read_u64(items.emplace_back()));
  EXPECT_EQ(items, (std::vector<std::uint64_t>{1, 2}));
  // A restore can also jump forward, here past "a" to the value of "b" marked earlier.
  reader.restore(at_b);
  std::uint64_t b = 0;
  ASSERT_TRUE(reader.read_u64(b));
  EXPECT_EQ(b, 3u);
  // From here the reader goes on as if it had never gone back: the object closes and finish
  // succeeds.
  EXPECT_FALSE(reader.next_member(key));
  EXPECT_TRUE(reader.finish());
}

// Parses a text and writes it again with sorted keys; nullopt when parsing fails.
std::optional<std::string> sorted(std::string_view text) {
  JsonValue value;
  JsonError error;
  if (!parse_json_value(text, value, error)) return std::nullopt;
  std::string out;
  write_json_sorted(value, out);
  return out;
}

TEST(JsonValue, WritesCompactWithSortedKeys) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {R"({"k":"hl","page":0,"x":1.5,"y":2,"w":3,"h":4,"color":"#ff0000"})",
       R"({"color":"#ff0000","h":4,"k":"hl","page":0,"w":3,"x":1.5,"y":2})"},
      {" { \"b\" : [ {\"z\":1,\"a\":null} , true ] , \"a\" : { } }\n", R"({"a":{},"b":[{"a":null,"z":1},true]})"},
      // Numbers come back as written, the sign of zero and wide forms included.
      {R"([-0,0.10000000149011612,1e400,-1.5E-7])", R"([-0,0.10000000149011612,1e400,-1.5E-7])"},
      // Byte order: upper case before lower case, ASCII before UTF-8 lead bytes.
      {"{\"\xC3\xA9\":1,\"z\":2,\"Z\":3,\"\":4}", "{\"\":4,\"Z\":3,\"z\":2,\"\xC3\xA9\":1}"},
      {R"(["\u0001\/\"\u00e9"])", "[\"\\u0001/\\\"\xC3\xA9\"]"},
      {R"({"a":1,"a":2})", std::nullopt},  // a key given twice
      {R"({"x":{"a":1,"b":2,"a":3}})", std::nullopt},
      {"[1] [2]", std::nullopt},
      {"", std::nullopt},
      {"nul", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sorted(c.text), c.expected) << c.text;

  // Here 128 nested empty arrays pass and 129 fail, whereas read_value above already refuses 128
  // levels around a 0.
  EXPECT_TRUE(sorted(nested(128)).has_value());
  EXPECT_FALSE(sorted(nested(129)).has_value());
  JsonValue value;
  JsonError error;
  // Very deep input must end in the ordinary error, not in an exhausted stack.
  EXPECT_FALSE(parse_json_value(nested(100000), value, error));
  EXPECT_EQ(error.message, "recursion limit exceeded");
}

TEST(JsonValue, Accessors) {
  JsonValue value;
  JsonError error;
  ASSERT_TRUE(
      parse_json_value(R"({"v":1,"rot":90,"vb":[0,0,612.0,792.5],"big":1e400,"neg":-3,"s":"1"})", value, error));
  // find returns a null pointer for an absent key. The lines below dereference it directly, which
  // relies on those keys being in the text above.
  ASSERT_NE(value.find("v"), nullptr);
  EXPECT_EQ(value.find("v")->as_u64(255), 1u);
  // The argument is the largest value accepted: 90 passes with 65535 and gives nullopt with 10.
  EXPECT_EQ(value.find("rot")->as_u64(65535), 90u);
  EXPECT_EQ(value.find("rot")->as_u64(10), std::nullopt);
  EXPECT_EQ(value.find("vb")->items.at(3).as_f32(), 792.5f);
  EXPECT_EQ(value.find("vb")->items.at(2).as_u64(), std::nullopt);  // 612.0 is no integer
  EXPECT_EQ(value.find("big")->as_f64(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(value.find("neg")->as_i64(), -3);
  EXPECT_EQ(value.find("neg")->as_u64(), std::nullopt);
  // The string "1" is not converted to a number.
  EXPECT_EQ(value.find("s")->as_u64(), std::nullopt);
  EXPECT_EQ(value.find("missing"), nullptr);
}

}  // namespace
}  // namespace kavro::ipc
