// Requests answered from the file through the object model, and SetInfo,
// through the real engine.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine_harness.h"
#include "pdf_builder.h"

namespace kavro::test {
namespace {

// Counts directory entries, subdirectories included, and gives 0 when the directory can't be
// opened. "." and names starting with ".." are skipped, while a hidden name such as ".tmp" counts
// as 1.
int file_count(const std::string& dir) {
  int count = 0;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      count += e->d_name[0] == '.' && (e->d_name[1] == '\0' || e->d_name[1] == '.') ? 0 : 1;
    ::closedir(d);
  }
  return count;
}

TEST(EngineObjectModel, SetInfoThenInfo) {
  const std::string dir = make_temp_dir();
  const std::string source = dir + "/source.pdf";
  // SetInfo carries no producer, so "Atelier" must come through from this source, while "Ancien"
  // is replaced.
  write_file(source, simple_pdf({PageSpec{}, PageSpec{}}, "<< /Title (Ancien) /Producer (Atelier) >>"));
  EngineProcess engine;
  // The confined engine writes only inside its private directory.
  const std::string out = engine.private_dir() + "/out.pdf";
  // Taken once the engine has started, so whatever its directory already holds is not counted as
  // output.
  const int files_before = file_count(engine.private_dir());
  ASSERT_EQ(engine.request(open_request(source)).rfind("{\"Opened\":", 0), 0u);
  // The title has outer spaces and the keywords a tab: read back below, they are "Été" and "ab".
  EXPECT_EQ(engine.request("{\"SetInfo\":{\"title\":\" \\u00c9t\\u00e9 \",\"author\":\"Moi\",\"subject\":\"\","
                           "\"keywords\":\"a\\tb\",\"out\":" +
                           json_quote(out) + "}}"),
            "\"Done\"");
  EXPECT_EQ(engine.request("\"Info\""), "{\"Err\":\"no_such_doc\"}");  // closed after writing
  EXPECT_EQ(std::system(("qpdf --check " + out + " > /dev/null").c_str()), 0);

  // No document open: the new file is compared against 0 pages and refused.
  const std::string before = read_file(out);
  EXPECT_EQ(engine.request("{\"SetInfo\":{\"title\":\"x\",\"author\":\"\",\"subject\":\"\",\"keywords\":\"\",\"out\":" +
                           json_quote(out) + "}}"),
            "{\"Err\":\"unsupported\"}");
  EXPECT_EQ(read_file(out), before);
  // One file more than at the start: neither the write that succeeded nor the refused one leaves a
  // temporary file behind.
  EXPECT_EQ(file_count(engine.private_dir()), files_before + 1);

  // SetInfo closed the document, so its output has to be opened before Info can read it.
  ASSERT_EQ(engine.request(open_request(out)).rfind("{\"Opened\":", 0), 0u);
  const std::string info = engine.request("\"Info\"");
  // Only the start of the reply is compared, so the fields after the producer are free to vary.
  EXPECT_EQ(
      info.rfind("{\"Info\":{\"title\":\"\xC3\x89t\xC3\xA9\",\"author\":\"Moi\",\"subject\":\"\",\"keywords\":\"ab\","
                 "\"creator\":\"\",\"producer\":\"Atelier\",",
                 0),
      0u)
      << info;
}

TEST(EngineObjectModel, ListingsFromTheSourceFile) {
  const std::string path = make_temp_dir() + "/annotated.pdf";
  // Objects are numbered from 1 in list order, which the references rely on: 3 and 4 are the
  // pages, 5 to 7 the annotations, 8 the outline root and 9 its entry.
  write_file(path, build_pdf({
                       "<< /Type /Catalog /Pages 2 0 R /Outlines 8 0 R >>",
                       "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R] >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Annots [6 0 R 7 0 R] >>",
                       "<< /Type /Annot /Subtype /Highlight /Rect [100 700 200 720] >>",
                       "<< /Type /Annot /Subtype /Highlight /Rect [100 700 200 720] >>",
                       "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (Note IMPORTANTE) >>",
                       "<< /First 9 0 R >>",
                       "<< /Title (Chapitre) /Dest [4 0 R /Fit] >>",
                   }));
  EngineProcess engine;
  EXPECT_EQ(engine.request("\"ListAnnots\""), "{\"Err\":\"no_such_doc\"}");
  ASSERT_EQ(engine.request(open_request(path)).rfind("{\"Opened\":", 0), 0u);

  const std::string annots = engine.request("\"ListAnnots\"");
  // Positions are measured from the page's top left: the top edge at 720 on a page 792 high gives
  // y 72, and the size is 200 - 100 by 720 - 700.
  EXPECT_NE(annots.find("\"page\":0,\"sub\":\"Highlight\",\"x\":100,\"y\":72,\"w\":100,\"h\":20}"), std::string::npos)
      << annots;
  // The same rectangle on the page turned by 90 degrees: its lower edge, 700, becomes x, its left
  // edge, 100, becomes y, and width and height swap.
  EXPECT_NE(annots.find("\"page\":1,\"sub\":\"Highlight\",\"x\":700,\"y\":100,\"w\":20,\"h\":100}"), std::string::npos)
      << annots;
  EXPECT_NE(annots.find("\"text\":\"Note IMPORTANTE\""), std::string::npos) << annots;
  // The catalog has no form, which gives an empty list and not an error.
  EXPECT_EQ(engine.request("\"ListForms\""), "{\"Forms\":[]}");
  // The destination is object 4, the second page, hence index 1 counting from 0.
  EXPECT_EQ(engine.request("\"Outline\""), "{\"Outline\":[{\"level\":0,\"title\":\"Chapitre\",\"page\":1}]}");
  // The query matches inside "IMPORTANTE" once its outer spaces are dropped and case is ignored.
  EXPECT_EQ(engine.request("{\"SearchNotes\":{\"query\":\" important \"}}"), "{\"Hits\":[[1,1]]}");
}

}  // namespace
}  // namespace kavro::test
