// Element names brought to the prefixes the readers match, by namespace.
#include <gtest/gtest.h>

#include <string>

#include "convert/ooxml/prefix.h"

namespace kavro::convert {
namespace {

constexpr NamespacePrefix kKnown[] = {{"urn:chart", "c"}, {"urn:main", "a"}, {"urn:bare", ""}};

TEST(CanonicalPrefixes, FollowTheDeclarationsInScope) {
  const std::pair<std::string, std::string> cases[] = {
      // A default namespace; attributes, text and declarations stay.
      {R"(<?xml version="1.0"?><chartSpace xmlns="urn:chart" xmlns:a="urn:main"><v k="1">x &lt; y</v><a:t/>)"
       R"(</chartSpace>)",
       R"(<?xml version="1.0"?><c:chartSpace xmlns="urn:chart" xmlns:a="urn:main"><c:v k="1">x &lt; y</c:v><a:t/>)"
       R"(</c:chartSpace>)"},
      // Prefixes of the producer's choosing, quoted either way, blanks around "=".
      {R"(<ns0:s xmlns:ns0 = 'urn:chart'	xmlns:ns1="urn:main"><ns1:t/></ns0:s >)",
       R"(<c:s xmlns:ns0 = 'urn:chart'	xmlns:ns1="urn:main"><a:t/></c:s >)"},
      // A redeclaration holds inside its element only.
      {R"(<x:a xmlns:x="urn:chart"><x:b xmlns:x="urn:other"><x:c/></x:b><x:d/></x:a>)",
       R"(<c:a xmlns:x="urn:chart"><x:b xmlns:x="urn:other"><x:c/></x:b><c:d/></c:a>)"},
      {R"(<a xmlns="urn:chart"><b xmlns=""><c/></b><d/></a>)",
       R"(<c:a xmlns="urn:chart"><b xmlns=""><c/></b><c:d/></c:a>)"},
      // A namespace matched without a prefix loses the producer's.
      {R"(<p:a xmlns:p="urn:bare"><p:b/></p:a>)", R"(<a xmlns:p="urn:bare"><b/></a>)"},
      // Prefixes declared nowhere, comments and unknown namespaces stay.
      {R"(<c:a><!-- <x:b> --><c:b/></c:a>)", R"(<c:a><!-- <x:b> --><c:b/></c:a>)"},
      {R"(<c:a xmlns:c="urn:other"><c:b/></c:a>)", R"(<c:a xmlns:c="urn:other"><c:b/></c:a>)"},
      // A malformed declaration ends the reading of its tag's attributes.
      {R"(<x:a k=1 xmlns:x="urn:chart"/>)", R"(<x:a k=1 xmlns:x="urn:chart"/>)"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(canonical_prefixes(text, kKnown), expected) << text;
}

// Elements nested deeper than the element tree keeps still take the
// bindings of the elements around them, and closing them searches no deeper.
TEST(CanonicalPrefixes, DeepNesting) {
  std::string text = R"(<x:root xmlns:x="urn:chart">)";
  for (int i = 0; i < 300; ++i) text += "<x:e>";
  for (int i = 0; i < 300; ++i) text += "</x:e>";
  text += "<x:tail/></x:root>";
  const std::string out = canonical_prefixes(text, kKnown);
  EXPECT_EQ(out.find("<x:"), std::string::npos);
  EXPECT_EQ(out.find("</x:"), std::string::npos);
  EXPECT_NE(out.find("<c:tail/></c:root>"), std::string::npos);
}

}  // namespace
}  // namespace kavro::convert
