// Field names inside scripts, renamed with their fields: only where a script
// names a field, never inside another text or a longer name.
#include "pdf/pages/script_names.h"

#include <gtest/gtest.h>

namespace kavro::pdf {
namespace {

TEST(ScriptNames, RenamesOnlyWholeFieldNamesAScriptLooksUp) {
  const std::map<std::string, std::string> renamed = {{"price", "price-2"}, {"qty", "qty-2"}, {"SUM", "SUM-2"}};
  struct Case {
    const char* script;
    const char* expected;  // nullptr: unchanged
  };
  const Case cases[] = {
      {R"(event.value = this.getField("price").value * getField( 'qty' ).value;)",
       R"(event.value = this.getField("price-2").value * getField( 'qty-2' ).value;)"},
      // The list of a sum, as an array or one comma-separated literal; the
      // operation's name is no field even when a field has it.
      {R"(AFSimple_Calculate("SUM", new Array ("price", "qty", "other"));)",
       R"(AFSimple_Calculate("SUM", new Array ("price-2", "qty-2", "other"));)"},
      {R"(AFSimple_Calculate("SUM", ["price","qty"]);)", R"(AFSimple_Calculate("SUM", ["price-2","qty-2"]);)"},
      {R"(AFSimple_Calculate("SUM", "price, qty ,net");)", R"(AFSimple_Calculate("SUM", "price-2, qty-2 ,net");)"},
      // A field below a renamed one, also when the script builds its name.
      {R"(getField("price.net"); getField("price." + i);)", R"(getField("price-2.net"); getField("price-2." + i);)"},
      // Not a whole name: a prefix of a longer one, a longer name, a text.
      {R"(getField("price" + i); getField("prices"); getField("qty2");)", nullptr},
      {R"(var s = "price"; app.alert("price"); x = f("qty");)", nullptr},
      {R"(getField(p + "price"); getField(name);)", nullptr},
      // Comments, escapes, templates and regular expressions hide nothing
      // and fool nothing.
      {R"(// getField("price")
/* getField("qty") */ getField("qty");)",
       R"(// getField("price")
/* getField("qty") */ getField("qty-2");)"},
      {R"(getField("pr\x69ce"); getField(`price`);)", nullptr},
      {R"(var r = /"(/; getField("price"); var d = a / b / getField("qty").value;)",
       R"(var r = /"(/; getField("price-2"); var d = a / b / getField("qty-2").value;)"},
      {R"(getField("price)", nullptr},  // an unfinished literal
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const auto out = rename_script_fields(c.script, renamed);
    if (c.expected == nullptr) {
      EXPECT_FALSE(out.has_value()) << *out;
    } else {
      ASSERT_TRUE(out.has_value());
      EXPECT_EQ(*out, c.expected);
    }
  }
  EXPECT_FALSE(rename_script_fields(R"(getField("price"))", {}).has_value());
}

}  // namespace
}  // namespace kavro::pdf
