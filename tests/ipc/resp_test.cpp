/*
 * Checks the JSON text that serialize_resp writes for response variants. Most tests go through
 * json, which serializes into a fresh string, and compare the whole text, so member order and
 * spacing are pinned too. The last test uses the overload with a size limit and looks at its
 * return value and output length.
 */
#include "ipc/resp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kavro::ipc {
namespace {

std::string json(const Resp& resp) {
  std::string out;
  serialize_resp(resp, out);
  return out;
}

TEST(Resp, Variants) {
  EXPECT_EQ(json(resp::Done{}), "\"Done\"");
  EXPECT_EQ(json(resp::Err{"internal:x"}), "{\"Err\":\"internal:x\"}");
  EXPECT_EQ(json(resp::Hits{}), "{\"Hits\":[]}");
  EXPECT_EQ(json(resp::Sizes{1, 18446744073709551615ull}), "{\"Sizes\":[1,18446744073709551615]}");
  EXPECT_EQ(json(resp::Opened{{{612, 792}, {0.1f, std::numeric_limits<float>::infinity()}}, true}),
            "{\"Opened\":{\"pages\":[[612,792],[0.1,null]],\"locked\":true,\"signatures\":false}}");
  EXPECT_EQ(json(resp::Hits{{{65535, 2}}}), "{\"Hits\":[[65535,2]]}");
}

// Absence has two spellings: the three empty members at the end of Existing are left out entirely,
// while an empty page in Outline is written as null.
TEST(Resp, OptionalMembers) {
  Existing bare{{12, 0}, 3, "Text", 1, 2, 3, 4, {}, {}, {}};
  EXPECT_EQ(json(resp::Annots{{bare}}),
            "{\"Annots\":[{\"oid\":[12,0],\"page\":3,\"sub\":\"Text\",\"x\":1,\"y\":2,\"w\":3,\"h\":4}]}");
  EXPECT_EQ(json(resp::Outline{{{0, "A", std::nullopt}}}),
            "{\"Outline\":[{\"level\":0,\"title\":\"A\",\"page\":null}]}");
  Found found;
  EXPECT_EQ(json(resp::QrBills{{found}}),
            "{\"QrBills\":[{\"page\":0,\"payload\":\"\",\"bill\":null,\"issues\":[],\"iban_in_text\":null,"
            "\"amount_in_text\":null}]}");
}

TEST(Resp, NonFiniteFloatsAreNull) {
  Ch ch{"a", 1.5f, 2, std::nanf(""), 4};
  EXPECT_EQ(json(resp::Chars{{ch}}), "{\"Chars\":[{\"c\":\"a\",\"x\":1.5,\"y\":2,\"w\":null,\"h\":4}]}");
  Report report;
  report.covered.push_back(Hit{1, "k", {0, std::numeric_limits<float>::infinity(), 2, 3}, "t"});
  const std::string text = json(resp::Privacy{report});
  // Searches for the rect alone, so the rest of the report may change without breaking this test.
  EXPECT_NE(text.find("\"rect\":[0,null,2,3]"), std::string::npos);
}

TEST(Resp, StringEscapes) {
  EXPECT_EQ(json(resp::Text{"a\t\"b\"\\ é € /\x1f\x7f"}), "{\"Text\":\"a\\t\\\"b\\\"\\\\ é € /\\u001f\x7f\"}");
}

TEST(Resp, FloatsReadBackExactly) {
  for (float value : {0.1f, 1.0f / 3.0f, 612.0f, 1e-30f, 3.4028235e38f, -0.0f}) {
    std::string out;
    serialize_resp(resp::Chars{{Ch{"a", value, 0, 0, 0}}}, out);
    // The 4 skips the characters "x": so that strtof starts at the number and stops at the
    // following comma.
    const auto start = out.find("\"x\":") + 4;
    const float back = std::strtof(out.c_str() + start, nullptr);
    EXPECT_EQ(back, value) << out;
  }
}

TEST(Resp, BoundedWritingStopsSoonAfterItsLimit) {
  resp::Hits hits;
  for (std::uint16_t page = 0; page < 60'000; ++page) hits.items.push_back({page, 1});
  const std::string whole = json(hits);
  std::string out;
  // The limit is inclusive: output of exactly that size succeeds, and one byte less fails below.
  EXPECT_TRUE(serialize_resp(hits, out, whole.size()));
  EXPECT_EQ(out, whole);
  for (std::size_t limit : {whole.size() - 1, std::size_t{100}, std::size_t{0}}) {
    out.clear();
    EXPECT_FALSE(serialize_resp(hits, out, limit)) << limit;
    EXPECT_LE(out.size(), limit + 16) << limit;  // one value past it at most
  }
}

}  // namespace
}  // namespace kavro::ipc
