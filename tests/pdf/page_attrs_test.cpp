// Page facts through the object model, content appended to pages, and the
// scanned-page test through PDFium.
#define POINTERHOLDER_TRANSITION 4
#include "pdf/page_attrs.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "engine_harness.h"
#include "pdf/document.h"
#include "pdf/engine_library.h"
#include "pdf/objects.h"
#include "pdf_builder.h"

namespace kavro::pdf {
namespace {

using test::build_pdf;
using test::make_temp_dir;
using test::write_file;

PdfObjects load(const std::string& bytes) {
  static int serial = 0;
  const std::string path = make_temp_dir() + "/doc" + std::to_string(serial++) + ".pdf";
  write_file(path, bytes);
  auto doc = load_pdf_limited(path);
  if (!doc) throw std::runtime_error("cannot load " + path);
  return std::move(*doc);
}

// Catalog 1, page tree 2, one page 3 with these entries, then `more` objects from 4.
PdfObjects one_page(const std::string& entries, const std::vector<std::string>& more = {}) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R " + entries + " >>"};
  objects.insert(objects.end(), more.begin(), more.end());
  return load(build_pdf(objects));
}

constexpr ipc::ObjectRef kPage{3, 0};

TEST(PageAttrs, InheritanceThroughParents) {
  // 2 root (Rotate 90, MediaBox), 3 middle node, 4 and 5 pages; 6..25 a chain.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 2 /Rotate 90 /MediaBox [0 0 612 792] >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 3 0 R >>",
      "<< /Type /Page /Parent 3 0 R /Rotate 0 >>",
  };
  // 6 → 7 → ... → 25, with /Deep only on the last; 26 ↔ 27 loop.
  for (int i = 6; i <= 25; ++i) {
    // Object 25 carries /Deep, so a search from object 6 climbs nineteen /Parent links and one
    // from object 10 climbs fifteen.
    objects.push_back(i < 25 ? "<< /Parent " + std::to_string(i + 1) + " 0 R >>" : "<< /Deep 1 >>");
  }
  objects.push_back("<< /Parent 27 0 R /Own 1 >>");
  objects.push_back("<< /Parent 26 0 R >>");
  PdfObjects doc = load(build_pdf(objects));

  EXPECT_EQ(page_rotation(doc, {4, 0}), 90);
  EXPECT_EQ(page_rotation(doc, {5, 0}), 0);  // its own 0 shadows the root's 90
  EXPECT_EQ(effective_page_box(doc, {4, 0}).value(), (BoxF{0, 0, 612, 792}));
  EXPECT_TRUE(inherited_page_attr(doc, {26, 0}, "Own").has_value());
  // The walk goes from 26 to 27 and back to 26, so it has to end on the loop and report no value.
  EXPECT_FALSE(inherited_page_attr(doc, {26, 0}, "Nothing").has_value());
  // A chain of twenty dictionaries is followed to its end, as readers do.
  EXPECT_TRUE(inherited_page_attr(doc, {6, 0}, "Deep").has_value());
  EXPECT_TRUE(inherited_page_attr(doc, {10, 0}, "Deep").has_value());
  EXPECT_FALSE(inherited_page_attr(doc, {99, 0}, "Deep").has_value());
}

TEST(PageAttrs, EffectiveBox) {
  struct Case {
    std::string entries;
    std::optional<BoxF> box;
  };
  // The result is the overlap of /CropBox and /MediaBox. A crop box that starts at x = 700 misses
  // a page 612 wide, so the media box is used; an overlap of zero width or a crop box of five
  // numbers has the same effect. Corners may come in either order. A non-number counts as 0, so /A
  // gives a box of zero width and no error, while a media box of three numbers or none at all is
  // refused.
  const Case cases[] = {
      {"/MediaBox [0 0 612 792] /CropBox [10 10 600 780]", BoxF{10, 10, 600, 780}},
      {"/MediaBox [0 0 612 792] /CropBox [700 0 800 100]", BoxF{0, 0, 612, 792}},
      {"/MediaBox [612 792 0 0]", BoxF{0, 0, 612, 792}},
      {"/MediaBox [0 0 612.5 792]", BoxF{0, 0, 612.5f, 792}},
      {"/MediaBox [0 0 612 792] /CropBox [0 0 300 400 5]", BoxF{0, 0, 612, 792}},
      {"/MediaBox [0 0 612 792] /CropBox [300 0 300 792]", BoxF{0, 0, 612, 792}},  // empty overlap
      {"/MediaBox [0 0 /A 792]", BoxF{0, 0, 0, 792}},
      {"/MediaBox 4 0 R", BoxF{0, 0, 200, 100}},
      {"/MediaBox [0 0 612]", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    PdfObjects doc = one_page(c.entries, {"[0 0 200 100]"});
    const auto box = effective_page_box(doc, kPage);
    if (c.box) {
      ASSERT_TRUE(box.has_value()) << c.entries;
      EXPECT_EQ(*box, *c.box) << c.entries;
    } else {
      ASSERT_FALSE(box.has_value()) << c.entries;
      EXPECT_EQ(box.error().code, ErrorCode::unsupported);
    }
  }
  PdfObjects doc = one_page("/MediaBox [0 0 612 792]");
  EXPECT_EQ(effective_page_box(doc, {1, 0}).error().code, ErrorCode::unsupported);  // the catalog
}

TEST(PageAttrs, Rotation) {
  // The angle is brought into 0 to 359 and then rounded down to a quarter turn: 450 becomes 90,
  // 135 becomes 90, and -1 becomes 359 and so 270. Reals lose their fraction, a reference is
  // followed to object 4, and names or strings count as 0.
  const std::pair<std::string, int> cases[] = {
      {"90", 90},  {"-90", 270}, {"45", 0},    {"540", 180}, {"90.0", 90},   {"/Ninety", 0}, {"450", 90},
      {"135", 90}, {"359", 270}, {"90.7", 90}, {"-1", 270},  {"4 0 R", 180}, {"(90)", 0},
  };
  for (const auto& [value, expected] : cases) {
    PdfObjects doc = one_page("/MediaBox [0 0 612 792] /Rotate " + value, {"180"});
    EXPECT_EQ(page_rotation(doc, kPage), expected) << value;
  }
  PdfObjects none = one_page("/MediaBox [0 0 612 792]");
  EXPECT_EQ(page_rotation(none, kPage), 0);
}

std::vector<int> content_numbers(PdfObjects& doc) {
  std::vector<int> numbers;
  for (auto& item : doc.qpdf().getObject(3, 0).getKey("/Contents").aitems()) {
    // Object numbers start at 1, so -1 marks a direct element and makes the comparison fail
    // visibly.
    numbers.push_back(item.isIndirect() ? item.getObjGen().getObj() : -1);
  }
  return numbers;
}

TEST(AppendPageContent, ContentsForms) {
  const std::string stream = "<< /Length 8 >>\nstream\n0 0 m S\n\nendstream";
  {
    PdfObjects doc = one_page("/MediaBox [0 0 612 792] /Contents 4 0 R", {stream});
    ASSERT_TRUE(append_page_content(doc, kPage, "1 0 0 RG\n").has_value());
    // One call adds two streams with the next free numbers: 5 goes in front of the old content and
    // 6, holding the new content, goes behind it. The single reference in /Contents becomes an
    // array.
    EXPECT_EQ(content_numbers(doc), (std::vector<int>{5, 4, 6}));
  }
  {
    PdfObjects doc = one_page("/MediaBox [0 0 612 792] /Contents 4 0 R", {"[5 0 R 6 0 R]", stream, stream});
    ASSERT_TRUE(append_page_content(doc, kPage, "x").has_value());
    // The referenced array is spliced in and not nested: its elements 5 and 6 stand between the
    // new streams 7 and 8.
    EXPECT_EQ(content_numbers(doc), (std::vector<int>{7, 5, 6, 8}));
  }
  {
    PdfObjects doc = one_page("/MediaBox [0 0 612 792] /Contents [4 0 R]", {stream});
    ASSERT_TRUE(append_page_content(doc, kPage, "x").has_value());
    EXPECT_EQ(content_numbers(doc), (std::vector<int>{5, 4, 6}));
  }
  {
    PdfObjects doc = one_page("/MediaBox [0 0 612 792]");
    ASSERT_TRUE(append_page_content(doc, kPage, "x").has_value());
    // A page without /Contents still gets both streams, so the opening and closing operators stay
    // paired.
    EXPECT_EQ(content_numbers(doc), (std::vector<int>{4, 5}));
    EXPECT_EQ(append_page_content(doc, {1, 0}, "x").has_value(), true);  // the catalog is a dictionary too
    EXPECT_EQ(append_page_content(doc, {42, 0}, "x").error().code, ErrorCode::unsupported);
  }
}

TEST(AppendPageContent, CompressesOnlyWhenItPays) {
  const std::string dir = make_temp_dir();
  PdfObjects doc =
      one_page("/MediaBox [0 0 612 792] /Contents 4 0 R", {"<< /Length 8 >>\nstream\n0 0 m S\n\nendstream"});
  ASSERT_TRUE(append_page_content(doc, kPage, "0 0 1 rg\n").has_value());  // 9 bytes
  QPDFObjectHandle opening = doc.qpdf().getObject(5, 0);
  // The opening stream is q and a newline, which saves the graphics state before the old content
  // runs.
  EXPECT_EQ(opening.getRawStreamData()->getSize(), 2u);
  QPDFObjectHandle small = doc.qpdf().getObject(6, 0);
  EXPECT_FALSE(small.getDict().hasKey("/Filter"));
  // 12 is the 9 bytes passed in plus 3 for a newline, Q and a newline. Q restores the state saved
  // by the opening stream, so colours and transforms left by the old content do not reach the new;
  // the first newline keeps Q apart from an operator that ends the stream before it.
  EXPECT_EQ(small.getRawStreamData()->getSize(), 12u);

  std::string big;
  for (int i = 0; i < 200; ++i) big += "10 10 100 100 re f\n";
  ASSERT_TRUE(append_page_content(doc, kPage, big).has_value());
  // The second call created objects 7 and 8, and the content is in the later one. The 200 lines of
  // 19 bytes make 3800 bytes of repeated text, which deflate shrinks.
  QPDFObjectHandle packed = doc.qpdf().getObject(8, 0);
  EXPECT_TRUE(packed.getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
  EXPECT_LT(packed.getRawStreamData()->getSize(), big.size());
  auto plain = packed.getStreamData(qpdf_dl_generalized);
  // The buffer has no terminating zero, so its size is passed. Decoding must give back the same
  // newline, Q and newline in front as in the uncompressed stream.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain->getBuffer()), plain->getSize()), "\nQ\n" + big);

  // Written out, the file is sound and the lengths are the ones computed.
  const std::string out = dir + "/out.pdf";
  ASSERT_TRUE(write_pdf_objects(doc, out).has_value());
  const std::string bytes = test::read_file(out);
  EXPECT_NE(bytes.find("/Length 12"), std::string::npos);
  EXPECT_NE(bytes.find("stream\nq\nendstream"), std::string::npos);
  EXPECT_EQ(std::system(("qpdf --check " + out + " > /dev/null").c_str()), 0);
}

class ScannedPage : public ::testing::Test {
 protected:
  // Runs once before the tests of this fixture. scanned opens its files with PDFium, so the
  // library must be loaded by then; reason says why if it was not.
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(load_engine_library(test::pdfium_dir() + "/libpdfium.so", reason)) << reason;
  }

  // One page drawing `content` with /Im1 (a gray image), /Fm1 (a form that
  // draws the image) and /F1 (Helvetica).
  bool scanned(const std::string& content, std::uint16_t index = 0) {
    const std::string path = make_temp_dir() + "/scan.pdf";
    // The page content's /Length is computed, so any content fits, but the form's /Length 30
    // counts its drawing line by hand and must change with it. The image is one gray pixel; the
    // matrix with 200 on its diagonal stretches it over the whole 200 by 200 page.
    write_file(path,
               build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << "
                          "/XObject << /Im1 5 0 R /Fm1 6 0 R >> /Font << /F1 7 0 R >> >> >>",
                          "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
                          "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                          "/BitsPerComponent 8 /Length 1 >>\nstream\n\x80\nendstream",
                          "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /Im1 5 0 R "
                          ">> >> /Length 30 >>\nstream\nq 200 0 0 200 0 0 cm /Im1 Do Q\nendstream",
                          "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
    auto doc = open_with_pdfium(path, std::nullopt);
    if (!doc) throw std::runtime_error("open failed");
    return is_scanned_page(*doc, index);
  }
};

TEST_F(ScannedPage, ImagesWithoutVisibleText) {
  const std::string image = "q 200 0 0 200 0 0 cm /Im1 Do Q\n";
  EXPECT_TRUE(scanned(image));
  // Text mode 3 neither fills nor strokes, as in the hidden text layer laid over a scan, so the
  // words do not count as visible.
  EXPECT_TRUE(scanned(image + "BT 3 Tr /F1 12 Tf 10 10 Td (hidden words) Tj ET\n"));
  EXPECT_TRUE(scanned(image + "BT /F1 12 Tf 10 10 Td (   ) Tj ET\n"));
  EXPECT_FALSE(scanned(image + "BT /F1 12 Tf 10 10 Td (word) Tj ET\n"));
  // Mode 7 only adds the glyphs to the clipping path and paints nothing.
  EXPECT_TRUE(scanned(image + "BT 7 Tr /F1 12 Tf 10 10 Td (clip) Tj ET\n"));
  // The text mode outlasts ET, so 0 Tr is needed to make the second text visible. One visible text
  // is enough to refuse the page, even after an invisible one.
  EXPECT_FALSE(scanned(image + "BT 7 Tr /F1 12 Tf 10 10 Td (clip) Tj ET BT 0 Tr /F1 12 Tf 10 50 Td (seen) Tj ET\n"));
  EXPECT_FALSE(scanned("BT /F1 12 Tf 10 10 Td (word) Tj ET\n"));
  EXPECT_FALSE(scanned("/Fm1 Do\n"));  // an image inside a form does not count
  // The document has one page, so index 1 is out of range; the answer is false and not a failure.
  EXPECT_FALSE(scanned(image, 1));
}

}  // namespace
}  // namespace kavro::pdf
