// The QR-bill commands through the command layer: checking a bill without a
// document (issues in order, the size limit), the refusals of qrbill_add
// before any document is looked up, what reaches the engine, and the found
// bills passed to the page as the engine gives them.
#include "app/commands/qrbill_commands.h"

#include <gtest/gtest.h>

#include "editing_support.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;
using test::code_of;
using test::EngineDriver;

constexpr const char* kCreditor =
    R"({"kind":"S","name":"Robert Schneider AG","street":"Rue du Lac","number":"1268","postcode":"2501",)"
    R"("town":"Biel","country":"CH"})";

// A valid bill whose amount, bill information and alternative schemes vary.
std::string bill(const std::string& amount, const std::string& bill_info = "", const std::string& alt = "[]") {
  return std::string(R"({"iban":"CH93 0076 2011 6238 5295 7","creditor":)") + kCreditor + R"(,"amount":")" + amount +
         R"(","currency":"CHF","ref_type":"NON","bill_info":")" + bill_info + R"(","alt":)" + alt + "}";
}

class QrBillCommands : public testing::Test {
 protected:
  fs::path folder = test::temp_folder();
  fs::path file = test::write_at(folder / "facture.pdf", test::simple_pdf({test::PageSpec{}}));
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

TEST_F(QrBillCommands, CheckGivesTheIssuesInOrderAndRefusesOnlyOversizedBills) {
  EngineDriver app(test::fake_engine_path(), "");
  EXPECT_EQ(app.run("qrbill_check", R"({"bill":)" + bill("12.50") + "}").body, "[]");
  EXPECT_EQ(
      app.run("qrbill_check", R"({"bill":{"iban":"","creditor":{},"currency":"","ref_type":""}})").body,
      R"([{"field":"iban","code":"iban","error":true},{"field":"creditor","code":"addressMissing","error":true},)"
      R"({"field":"currency","code":"currency","error":true},{"field":"reference","code":"refType","error":true}])");
  // The amount forms a bank refuses are issues, never written as they stand.
  for (const char* amount : {"+12", "12.", "1e3"}) {
    EXPECT_EQ(app.run("qrbill_check", R"({"bill":)" + bill(amount) + "}").body,
              R"([{"field":"amount","code":"amount","error":true}])")
        << amount;
  }
  EXPECT_EQ(app.run("qrbill_check", R"({"bill":)" + bill("", "/x") + "}").body,
            R"([{"field":"billInfo","code":"billInfo","error":false}])");
  EXPECT_EQ(code_of(app.run("qrbill_check", R"({"bill":)" + bill("1", "", R"(["a","b","c","d","e"])") + "}")),
            "too_large");
  EXPECT_TRUE(test::is_rejected(app.run("qrbill_check", R"({"bill":{"iban":"x"}})")));
}

TEST_F(QrBillCommands, AddRefusesBeforeLookingUpTheDocumentAndSendsTheRest) {
  const fs::path sent = folder / "sent.txt";
  EngineDriver app(test::fake_engine_path(),
                   "@QrAdd:record=" + sent.string() + ",copy,done;Open:opened=1;Reopen:opened=1");
  ASSERT_TRUE(test::is_json(app.open(file)));
  const auto add = [&](std::uint64_t doc, const std::string& b, const std::string& lang, const std::string& place) {
    return app.run("qrbill_add", R"({"docId":)" + std::to_string(doc) + R"(,"bill":)" + b + R"(,"lang":")" + lang +
                                     R"(","place":")" + place + R"(","page":0})");
  };
  // Checked in this order, even for a document that does not exist.
  EXPECT_EQ(code_of(add(9, bill("1", "", R"(["a","b","c","d","e"])"), "de", "new")), "unsupported");
  EXPECT_EQ(code_of(add(9, bill("1"), "de", "Bottom")), "unsupported");
  EXPECT_EQ(code_of(add(9, bill("1"), "de", "end")), "unsupported");
  EXPECT_EQ(code_of(add(9, bill("1"), "123456789", "new")), "unsupported");
  EXPECT_EQ(code_of(add(9, bill("12."), "de", "new")), "bad_range");
  EXPECT_EQ(code_of(add(9, bill("1"), "12345678", "new")), "no_such_doc");
  EXPECT_FALSE(fs::exists(sent));

  // A bill whose only issue is a warning goes to the engine unchanged.
  const auto reply = add(1, bill("1949.75", "/x"), "fr", "bottom");
  ASSERT_TRUE(test::is_json(reply)) << reply.body;
  EXPECT_NE(reply.body.find(R"("undo":true)"), std::string::npos) << reply.body;
  const std::string request = test::read_at(sent);
  EXPECT_TRUE(request.starts_with(R"({"QrAdd":{"bill":{"iban":"CH93 0076 2011 6238 5295 7",)")) << request;
  EXPECT_NE(request.find(R"("amount":"1949.75")"), std::string::npos) << request;
  EXPECT_NE(request.find(R"(,"lang":"fr","place":"bottom","page":0,"out":")"), std::string::npos) << request;
}

TEST_F(QrBillCommands, ReadPassesTheFoundBillsOn) {
  const std::string found =
      R"([{"page":1,"payload":"SPC","bill":null,"issues":[],"iban_in_text":null,"amount_in_text":null}])";
  const fs::path reply = test::write_at(folder / "reply.json", R"({"QrBills":)" + found + "}");
  const fs::path sent = folder / "sent.txt";
  EngineDriver app(test::fake_engine_path(),
                   "@QrRead:record=" + sent.string() + ",file=" + reply.string() + ";Open:opened=1");
  ASSERT_TRUE(test::is_json(app.open(file)));
  const auto read = app.run("qrbill_read", R"({"docId":1,"pages":[]})");
  ASSERT_TRUE(test::is_json(read)) << read.body;
  EXPECT_EQ(read.body, found);
  EXPECT_EQ(test::read_at(sent), "{\"QrRead\":{\"pages\":[]}}\n");
  EXPECT_EQ(code_of(app.run("qrbill_read", R"({"docId":7,"pages":[]})")), "no_such_doc");
}

}  // namespace
}  // namespace kavro::app
