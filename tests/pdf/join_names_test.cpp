// The names a join gives what the base already names: numbered in the
// stored encoding, compared as readers compare them.
#define POINTERHOLDER_TRANSITION 4
#include <gtest/gtest.h>

#include "pdf/pages/join_parts.h"

namespace kavro::pdf {
namespace {

using namespace std::string_literals;

TEST(JoinNames, NumbersATakenNameInItsOwnEncoding) {
  struct Case {
    std::string key;
    NameKind kind;
    std::string expected;
  };
  const Case cases[] = {
      {"price", NameKind::text, "price-2"},
      {"data.csv", NameKind::file, "data-2.csv"},
      {"archive.tar.gz", NameKind::file, "archive.tar-2.gz"},
      {".profile", NameKind::file, ".profile-2"},  // a leading dot starts no extension
      {"data.csv", NameKind::text, "data.csv-2"},
      {"\xFE\xFF\0d\0.\0c"s, NameKind::file, "\xFE\xFF\0d\0-\0\x32\0.\0c"s},
      {"\xFF\xFE\x64\0.\0c\0"s, NameKind::file, "\xFF\xFE\x64\0-\0\x32\0.\0c\0"s},
      {"\xEF\xBB\xBFp.c", NameKind::file, "\xEF\xBB\xBFp-2.c"},
      {"\xFE\xFF\0p"s, NameKind::bytes, "\xFE\xFF\0p\0-\0\x32"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(numbered(c.key, 2, c.kind), c.expected);
  }
}

TEST(JoinNames, ComparesNamesAsTextWhateverTheirEncoding) {
  const std::string doc_encoding = "Pr\xE9nom", utf16 = "\xFE\xFF\0P\0r\0\xE9\0n\0o\0m"s;
  // Fields: one name in two encodings clashes; equal keys keep sharing one.
  std::set<std::string> taken{name_text(doc_encoding, NameKind::text), "qty", "qty-2"};
  EXPECT_EQ(free_numbers({utf16, "qty", "price", "qty"}, taken, NameKind::text, true),
            (std::vector<unsigned>{2, 3, 0, 3}));
  EXPECT_TRUE(taken.contains("Prénom-2"));
  // Entries of a tree each get their own; destinations compare by bytes.
  std::set<std::string> files{"a.txt"};
  EXPECT_EQ(free_numbers({"a.txt", "a.txt", "b.txt"}, files, NameKind::file, false), (std::vector<unsigned>{2, 3, 0}));
  std::set<std::string> destinations{doc_encoding};
  EXPECT_EQ(free_numbers({utf16, doc_encoding}, destinations, NameKind::bytes, true), (std::vector<unsigned>{0, 2}));
}

}  // namespace
}  // namespace kavro::pdf
