// Annotations, form fields and notes read from the file at the source path.
#include "pdf/listing.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine_harness.h"
#include "pdf/notes.h"
#include "pdf/search.h"
#include "pdf_builder.h"

namespace kavro::pdf {
namespace {

using test::build_pdf;
using test::make_temp_dir;
using test::write_file;

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "<";
  for (char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + ">";
}

std::string save(const std::string& bytes) {
  static int serial = 0;
  const std::string path = make_temp_dir() + "/list" + std::to_string(serial++) + ".pdf";
  write_file(path, bytes);
  return path;
}

// Catalog 1, tree 2, pages 3.. (one per entry, each "entries" of its dictionary),
// then the extra objects numbered after the pages.
std::string pages_pdf(const std::vector<std::string>& pages, const std::vector<std::string>& extra) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(3 + i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  for (const auto& page : pages) objects.push_back("<< /Type /Page /Parent 2 0 R " + page + " >>");
  objects.insert(objects.end(), extra.begin(), extra.end());
  return build_pdf(objects);
}

struct Rect {
  float x, y, w, h;
  friend bool operator==(const Rect&, const Rect&) = default;
};
Rect rect_of(const ipc::Existing& e) { return {e.x, e.y, e.w, e.h}; }

TEST(ListAnnots, TopLeftRectanglesOnTurnedPages) {
  struct Case {
    std::string page, rect;
    Rect expected;
  };
  const std::string media = "/MediaBox [0 0 612 792] ";
  const Case cases[] = {
      {media, "[100 700 200 720]", {100, 72, 100, 20}},
      {media + "/Rotate 90", "[100 700 200 720]", {700, 100, 20, 100}},
      {media + "/Rotate 180", "[100 700 200 720]", {412, 700, 100, 20}},
      {media + "/Rotate 270", "[100 700 200 720]", {72, 412, 20, 100}},
      {media + "/Rotate -90", "[100 700 200 720]", {72, 412, 20, 100}},
      {media + "/Rotate 45", "[100 700 200 720]", {100, 72, 100, 20}},
      {media, "[200 720 100 700]", {100, 72, 100, 20}},
      {media + "/CropBox [10 20 600 780]", "[100 700 200 720]", {90, 60, 100, 20}},
      {media, "[100 700 /A 720]", {0, 72, 100, 20}},  // a non-number counts as 0
  };
  std::vector<std::string> pages, annots;
  const std::size_t first = 3 + std::size(cases);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    pages.push_back(cases[i].page + " /Annots [" + std::to_string(first + i) + " 0 R]");
    annots.push_back("<< /Type /Annot /Subtype /Highlight /Rect " + cases[i].rect + " >>");
  }
  const auto list = list_annots(save(pages_pdf(pages, annots)));
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& item = (*list)[i];
    EXPECT_EQ(item.page, i);
    EXPECT_EQ(item.oid, (ipc::ObjectRef{static_cast<std::uint32_t>(first + i), 0}));
    EXPECT_EQ(item.sub, "Highlight");
    EXPECT_EQ(rect_of(item), cases[i].expected) << cases[i].page << " " << cases[i].rect;
  }
}

TEST(ListAnnots, KindsTextsAndSkippedEntries) {
  const std::string page =
      "/MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R "
      "<< /Subtype /Square /Rect [0 0 1 1] >> 13 0 R 14 0 R 99 0 R]";
  const std::vector<std::string> extra = {
      "<< /Subtype /Text /Rect [10 10 20 20] >>",               // 5: no Contents
      "<< /Subtype /Text /Rect [10 10 20 20] /Contents () >>",  // 6
      "<< /Subtype /FreeText /Rect [10 10 20 20] /Contents <FEFF00C90074> /DA (" + std::string(250, 'd') + ") >>",  // 7
      "<< /Subtype /Square /Rect [10 10 20 20] /Contents (not listed for squares) >>",                              // 8
      "<< /Subtype /Popup /Rect [10 10 20 20] >>",                                                                  // 9
      "<< /Subtype /Widget /Rect [10 10 20 20] >>",                          // 10
      "<< /Subtype /Squiggly /Rect [10 10 20 20] >>",                        // 11
      "<< /Subtype /Ink /Rect [10 10 20] >>",                                // 12: three numbers
      "<< /Subtype /Link /Rect 15 0 R >>",                                   // 13: not an array
      "<< /Subtype /FreeText /Rect [0 0 1 1] /Contents /Nom /DA <C3FF> >>",  // 14
      "[0 0 1 1]",                                                           // 15
  };
  const auto list = list_annots(save(pages_pdf({page, page}, extra)));
  ASSERT_TRUE(list.has_value());
  std::vector<std::uint32_t> oids;
  for (const auto& e : *list) oids.push_back(e.oid.num);
  // Both pages list their annotations, shared ones included.
  EXPECT_EQ(oids, (std::vector<std::uint32_t>{5, 6, 7, 8, 14, 5, 6, 7, 8, 14}));
  EXPECT_FALSE((*list)[0].text.has_value());
  EXPECT_EQ((*list)[1].text, "");
  EXPECT_EQ((*list)[2].text, "\xC3\x89t");
  EXPECT_EQ((*list)[2].da, std::string(200, 'd'));
  EXPECT_FALSE((*list)[3].text.has_value());
  EXPECT_FALSE((*list)[3].da.has_value());
  EXPECT_EQ((*list)[4].text, "Nom");
  EXPECT_EQ((*list)[4].da, "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ((*list)[5].page, 1);
}

TEST(ListAnnots, EditRecordOnlyWhileItStillMatches) {
  const std::string a = R"({"k":"hl","page":0,"x":1,"y":2,"w":3,"h":4,"color":"#ffff00"})";
  const std::string sorted = R"({"color":"#ffff00","h":4,"k":"hl","page":0,"w":3,"x":1,"y":2})";
  const auto record = [&](const std::string& rect, const std::string& body) {
    return "<< /Subtype /Highlight /Rect " + rect + " /PDFKavroEdit " + hex(body) + " >>";
  };
  const std::string good = R"({"v":1,"vb":[0,0,612,792],"rot":0,"rect":[100,700,200,720],"a":)" + a + "}";
  struct Case {
    std::string name, annotation;
    std::optional<std::string> edit;
  };
  const Case cases[] = {
      {"unchanged", record("[100 700 200 720]", good), sorted},
      {"white space around", record("[100 700 200 720]", " \t\n" + good + "\r\n"), sorted},
      {"moved 0.4", record("[100.4 700.4 200.4 720.4]", good), sorted},
      {"moved 1", record("[101 700 201 720]", good), std::nullopt},
      {"array form", record("[100 700 200 720]", "[1,[0,0,612,792],0,[100,700,200,720]," + a + "]"), sorted},
      {"version 2",
       record("[100 700 200 720]", R"({"v":2,"vb":[0,0,612,792],"rot":0,"rect":[100,700,200,720],"a":{}})"),
       std::nullopt},
      {"a is an array",
       record("[100 700 200 720]", R"({"v":1,"vb":[0,0,612,792],"rot":0,"rect":[100,700,200,720],"a":[]})"),
       std::nullopt},
      {"other rotation",
       record("[100 700 200 720]", R"({"v":1,"vb":[0,0,612,792],"rot":90,"rect":[100,700,200,720],"a":{}})"),
       std::nullopt},
      {"other box",
       record("[100 700 200 720]", R"({"v":1,"vb":[0,0,595,842],"rot":0,"rect":[100,700,200,720],"a":{}})"),
       std::nullopt},
      {"member twice",
       record("[100 700 200 720]", R"({"v":1,"v":1,"vb":[0,0,612,792],"rot":0,"rect":[100,700,200,720],"a":{}})"),
       std::nullopt},
      {"trailing text", record("[100 700 200 720]", good + "x"), std::nullopt},
      {"extra members",
       record("[100 700 200 720]",
              R"({"z":0,"v":1,"vb":[0,0,612,792],"rot":0,"rect":[100,700,200,720],"a":{"b":[{"d":1,"c":2}]}})"),
       R"({"b":[{"c":2,"d":1}]})"},
      {"missing rect", record("[100 700 200 720]", R"({"v":1,"vb":[0,0,612,792],"rot":0,"a":{}})"), std::nullopt},
      {"not JSON", record("[100 700 200 720]", "{"), std::nullopt},
  };
  std::string annots;
  std::vector<std::string> extra;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    annots += std::to_string(4 + i) + " 0 R ";
    extra.push_back(cases[i].annotation);
  }
  const auto list = list_annots(save(pages_pdf({"/MediaBox [0 0 612 792] /Annots [" + annots + "]"}, extra)));
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ((*list)[i].edit, cases[i].edit) << cases[i].name;
}

TEST(ListForms, TextCheckAndChoiceFields) {
  const std::string page = "/MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 14 0 R]";
  const std::string rotated = "/MediaBox [0 0 612 792] /Rotate 90 /Annots [5 0 R]";
  const std::vector<std::string> extra = {
      "<< /Subtype /Widget /FT /Tx /T (name) /Parent 12 0 R /V <FEFF004A00E9> /Rect [100 700 300 720] >>",  // 5
      "<< /Subtype /Widget /FT /Btn /T (ok) /V /Oui /Rect [20 20 30 30] /AP << /N << /Off 13 0 R /Oui 13 0 R >> "
      ">> >>",  // 6
      "<< /Subtype /Widget /FT /Ch /T (pays) /V (fr) /Opt [[(fr) (France)] (Suisse) [] /Nom] /Rect [0 0 50 10] >>",
      "<< /Subtype /Widget /FT /Tx /Ff 1 /T (lecture) /Rect [0 0 50 10] >>",          // 8
      "<< /Subtype /Widget /FT /Btn /Ff 32768 /T (radio) /Rect [0 0 50 10] >>",       // 9
      "<< /Subtype /Widget /FT /Tx /Ff 8192 /T (fichier) /Rect [0 0 50 10] >>",       // 10
      "<< /Subtype /Widget /Parent 15 0 R /Rect [0 0 50 10] >>",                      // 11
      "<< /T (address) /Kids [5 0 R] >>",                                             // 12
      "<< /Length 0 >>\nstream\n\nendstream",                                         // 13
      "<< /Subtype /Widget /FT /Sig /T (signature) /Rect [0 0 50 10] >>",             // 14
      "<< /FT /Tx /Ff 4096 /MaxLen 40 /T (parent) /V (inherited) /Kids [11 0 R] >>",  // 15
  };
  const auto list = list_forms(save(pages_pdf({page, rotated}, extra)));
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 5u);
  const auto& text = (*list)[0];
  EXPECT_EQ(text.oid, (ipc::ObjectRef{5, 0}));
  EXPECT_EQ(text.name, "address.name");
  EXPECT_EQ(text.kind, "text");
  EXPECT_EQ(text.value, "J\xC3\xA9");
  EXPECT_EQ(text.on, "");
  EXPECT_TRUE(text.options.empty());
  EXPECT_EQ((std::array{text.x, text.y, text.w, text.h}), (std::array{100.f, 72.f, 200.f, 20.f}));

  const auto& check = (*list)[1];
  EXPECT_EQ(check.kind, "check");
  EXPECT_EQ(check.name, "ok");
  EXPECT_EQ(check.value, "Oui");
  EXPECT_EQ(check.on, "Oui");

  // A choice offers and shows the texts of its options.
  const auto& choice = (*list)[2];
  EXPECT_EQ(choice.kind, "choice");
  EXPECT_EQ(choice.options, (std::vector<std::string>{"France", "Suisse", "", "Nom"}));
  EXPECT_EQ(choice.value, "France");

  const auto& inherited = (*list)[3];
  EXPECT_EQ(inherited.oid, (ipc::ObjectRef{11, 0}));
  EXPECT_EQ(inherited.name, "parent");
  EXPECT_EQ(inherited.kind, "text");
  EXPECT_EQ(inherited.value, "inherited");
  EXPECT_TRUE(inherited.multiline);
  EXPECT_FALSE(text.multiline);
  EXPECT_EQ(inherited.max_len, 40u);
  EXPECT_EQ(text.max_len, 0u);

  const auto& turned = (*list)[4];
  EXPECT_EQ(turned.page, 1);
  EXPECT_EQ((std::array{turned.x, turned.y, turned.w, turned.h}), (std::array{700.f, 100.f, 20.f, 200.f}));
}

TEST(ListingReaders, RefuseWhatTheyCannotRead) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/plain.pdf", test::simple_pdf({test::PageSpec{}}));
  // Encrypted with a user password, read without it.
  ASSERT_EQ(std::system(("qpdf --encrypt 'u' owner 256 -- " + dir + "/plain.pdf " + dir + "/enc.pdf").c_str()), 0);
  write_file(dir + "/junk.pdf", "junk");
  for (const std::string name : {"/enc.pdf", "/junk.pdf", "/missing.pdf", ""}) {
    EXPECT_EQ(list_annots(dir + name).error().code, ErrorCode::unsupported) << name;
    EXPECT_EQ(list_forms(dir + name).error().code, ErrorCode::unsupported) << name;
    EXPECT_EQ(search_notes(dir + name).error().code, ErrorCode::unsupported) << name;
  }
  EXPECT_TRUE(list_annots(dir + "/plain.pdf")->empty());
  // With the document's password the protected file is read.
  EXPECT_TRUE(list_annots(dir + "/enc.pdf", "u")->empty());
  EXPECT_TRUE(list_forms(dir + "/enc.pdf", "u")->empty());
  EXPECT_TRUE(search_notes(dir + "/enc.pdf", "u")->empty());
  // A page without a box is skipped, not an error.
  const auto boxless = list_annots(save(pages_pdf({"/Annots [4 0 R]"}, {"<< /Subtype /Text /Rect [0 0 1 1] >>"})));
  ASSERT_TRUE(boxless.has_value());
  EXPECT_TRUE(boxless->empty());
}

TEST(SearchNotes, CountsPerPageWithCaseFolding) {
  const auto note = [](const std::string& contents) { return "<< /Subtype /Text /Contents " + contents + " >>"; };
  // Pages 3..6 (indices 0..3); annotations from 7.
  const std::vector<std::string> pages = {
      "/Annots [7 0 R 8 0 R << /Subtype /Text /Contents (\xC9T\xC9 direct) >>]",
      "/Annots [9 0 R 7 0 R]",
      "",
      "/Annots 12 0 R",
  };
  const std::vector<std::string> extra = {
      note("<FEFF00C9005400C9>"),                // 7: ÉTÉ in UTF-16, shared with page 2
      note("(\xE9t\xE9 et \xC9t\xE9)"),          // 8: été et Été, one byte per character
      note("/ete"),                              // 9: a name is not searched
      note("(deux fois: \xE9t\xE9 \xE9t\xE9)"),  // 10
      note("(une fois \xE9t\xE9)"),              // 11
      "[10 0 R 11 0 R]",                         // 12
  };
  const std::string path = save(pages_pdf(pages, extra));
  const auto notes = search_notes(path);
  ASSERT_TRUE(notes.has_value());
  ASSERT_EQ(notes->size(), 4u);
  EXPECT_EQ((*notes)[0], (std::pair<std::uint16_t, std::string>{0, "\xC3\xA9t\xC3\xA9"}));

  PageTextCache cache;
  const auto hits = [&](const std::string& query) { return search_notes_arm(path, cache, query).value().items; };
  using Pairs = std::vector<std::pair<std::uint16_t, std::uint64_t>>;
  EXPECT_EQ(hits("  \xC3\x89T\xC3\x89 \n"), (Pairs{{0, 3}, {3, 3}}));
  EXPECT_EQ(hits("   "), Pairs{});
  EXPECT_EQ(hits(std::string(257, 'a')), Pairs{});

  // The notes stay in the cache until it is emptied.
  write_file(path, test::simple_pdf({test::PageSpec{}}));
  EXPECT_EQ(hits("\xC3\xA9t\xC3\xA9"), (Pairs{{0, 3}, {3, 3}}));
  cache.clear();
  EXPECT_EQ(hits("\xC3\xA9t\xC3\xA9"), Pairs{});
}

TEST(SearchNotes, EncryptedSourceWithoutItsPasswordFailsEvenForAnEmptyQuery) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/plain.pdf", test::simple_pdf({test::PageSpec{}}));
  ASSERT_EQ(std::system(("qpdf --encrypt 'u' owner 256 -- " + dir + "/plain.pdf " + dir + "/enc.pdf").c_str()), 0);
  PageTextCache cache;
  EXPECT_EQ(search_notes_arm(dir + "/enc.pdf", cache, "").error().code, ErrorCode::unsupported);
  EXPECT_FALSE(cache.notes.has_value());
  EXPECT_TRUE(search_notes_arm(dir + "/enc.pdf", cache, "", "u").has_value());
  cache.clear();
  EXPECT_TRUE(search_notes_arm(dir + "/plain.pdf", cache, "").has_value());
  EXPECT_TRUE(cache.notes.has_value());
}

}  // namespace
}  // namespace kavro::pdf
