#include "qrbill/read.h"

#include <gtest/gtest.h>

#include "qrbill/bill.h"

namespace kavro::qrbill {
namespace {

std::string payload(std::string iban, std::string amount) {
  ipc::Bill bill;
  bill.iban = std::move(iban);
  bill.creditor = {"S", "Robert Schneider AG", "Rue du Lac", "1268", "2501", "Biel", "CH"};
  bill.amount = std::move(amount);
  bill.currency = "CHF";
  bill.ref_type = "NON";
  return qr_bill_payload(bill);
}

// The amount of the code is printed on the page only as a number of its own:
// a printed amount that merely contains it is another amount.
TEST(QrBillRead, AmountStandsAloneInThePageText) {
  struct Case {
    const char* amount;
    const char* text;
    bool found;
  };
  const Case cases[] = {
      {"234.50", "Total CHF 234.50", true},
      {"234.50", "Total CHF 1234.50", false},
      {"234.50", "Total CHF 1'234.50", false},
      {"234.50", "Total CHF 1 234.50", false},
      {"234.50", "Total CHF 1,234.50", false},
      {"234.50", "Total CHF 1.234,50", false},
      {"234.50", "Total CHF 1\u202F234.50", false},
      {"234.50", "Total CHF 234.501", false},
      {"234.50", "Total CHF 234.50'1", false},
      {"234.50", "Total CHF 1234.50, reste CHF 234.50.", true},  // the second one stands alone
      {"234.50", "CHF 234,50\r\n", true},
      {"234.50", "(234.50)", true},
      {"234.50", "-234.50", true},
      {"1234.5", "Montant: 1 234.50 CHF", true},
      {"1234.5", "Betrag 1'234,50", true},
      {"1234.5", "Amount 11 234.50", false},
      {"1234.5", "Amount 1,234.50", false},  // a form the code's amount is not compared with
      // Beside other amounts in a row: decimals are never followed by a group.
      {"234.50", "2 117.25 234.50", true},
      {"234.50", "CHF 234.50 2 Stk", true},
      {"234.50", "1 234.50 2 Stk", false},
      {"234.50", "12 234.50", false},
      {"567.50", "1 234 567.50", false},
      {"5", "5.00", true},
      {"5", "15.00", false},
  };
  for (const Case& c : cases) {
    const ipc::Found found = found_from_payload(0, payload("CH9300762011623852957", c.amount), c.text);
    EXPECT_EQ(found.amount_in_text, c.found) << c.amount << " in " << c.text;
  }
}

TEST(QrBillRead, AccountComparedOnlyWhenThereIsOne) {
  struct Case {
    const char* iban;
    const char* text;
    std::optional<bool> found;
  };
  const Case cases[] = {
      {"CH9300762011623852957", "Compte CH93 0076 2011 6238 5295 7", true},
      {"ch93 0076 2011 6238 5295 7", "IBAN CH9300762011623852957", true},
      {"CH9300762011623852957", "Compte CH56 0483 5012 3456 7800 9", false},
      {"", "Compte CH93 0076 2011 6238 5295 7", false},  // an empty account is printed nowhere
      {"", "", std::nullopt},                            // a page without text compares nothing
  };
  for (const Case& c : cases) {
    const ipc::Found found = found_from_payload(0, payload(c.iban, "1.00"), c.text);
    EXPECT_EQ(found.iban_in_text, c.found) << "'" << c.iban << "' in " << c.text;
  }
}

}  // namespace
}  // namespace kavro::qrbill
