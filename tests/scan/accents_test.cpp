// Accents put back on recognised words: the table made from word lists, its
// file form, and words as the model reads them in the six languages.
#include "scan/ocr/accents.h"

#include <gtest/gtest.h>

#include <string>

namespace kavro::scan {
namespace {

// Small lists in the shape of the real ones: one word a line, entries with
// apostrophes and hyphens, nouns capitalised.
AccentTable small_table() {
  AccentTableBuilder builder;
  builder.add_list("français\nou\noù\nsur\nsûr\nélève\nélevé\nhôtel\ncœur\ndéjà\nGenève\nl'été\nvoilà\nvoila\n");
  builder.add_list("Straße\nFüße\nGröße\ngroße\nKöln\nBäckerei\nÖl\n");  // German
  builder.add_list("Strasse\nFüsse\nGrösse\n");                          // Swiss German
  builder.add_list("città\nperché\nè\ne\n");                             // Italian
  builder.add_list("señor\ninformación\nañade\n");                       // Spanish
  builder.add_list("coração\nnão\n");                                    // Portuguese
  builder.add_list("resume\nrésumé\nhotel\nCalifornian's\nnaïveté\n");   // English
  auto table = AccentTable::parse(builder.text());
  EXPECT_TRUE(table.has_value());
  return table ? std::move(*table) : AccentTable();
}

TEST(AccentKey, LowerCaseWithoutMarksLigaturesWrittenOut) {
  EXPECT_EQ(accent_key("ÉLÈVE"), "eleve");
  EXPECT_EQ(accent_key("Œuvre"), "oeuvre");
  EXPECT_EQ(accent_key("Cæsar"), "caesar");
  EXPECT_EQ(accent_key("Straße"), "straße");
  EXPECT_EQ(accent_key("coração"), "coracao");
  EXPECT_EQ(accent_key("ǘ"), "u");  // two marks
  EXPECT_EQ(accent_key("søren"), "søren");
}

TEST(AccentTable, KeepsOnlySkeletonsOfOneAccentedWordThatNoListWritesPlain) {
  const std::string text = [] {
    AccentTableBuilder builder;
    builder.add_list("élève\nélevé\nou\noù\nhôtel\nfrançais\nl'été\nStraße\nsøren\n");
    builder.add_list("hotel\nFrançais\n");
    return builder.text();
  }();
  // "eleve" has two words, "ou" and "hotel" are plain words, "søren" is read
  // as it is; "Français" is "français" again; "ß" words stay for their "B".
  EXPECT_EQ(text, "ete\tété\nfrancais\tfrançais\nstraße\tstraße\n");
}

TEST(AccentTable, ParseRefusesWhatTheBuildDoesNotWrite) {
  for (const char* bad : {"b\tx\na\ty\n", "a\tx\na\ty\n", "a x\n", "\tx\n", "a\t\n", "a\tx\ty\n", "a\t\xff\n"}) {
    EXPECT_FALSE(AccentTable::parse(bad).has_value()) << bad;
  }
  const auto table = AccentTable::parse("a\tà\nb\tbé");  // no final line break
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->size(), 2u);
  EXPECT_EQ(table->find("a"), "à");
  EXPECT_EQ(table->find("b"), "bé");
  EXPECT_FALSE(table->find("c").has_value());
  EXPECT_FALSE(table->find("").has_value());
  EXPECT_TRUE(AccentTable::parse("").has_value());
}

TEST(AccentRestore, WordsAsTheModelReadsThem) {
  const AccentTable table = small_table();
  struct Case {
    const char* read;
    const char* restored;
  };
  for (const Case c :
       {// French, in the three case patterns; the line around the words kept.
        Case{"francais", "français"}, Case{"Francais", "Français"}, Case{"FRANCAIS", "FRANÇAIS"},
        Case{"Geneve, deja!", "Genève, déjà!"}, Case{"l'ete 2024", "l'été 2024"},
        // "œ" written out by the model becomes one letter again.
        Case{"coeur", "cœur"}, Case{"COEUR", "CŒUR"},
        // German: "ß" read as "B" between lower-case letters; Swiss "ss" kept.
        Case{"StraBe", "Straße"}, Case{"FuBe", "Füße"}, Case{"Koln", "Köln"}, Case{"Strasse", "Strasse"},
        Case{"Fusse", "Füsse"}, Case{"OL", "ÖL"},
        // Italian, Spanish, Portuguese.
        Case{"citta perche", "città perché"}, Case{"senor", "señor"}, Case{"informacion", "información"},
        Case{"coracao nao", "coração não"},
        // Plain words of some list stay: English, and the French of both kinds.
        Case{"resume", "resume"}, Case{"hotel", "hotel"}, Case{"ou", "ou"}, Case{"sur", "sur"}, Case{"voila", "voila"},
        Case{"e", "e"},
        // Ambiguous skeletons stay: élève/élevé, große/größe.
        Case{"eleve", "eleve"}, Case{"GroBe", "GroBe"},
        // Accents the model read stay; a table word that disagrees is not used.
        Case{"Bäckerei", "Bäckerei"}, Case{"Backerei", "Bäckerei"}, Case{"Genéve", "Genéve"}, Case{"éleve", "éleve"},
        // Mixed case, "B" that is no "ß", words the table lacks, other scripts.
        Case{"fRancais", "fRancais"}, Case{"isBlank", "isBlank"}, Case{"STRABE", "STRABE"}, Case{"naivete", "naïveté"},
        Case{"Quartz 12 km", "Quartz 12 km"}, Case{"中文 francais", "中文 français"}, Case{"", ""}}) {
    EXPECT_EQ(restore_accents(table, c.read), c.restored) << c.read;
  }
}

}  // namespace
}  // namespace kavro::scan
