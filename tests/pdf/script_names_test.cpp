// Field names inside scripts, renamed with their fields: only where a script
// names a field, never inside another text or a longer name.
#include "pdf/pages/script_names.h"

#include <gtest/gtest.h>

namespace kavro::pdf {
namespace {

struct Case {
  const char* script;
  const char* expected;  // nullptr: unchanged
};

void expect_edits(const Case& c, const ScriptEdits& edits) {
  SCOPED_TRACE(c.script);
  const auto out = edit_script(c.script, edits);
  if (c.expected == nullptr) {
    EXPECT_FALSE(out.has_value()) << *out;
  } else {
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, c.expected);
  }
}

const ScriptEdits kRenamed{{{"price", "price-2"}, {"qty", "qty-2"}, {"SUM", "SUM-2"}}, {}, {}};

TEST(ScriptNames, RenamesOnlyWholeFieldNamesAScriptLooksUp) {
  const Case cases[] = {
      {R"(event.value = this.getField("price").value * getField( 'qty' ).value;)",
       R"(event.value = this.getField("price-2").value * getField( 'qty-2' ).value;)"},
      // The list of a sum, as an array or one comma-separated literal; the
      // operation's name is no field even when a field has it.
      {R"(AFSimple_Calculate("SUM", new Array ("price", "qty", "other"));)",
       R"(AFSimple_Calculate("SUM", new Array ("price-2", "qty-2", "other"));)"},
      {R"(AFSimple_Calculate("SUM", ["price","qty"]);)", R"(AFSimple_Calculate("SUM", ["price-2","qty-2"]);)"},
      {R"(AFSimple_Calculate("SUM", "price, qty ,net");)", R"(AFSimple_Calculate("SUM", "price-2, qty-2 ,net");)"},
      // The lists of fields a reset, a submission or an export names, in
      // place or as an aFields property; their other arguments are no
      // fields.
      {R"(this.resetForm(["price", "qty.unit"]); resetForm("price");)",
       R"(this.resetForm(["price-2", "qty-2.unit"]); resetForm("price-2");)"},
      {R"(this.submitForm("price", false, false, ["price"]);)",
       R"(this.submitForm("price", false, false, ["price-2"]);)"},
      {R"(this.submitForm({cURL: "price", aFields: ["price", "qty"], bFDF: true});)",
       R"(this.submitForm({cURL: "price", aFields: ["price-2", "qty-2"], bFDF: true});)"},
      {R"(this.exportAsFDF({aFields: "price"}); this.exportAsXFDF(true, true, ["qty"]);)",
       R"(this.exportAsFDF({aFields: "price-2"}); this.exportAsXFDF(true, true, ["qty-2"]);)"},
      // A field below a renamed one, also when the script builds its name.
      {R"(getField("price.net"); getField("price." + i);)", R"(getField("price-2.net"); getField("price-2." + i);)"},
      // Not a whole name: a prefix of a longer one, a longer name, a text.
      {R"(getField("price" + i); getField("prices"); getField("qty2");)", nullptr},
      {R"(var s = "price"; app.alert("price"); x = f("qty"); o = {aFields: 1, b: "price"};)", nullptr},
      {R"(getField(p + "price"); getField(name);)", nullptr},
      // Comments, escapes and templates hide nothing and fool nothing.
      {R"(// getField("price")
/* getField("qty") */ getField("qty");)",
       R"(// getField("price")
/* getField("qty") */ getField("qty-2");)"},
      {R"(getField("pr\x69ce"); getField(`price`);)", nullptr},
      {R"(getField("price)", nullptr},  // an unfinished literal
      {"", nullptr},
  };
  for (const auto& c : cases) expect_edits(c, kRenamed);
  EXPECT_FALSE(rename_script_fields(R"(getField("price"))", {}).has_value());
}

// A "/" opens a regular expression where an expression may start and
// divides after an operand. Each script hides a lookup behind a "/" read the
// wrong way: a regular expression holding a quote, or a division read as
// one that would run over the lookup.
TEST(ScriptNames, TellsRegularExpressionsFromDivisions) {
  const Case cases[] = {
      // Regular expressions, after each place one may stand.
      {R"(return /"/.test(s) ? this.getField("price").value : 0;)",
       R"(return /"/.test(s) ? this.getField("price-2").value : 0;)"},
      {R"(/"/.test(s); getField("price");)", R"(/"/.test(s); getField("price-2");)"},
      {R"(t = typeof /"/; f(/"/, getField("price")); a = [/"/, {k: /"/}]; getField("qty");)",
       R"(t = typeof /"/; f(/"/, getField("price-2")); a = [/"/, {k: /"/}]; getField("qty-2");)"},
      {R"(b = !/"/.test(s) && /"/.test(s) ? /"/ : /'/; getField("price");)",
       R"(b = !/"/.test(s) && /"/.test(s) ? /"/ : /'/; getField("price-2");)"},
      {R"(if (s) { /"/.test(s); } if (s) /"/.exec(s); else /"/.exec(s); getField("price");)",
       R"(if (s) { /"/.test(s); } if (s) /"/.exec(s); else /"/.exec(s); getField("price-2");)"},
      {R"(var d = x.replace(/\/"/g, ""); getField("price");)",
       R"(var d = x.replace(/\/"/g, ""); getField("price-2");)"},
      // A class may hold a slash unescaped.
      {R"(ok = /[/"]+$/.test(s); getField("price");)", R"(ok = /[/"]+$/.test(s); getField("price-2");)"},
      // Divisions: after a name, a number, a closing bracket, a string, a
      // regular expression and an increment.
      {R"(a = b / 2; getField("qty"); c = d / 2;)", R"(a = b / 2; getField("qty-2"); c = d / 2;)"},
      {R"(a = (b) / 2; getField("qty"); c = e[0] / 2;)", R"(a = (b) / 2; getField("qty-2"); c = e[0] / 2;)"},
      {R"(a = 1 / 2; getField("qty"); c = "s".length / 2;)", R"(a = 1 / 2; getField("qty-2"); c = "s".length / 2;)"},
      {R"(a = i++ / 2; getField("qty"); c = j-- / 2;)", R"(a = i++ / 2; getField("qty-2"); c = j-- / 2;)"},
      {R"(a = x.return / 2; getField("qty"); c = d / 2;)", R"(a = x.return / 2; getField("qty-2"); c = d / 2;)"},
      {R"(a = b / c / getField("qty").value;)", R"(a = b / c / getField("qty-2").value;)"},
  };
  for (const auto& c : cases) expect_edits(c, kRenamed);
}

TEST(ScriptNames, RenamesGlobalsAndNamesTheOwnFieldsOfAReset) {
  const ScriptEdits edits{{{"price", "price-2"}}, {{"total", "total_2"}, {"rate", "rate_2"}}, R"(["price-2","qty"])"};
  const Case cases[] = {
      {"function total() { return getField(\"price\").value * rate; }\nvar rate = 2;",
       "function total_2() { return getField(\"price-2\").value * rate_2; }\nvar rate_2 = 2;"},
      // A property and an object's key keep their names; a name in a text
      // or a comment is no name.
      {R"(event.value = total(); x.total = o.rate; y = {total: 1, rate: rate}; s = "total"; // total)",
       R"(event.value = total_2(); x.total = o.rate; y = {total: 1, rate: rate_2}; s = "total"; // total)"},
      {R"(c = a ? total : rate;)", R"(c = a ? total_2 : rate_2;)"},
      // A reset of every field clears only the document's own.
      {R"(this.resetForm(); resetForm( ); resetForm(["price"]);)",
       R"(this.resetForm(["price-2","qty"]); resetForm(["price-2","qty"] ); resetForm(["price-2"]);)"},
      {R"(totals(); x.resetForm; f(resetForm);)", nullptr},
  };
  for (const auto& c : cases) expect_edits(c, edits);
}

TEST(ScriptNames, FindsWhatAScriptDeclaresAtItsTopLevel) {
  const auto names = script_names(
      "function total(a) { var inner = a; function nested() {} return inner; }\n"
      "var rate = 2, tax = f(1, 2), note = {a: 1}; let x; const y = 3;\n"
      "var h = function () {}; o.prop = 1; if (a) { var hidden = 1; }\n");
  EXPECT_EQ(names.declared, (std::set<std::string>{"total", "rate", "tax", "note", "x", "y", "h"}));
  EXPECT_TRUE(names.used.contains("inner"));
  EXPECT_FALSE(names.used.contains("prop"));
}

}  // namespace
}  // namespace kavro::pdf
