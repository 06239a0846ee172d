// Accents put back on recognised words: the table made from word lists, its
// file form, the language of a page, and words as the model reads them in
// the six languages.
#include "scan/ocr/accents.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kavro::scan {
namespace {

constexpr Languages kFrench = bit(Language::french);
constexpr Languages kGerman = bit(Language::german);
constexpr Languages kEnglish = bit(Language::english);

// Small lists in the shape of the real ones: one word a line, entries with
// apostrophes and hyphens, nouns capitalised.
AccentTable small_table() {
  AccentTableBuilder builder;
  builder.add_list(
      "français\nou\noù\nsur\nsûr\nélève\nélevé\nhôtel\ncoeur\nsoeur\ndéjà\nl'été\nvoilà\nvoila\n"
      "château\nnaïve\nnoël\nforêt\nforet\ncoût\ncafé\nGrosse\n",
      kFrench);
  builder.add_spellings("cœur\nsœur\nforêt\nvoilà\n", Language::french);
  builder.add_list("Straße\nFüße\nGröße\ngroße\nKöln\nBäckerei\nÖl\nHotel\nChateau\nChâteau\nnaive\nCafé\nMüller\n",
                   kGerman);
  builder.add_list("Strasse\nFüsse\nGrösse\ngrosse\n", kGerman);                         // Swiss German
  builder.add_list("città\nperché\nè\ne\n", bit(Language::italian));                     // Italian
  builder.add_list("señor\ninformación\nañade\ndeja\nvoila\n", bit(Language::spanish));  // Spanish
  builder.add_list("coração\nnão\n", bit(Language::portuguese));                         // Portuguese
  builder.add_list("resume\nrésumé\nhotel\nCalifornian's\nnaïveté\nnaive\ncafé\nNoel\nZurich\nMuller\n", kEnglish);
  builder.add_list("Genève\nZürich\n", kNames);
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

TEST(AccentTable, RecordsEachSkeletonsWordsWithTheirLanguages) {
  const std::string text = [] {
    AccentTableBuilder builder;
    builder.add_list("élève\nélevé\nou\noù\nhôtel\nfrançais\nl'été\nStraße\nsøren\ncoeur\n", kFrench);
    builder.add_list("Hotel\nFrançais\nGröße\ngroße\nStraße\nstraße\n", kGerman);
    builder.add_list("hotel\n", kEnglish);
    builder.add_list("Genève\n", kNames);
    builder.add_spellings("cœur\n", Language::french);
    return builder.text();
  }();
  // Only skeletons with an accented word, as the lists write it ("Größe"
  // beside "große"; the capital of "Straße" says nothing where the same
  // language also writes "straße"); "søren" is read as it is; French's own
  // spelling "cœur" takes the place of its "coeur".
  EXPECT_EQ(text,
            "coeur\t-\tcœur\tf\n"
            "eleve\t-\télève\tf\télevé\tf\n"
            "ete\t-\tété\tf\n"
            "francais\t-\tfrançais\tf\tFrançais\td\n"
            "geneve\t-\tGenève\tn\n"
            "große\t-\tGröße\td\tgroße\td\n"
            "hotel\tde\thôtel\tf\n"
            "ou\tf\toù\tf\n"
            "straße\t-\tStraße\tf\tstraße\td\n");
}

TEST(AccentTable, ParseRefusesWhatTheBuildDoesNotWrite) {
  for (const char* bad : {"b\t-\tx\tf\na\t-\ty\tf\n", "a\t-\tx\tf\na\t-\ty\tf\n", "a x\n", "\t-\tx\tf\n", "a\t-\n",
                          "a\t-\tx\n", "a\t-\tx\t-\n", "a\tq\tx\tf\n", "a\t-\tx\tz\n", "a\t-\t\tf\n", "a\t\tx\tf\n",
                          "a\t-\tx\tf\t\n", "a\t-\t\xff\tf\n", "a\tx\n"}) {
    EXPECT_FALSE(AccentTable::parse(bad).has_value()) << bad;
  }
  const auto table = AccentTable::parse("a\tfe\tà\tf\tá\tpn\nb\t-\tbé\td");  // no final line break
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->size(), 2u);
  const auto a = table->find("a");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->plain, kFrench | kEnglish);
  ASSERT_EQ(a->forms.size(), 2u);
  EXPECT_EQ(a->forms[1].word, "á");
  EXPECT_EQ(a->forms[1].languages, bit(Language::portuguese) | kNames);
  EXPECT_EQ(table->find("b")->forms.at(0).word, "bé");
  EXPECT_FALSE(table->find("c").has_value());
  EXPECT_FALSE(table->find("").has_value());
  EXPECT_TRUE(AccentTable::parse("").has_value());
}

TEST(AccentLanguage, ToldByCommonWordsAndListedWords) {
  const AccentTable table = small_table();
  struct Case {
    const char* text;
    Languages languages;
  };
  for (const Case c : {
           Case{"Le chateau est dans la foret, et nous sommes pour la nuit.", kFrench},
           Case{"Die GroBe der Stadt ist nicht mit der von Koln zu vergleichen.", kGerman},
           Case{"The hotel is close to the cafe, and it was naive of them to go there.", kEnglish},
           Case{"Il prezzo della citta non e per tutti, anche se sono gli stessi.", bit(Language::italian)},
           Case{"El informe de los precios para la ciudad no es como el del pais.", bit(Language::spanish)},
           Case{"O coracao da cidade nao foi para os turistas, mas para os moradores.", bit(Language::portuguese)},
           // The accented words alone tell a page of French words.
           Case{"francais chateau foret naive hotel coeur voila Noel deja soeur", kFrench},
           // Too few words.
           Case{"hotel", 0},
           Case{"la de", 0},
           Case{"", 0},
           // No language leads: those near the best.
           Case{"the cat and the dog, le chat et le chien", kEnglish | kFrench | bit(Language::italian)},
           Case{"francais StraBe chateau foret Koln coeur GroBe", kFrench | kGerman},
       }) {
    EXPECT_EQ(guess_languages(table, c.text), c.languages) << c.text;
  }
}

TEST(AccentRestore, WordsAsTheModelReadsThemInTheirLanguage) {
  const AccentTable table = small_table();
  struct Case {
    Languages languages;
    const char* read;
    const char* restored;
  };
  constexpr Languages fr = kFrench, de = kGerman, en = kEnglish, none = 0;
  for (const Case c : {
           // French, in the three case patterns; the line around the words kept.
           Case{fr, "francais", "français"},
           Case{fr, "Francais", "Français"},
           Case{fr, "FRANCAIS", "FRANÇAIS"},
           Case{fr, "Geneve, deja!", "Genève, déjà!"},
           Case{fr, "l'ete 2024", "l'été 2024"},
           // What other languages have plain no longer blocks French.
           Case{fr, "hotel chateau naive Noel voila deja", "hôtel château naïve Noël voilà déjà"},
           // French's own spellings: "œ", and "forêt" over the drill bit.
           Case{fr, "coeur SOEUR foret", "cœur SŒUR forêt"},
           // French words French has plain, or with two accented spellings, stay.
           Case{fr, "ou sur eleve", "ou sur eleve"},
           // Words French lacks take the one spelling of all lists: names, German.
           Case{fr, "Koln StraBe Zurich", "Köln Straße Zurich"},
           // German: "ß" read as "B" between lower-case letters; Swiss "ss" kept.
           Case{de, "StraBe FuBe Strasse Fusse OL", "Straße Füße Strasse Füsse ÖL"},
           // Of "Größe" and "große", the case read chooses, within a sentence.
           Case{de, "die GroBe, die groBe", "die Größe, die große"},
           Case{de, "GroBe", "GroBe"},
           Case{de, "Stadt. GroBe", "Stadt. GroBe"},
           Case{de, "GROBE", "GROBE"},
           // German writes these plain.
           Case{de, "Hotel Chateau naive", "Hotel Chateau naive"},
           // English: its words stay, loanwords or not; words it lacks too,
           // but place names.
           Case{en, "hotel cafe naive resume Noel", "hotel cafe naive resume Noel"},
           Case{en, "cout francais deja Geneve Zurich", "cout francais deja Genève Zurich"},
           // Two languages in play: what either writes plain stays, what
           // neither does not.
           Case{fr | de, "hotel Chateau Muller voila Noel deja", "hotel Chateau Müller voilà Noël déjà"},
           Case{fr | en, "hotel cafe francais", "hotel cafe français"},
           // Italian, Spanish, Portuguese.
           Case{bit(Language::italian), "citta perche e", "città perché e"},
           Case{bit(Language::spanish), "senor informacion deja", "señor información deja"},
           Case{bit(Language::portuguese), "coracao nao", "coração não"},
           // No language told: one accented spelling in all lists and none
           // plain, as always.
           Case{none, "francais Geneve StraBe coeur", "français Genève Straße cœur"},
           Case{none, "resume hotel ou sur voila e deja naive", "resume hotel ou sur voila e deja naive"},
           Case{none, "eleve. GroBe", "eleve. GroBe"},
           Case{none, "Genéve", "Genéve"},
           Case{none, "cafe foret", "café forêt"},
           // Accents the model read stay; a spelling that disagrees is not used.
           Case{none, "Bäckerei Backerei éleve", "Bäckerei Bäckerei éleve"},
           Case{fr, "hôtel hötel", "hôtel hötel"},
           // Mixed case, "B" that is no "ß", words the table lacks, other scripts.
           Case{none, "fRancais isBlank STRABE", "fRancais isBlank STRABE"},
           Case{none, "naivete", "naïveté"},
           Case{fr, "Quartz 12 km", "Quartz 12 km"},
           Case{fr, "中文 francais", "中文 français"},
           Case{fr, "", ""},
       }) {
    EXPECT_EQ(restore_accents(table, c.read, c.languages), c.restored) << c.read;
  }
}

TEST(AccentRestore, APageInItsLanguageAndALineThatTellsAnother) {
  const AccentTable table = small_table();
  const std::vector<std::string> page = {
      "Le chateau est dans la foret,",  // French, and so the page
      "et nous sommes pour la nuit a l'hotel.",
      "naive",                            // too short to tell: the page's French
      "The hotel is close to the cafe.",  // English on its own
  };
  EXPECT_EQ(restore_page_accents(table, page),
            (std::vector<std::string>{"Le château est dans la forêt,", "et nous sommes pour la nuit a l'hôtel.",
                                      "naïve", "The hotel is close to the cafe."}));
  // An English page: no accent on its words.
  const std::vector<std::string> english = {"The hotel is close to the cafe", "and it was naive of them", "cafe"};
  EXPECT_EQ(restore_page_accents(table, english), english);
  // Nothing to tell: as without a language.
  EXPECT_EQ(restore_page_accents(table, {"francais", "hotel"}), (std::vector<std::string>{"français", "hotel"}));
  EXPECT_TRUE(restore_page_accents(table, {}).empty());
}

}  // namespace
}  // namespace kavro::scan
