/*
 * Checks how command arguments are decoded from JSON and how replies are encoded back. Bills are
 * read from an object or a positional array, and refusals are compared by their exact message.
 * Page lists must be plain 16-bit integers, and a decoded bill has a separate limit on its size
 * and number of `alt` entries. Replies are compared as whole strings, so member order and number
 * format are fixed along with the values.
 */
#include "app/client/command_codecs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ipc/record_codec.h"

namespace kavro::app {
namespace {

using namespace ipc;

// Succeeds only if the bill is read and finish() also accepts what follows it. On either failure
// the reader's message is copied to `error`, which is left alone on success.
std::optional<Bill> bill_of(std::string_view text, std::string* error = nullptr) {
  JsonReader r(text);
  Bill bill;
  if (read_bill(r, bill) && r.finish()) return bill;
  if (error != nullptr) *error = r.error().message;
  return std::nullopt;
}

// Also fails the test if the text is accepted; the message is then empty.
std::string bill_error(std::string_view text) {
  std::string error;
  EXPECT_FALSE(bill_of(text, &error).has_value()) << text;
  return error;
}

TEST(CommandCodecs, BillArgument) {
  // Unknown keys such as "other" are skipped whatever their value, absent optional members stay
  // empty, and an empty creditor object is enough.
  const auto minimal = bill_of(R"({"iban":"CH44","creditor":{},"currency":"CHF","ref_type":"NON","other":[1,{}]})");
  ASSERT_TRUE(minimal.has_value());
  EXPECT_EQ(*minimal, (Bill{"CH44", {}, "", "CHF", {}, "NON", "", "", "", {}}));
  EXPECT_EQ(bill_of(R"({"iban":"I","creditor":[],"currency":"C","ref_type":"R","amount":""})")->amount, "");
  EXPECT_EQ(bill_of(R"({"iban":"I","creditor":{},"currency":"C","ref_type":"R","amount":"12.5"})")->amount, "12.5");
  // The array form follows the member order: iban, creditor, amount, currency, debtor, ref_type,
  // then four members that may be left off the end. An Address may likewise stop early, as
  // ["K","N"] does below.
  EXPECT_EQ(bill_of(R"(["I",["K","N","S"],"1","C",{"town":"T"},"R"])")->debtor.town, "T");
  EXPECT_EQ(bill_of(R"(["I",["K","N","S"],"1","C",{},"R","ref","m","b",["a"]])")->alt, std::vector<std::string>{"a"});
  EXPECT_EQ(bill_of(R"(["I",["K","N"],"1","C",{},"R"])")->creditor, (Address{"K", "N", "", "", "", "", ""}));

  EXPECT_EQ(bill_error(R"({"creditor":{},"currency":"C","ref_type":"R"})"), "missing field `iban`");
  // Creditor and ref_type are missing as well, but only the first missing member, iban, is named.
  EXPECT_EQ(bill_error(R"({"currency":"C"})"), "missing field `iban`");
  EXPECT_EQ(bill_error(R"({"iban":"I","currency":"C","ref_type":"R"})"), "missing field `creditor`");
  // Debtor may be left out, but an explicit null is not the same as absence and is refused.
  EXPECT_EQ(bill_error(R"({"iban":"I","creditor":{},"currency":"C","ref_type":"R","debtor":null})"),
            "invalid type: null, expected struct Address");
  EXPECT_EQ(bill_error(R"({"iban":"I","creditor":{},"currency":"C","ref_type":"R","amount":12.5})"),
            "invalid type: number, expected a string");
  EXPECT_EQ(bill_error(R"({"iban":"I","creditor":{"town":1},"currency":"C","ref_type":"R"})"),
            "invalid type: number, expected a string");
  EXPECT_EQ(bill_error(R"({"iban":"I","creditor":{},"currency":"C","ref_type":"R","alt":["a",1]})"),
            "invalid type: number, expected a string");
  // A positional bill needs 6 to 10 elements: 5 stops before ref_type and 11 exceeds the member
  // count. An Address takes at most 7.
  EXPECT_EQ(bill_error(R"(["I",{},"1","C",{}])"), "invalid length 5, expected struct Bill");
  EXPECT_EQ(bill_error(R"(["I",{},"1","C",{},"R","","","",[],"x"])"), "invalid length 11, expected struct Bill");
  EXPECT_EQ(bill_error(R"(["I",["1","2","3","4","5","6","7","8"],"1","C",{},"R"])"),
            "invalid length 8, expected struct Address");
  EXPECT_EQ(bill_error("null"), "invalid type: null, expected struct Bill");
  EXPECT_EQ(bill_error(R"("bill")"), "invalid type: string, expected struct Bill");
}

TEST(CommandCodecs, PageLists) {
  // Gives nullopt if the list is refused or if finish() fails after it, so a refusal can't be
  // confused with an empty list.
  const auto list = [](std::string_view text) -> std::optional<std::vector<std::uint16_t>> {
    JsonReader r(text);
    std::vector<std::uint16_t> out;
    if (read_u16_list(r, out) && r.finish()) return out;
    return std::nullopt;
  };
  EXPECT_EQ(list("[]"), std::vector<std::uint16_t>{});
  // Both ends of the 16-bit range are valid, and order and duplicates are kept.
  EXPECT_EQ(list("[0,65535,0]"), (std::vector<std::uint16_t>{0, 65535, 0}));
  // 1.0 and 1e0 are refused although their value is whole: the notation must be an integer's. Page
  // ranges as text are not parsed here.
  for (const char* refused : {"[65536]", "[-1]", "[1.0]", "[1e0]", "\"1-3\"", "null", "[null]", "[\"1\"]", "[1,]"}) {
    EXPECT_FALSE(list(refused).has_value()) << refused;
  }
}

TEST(CommandCodecs, BillSize) {
  // Four `alt` entries are the most allowed; a fifth is refused however short the bill is.
  Bill bill{"I", {}, "", "C", {}, "R", "", "", "", {"1", "2", "3", "4"}};
  EXPECT_TRUE(bill_within_limits(bill));
  bill.alt.push_back("5");
  EXPECT_FALSE(bill_within_limits(bill));
  bill.alt.clear();
  // 7999 bytes pass, 8000 fail, spread over every counted member; é counts 2.
  bill.creditor.town = "é";
  bill.debtor.country = "x";
  // This gives 7993 letters, which with the 6 bytes of the other members makes 7999. One more
  // byte, in bill_info or in alt, reaches 8000.
  bill.message.assign(7999 - 1 - 1 - 1 - 2 - 1, 'm');  // iban, currency, ref_type, town, country
  EXPECT_TRUE(bill_within_limits(bill));
  bill.bill_info = "b";
  EXPECT_FALSE(bill_within_limits(bill));
  // Emptied again so that the last check depends on the `alt` byte alone.
  bill.bill_info.clear();
  bill.alt = {"a"};
  EXPECT_FALSE(bill_within_limits(bill));
}

TEST(CommandCodecs, ReplyRecordsInTheApplicationsForm) {
  // What a command hands the page from a privacy report or a read bill:
  // floats in the application's form, non-finite ones as null, absent
  // optional members as null.
  Report report;
  report.info = {{"Title", "t"}};
  report.revisions = {7};
  // 1 must come out as 1.0, and 0.1f as 0.1 rather than the longer digits it would show as a
  // double. NaN and infinity have no JSON form, hence null.
  report.covered = {Hit{2, "covered", {1, std::nanf(""), 0.1f, -std::numeric_limits<float>::infinity()}, "x"}};
  report.attachments = {{"a.txt", 42}, {"b", 0}};
  report.signatures = {SigInfo{"f", "s", "d", "r", "l", "i", 3, true}};
  report.partial = true;
  // Title and attachment pairs become two-element arrays, while hits and signatures become
  // objects. Empty lists and zero counts are written out, not omitted.
  EXPECT_EQ(codec::to_json(report, FloatForm::canonical),
            R"({"info":[["Title","t"]],"xmp":[],"revisions":[7],)"
            R"("covered":[{"page":2,"kind":"covered","rect":[1.0,null,0.1,null],"text":"x"}],"hidden":[],)"
            R"("layers_off":[],"attachments":[["a.txt",42],["b",0]],"actions":[],"links":[],"authors":[],)"
            R"("pending_redactions":0,"images_exif":0,"images_gps":0,"cameras":[],"thumbnails":0,"app_data":false,)"
            R"("form_values":0,"doc_id":false,"signatures":[{"field":"f","signer":"s","date":"d","reason":"r",)"
            R"("location":"l","integrity":"i","later_updates":3,"timestamp":true}],"scanned_pages":0,"partial":true,)"
            R"("structure_unread":false,"undrawn_pages":0,"hidden_notes":[],"source_document":0,"unread_pages":0,)"
            R"("unread_images":0})");
  // The two optional flags differ on purpose: an unset one is written as null, which stays
  // distinct from false.
  Found found{1, "SPC", std::nullopt, {Issue{"amount", "format", true}, Issue{"iban", "x", false}}, std::nullopt, true};
  EXPECT_EQ(codec::to_json(found, FloatForm::canonical),
            R"({"page":1,"payload":"SPC","bill":null,"issues":[{"field":"amount","code":"format","error":true},)"
            R"({"field":"iban","code":"x","error":false}],"iban_in_text":null,"amount_in_text":true})");

  // A local type with just `id` and `name` is enough for write_list_item.
  struct Listed {
    std::uint64_t id;
    std::string name;
  };
  EXPECT_EQ(write_list_item(std::vector<Listed>{}), "[]");
  // The quotes in the second name must come out escaped; the raw string holds the backslashes
  // literally.
  EXPECT_EQ(write_list_item(std::vector<Listed>{{0, "a.pdf"}, {1, "b \"c\".pdf"}}),
            R"([{"id":0,"name":"a.pdf"},{"id":1,"name":"b \"c\".pdf"}])");
}

}  // namespace
}  // namespace kavro::app
