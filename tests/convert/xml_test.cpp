// The forgiving XML reader: tokens, the element tree under malformed and
// hostile markup, attribute lookup and entity replacement.
#include "convert/ooxml/xml.h"

#include <gtest/gtest.h>

namespace kavro::convert {
namespace {

std::string describe(XmlTokenStream tokens) {
  std::string out;
  for (const XmlToken& token : tokens) {
    const char* kind = token.kind == XmlToken::Kind::start ? "S"
                       : token.kind == XmlToken::Kind::end ? "E"
                       : token.literal                     ? "L"
                                                           : "T";
    out += std::string(kind) + "(" + std::string(token.name) + (token.attributes.empty() ? "" : "|") +
           std::string(token.attributes) + ")";
  }
  return out;
}

TEST(XmlTokens, TableOfMarkup) {
  struct Case {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"", ""},
      {"<a x=\"1\"/>", "S(a|x=\"1\")E(a)"},
      {"<?xml version=\"1.0\"?><!-- c --><a>t</a>", "S(a)T(t)E(a)"},
      // A comment ends at its own mark only, whatever it holds.
      {"<a><!-- x > y --></a>", "S(a)E(a)"},
      {"<a><!-- unclosed > </a>", "S(a)"},
      // A CDATA section's text is literal: markup and references inside stay as written.
      {"<t><![CDATA[a < b > &amp; </t>]]></t>", "S(t)L(a < b > &amp; </t>)E(t)"},
      {"<t>x<![CDATA[]]>y</t>", "S(t)T(x)T(y)E(t)"},
      {"<t><![CDATA[open", "S(t)L(open)"},
      {"text <b c", "T(text )"},
      {"a < b >c", "T(a )S(|b )T(c)"},
      {"<>", "S()"},
      // A quoted value may hold '>'; a quote that opens no value, or one
      // left open before the next tag, does not hide the tag's end.
      {"<n c=\"[>1000]0\" d='>'/>t", "S(n|c=\"[>1000]0\" d='>')E(n)T(t)"},
      {"<n c = \"a>b\">", "S(n|c = \"a>b\")"},
      {"<n c=\"a>b<m/>", "S(n|c=\"a)T(b)S(m)E(m)"},
      {"<n c=x\"y>z\">", "S(n|c=x\"y)T(z\">)"},
      {"</ a >", "E(a)"},
      // A document type with an entity declaration gives no token and no entity.
      {"<!DOCTYPE d [<!ENTITY e \"boom\">]><d>&e;</d>", "T(]>)S(d)T(&e;)E(d)"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(tokenize_xml(c.text)), c.tokens) << c.text;
}

// Readers that look ahead index the tokens; what they release is dropped
// while the indices of the rest stay as they were.
TEST(XmlTokens, WindowKeepsIndicesAcrossReleases) {
  XmlTokenWindow tokens("<a><b/>t</a>");  // S(a) S(b) E(b) T(t) E(a)
  ASSERT_TRUE(tokens.has(2));
  EXPECT_EQ(tokens[2].kind, XmlToken::Kind::end);
  EXPECT_EQ(tokens[2].name, "b");
  tokens.release_before(2);
  EXPECT_EQ(tokens[0].name, "");  // released
  EXPECT_EQ(tokens[2].name, "b");
  EXPECT_EQ(tokens[3].name, "t");
  tokens.release_before(9);  // past what was read: the next token read is still index 4
  ASSERT_TRUE(tokens.has(4));
  EXPECT_EQ(tokens[4].name, "a");
  EXPECT_FALSE(tokens.has(5));
  EXPECT_EQ(tokens[5].name, "");
}

TEST(XmlTree, MalformedNestingClosesWhatItCan) {
  const XmlNode unclosed = build_xml_tree("<a><b>t");
  ASSERT_EQ(unclosed.children.size(), 1u);
  const XmlNode& a = unclosed.children[0];
  ASSERT_EQ(a.children.size(), 1u);
  EXPECT_EQ(a.children[0].name, "b");
  EXPECT_EQ(xml_text(a.children[0].children), "t");

  // An end tag below the top closes everything above it; an unknown one is ignored.
  const XmlNode root = build_xml_tree("<a><b><c></b>x</zz></a>");
  const XmlNode& outer = root.children.at(0);
  ASSERT_EQ(outer.children.size(), 2u);
  EXPECT_EQ(outer.children[0].name, "b");
  EXPECT_EQ(outer.children[0].children.at(0).name, "c");
  EXPECT_EQ(xml_text(outer.children), "x");
}

TEST(XmlTree, TextJoinsEscapedAndLiteralParts) {
  const XmlNode root = build_xml_tree("<t>a &amp; <![CDATA[&amp; <i>]]> z</t>");
  EXPECT_EQ(xml_text(root.children.at(0).children), "a & &amp; <i> z");
}

TEST(XmlTree, DepthIsCappedAndDeepTextKept) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "<e>" + std::to_string(i);
  for (int i = 0; i < 200; ++i) text += "</e>";
  const XmlNode root = build_xml_tree(text);
  const XmlNode* node = &root;
  int levels = 0;
  while (const XmlNode* child = xml_child(node->children, "e")) {
    node = child;
    ++levels;
  }
  EXPECT_EQ(levels, 159);
  // The deepest kept element holds its own text and the texts of all deeper levels.
  std::size_t texts = 0;
  for (const XmlNode& child : node->children) texts += child.is_element ? 0 : 1;
  EXPECT_EQ(texts, 200u - 158u);

  // A million nested elements neither overflow the stack nor keep more than the cap.
  std::string deep;
  for (int i = 0; i < 1000000; ++i) deep += "<x>";
  const XmlNode deep_root = build_xml_tree(deep);
  EXPECT_EQ(xml_find_first(deep_root.children, "nothing"), nullptr);
}

TEST(XmlAttr, LookupRules) {
  EXPECT_EQ(xml_attr("a=\"1\" b='2'", "b").value_or("-"), "2");
  EXPECT_EQ(xml_attr("w:val=\"x\"", "w:val").value_or("-"), "x");
  EXPECT_FALSE(xml_attr("xval=\"1\"", "val"));
  EXPECT_FALSE(xml_attr("val = \"1\"", "val"));
  EXPECT_FALSE(xml_attr("val=1", "val"));
  EXPECT_FALSE(xml_attr("val=\"1", "val"));
  EXPECT_EQ(xml_attr("xval=\"1\"\tval=\"2\"", "val").value_or("-"), "2");
}

TEST(XmlUnescape, OnlyNamedAndNumericReferences) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a &amp; b", "a & b"},
      {"&#x41;&#65;&#X41;", "AAA"},
      {"x&#1;y", "xy"},
      {"&#xD800;", "&#xD800;"},
      {"&unknown;", "&unknown;"},
      {"&amp;lt;", "&lt;"},
      {"&#x110000;", "&#x110000;"},
      {"& no end", "& no end"},
      {"&#+65;", "A"},
      {"&#-65;", "&#-65;"},
      {"&verylongname12;", "&verylongname12;"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
  };
  for (const Case& c : cases) EXPECT_EQ(xml_unescape(c.in), c.out) << c.in;
}

TEST(XmlSearch, BreadthFirstAndDocumentOrder) {
  const XmlNode root = build_xml_tree("<r><a><t id='deep'/></a><t id='near'><t id='inner'/></t><t id='last'/></r>");
  const XmlNode* first = xml_find_first(root.children, "t");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(xml_attr(first->attributes, "id").value_or(""), "near");
  std::vector<const XmlNode*> all;
  xml_find_all(root.children, "t", all);
  std::string ids;
  for (const XmlNode* node : all) ids += std::string(xml_attr(node->attributes, "id").value_or("")) + " ";
  EXPECT_EQ(ids, "deep near last ");
  EXPECT_EQ(xml_text(build_xml_tree("<p>a<q>b</q>c</p>").children.at(0).children), "ac");
}

}  // namespace
}  // namespace kavro::convert
