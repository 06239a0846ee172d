// Page sizes read without PDFium: wherever the quick reader answers, it
// answers exactly what PDFium does, and it steps aside for what it does not
// read the same way.
#include "pdf/quick_sizes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "engine_harness.h"
#include "ipc/resp.h"
#include "memory_cap.h"
#include "pdf/document.h"
#include "pdf/engine_library.h"
#include "pdf/pdfium.h"
#include "pdf_builder.h"

namespace kavro::pdf {
namespace {

using Sizes = std::vector<std::array<float, 2>>;

class QuickSizes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string reason;
    ASSERT_TRUE(load_engine_library(test::pdfium_dir() + "/libpdfium.so", reason)) << reason;
  }

  std::string write(const std::string& name, const std::string& pdf) {
    const std::string path = dir_ + "/" + name + ".pdf";
    test::write_file(path, pdf);
    return path;
  }

  static PdfiumDocument open(const std::string& path) {
    auto doc = open_with_pdfium(path, std::nullopt);
    if (!doc) throw std::runtime_error("open failed: " + path);
    return std::move(*doc);
  }

  static Sizes from_pdfium(const PdfiumDocument& doc) {
    Sizes out;
    auto api = pdfium();
    for (int i = 0; i < api->FPDF_GetPageCount(doc.handle()); ++i) {
      FsSizeF size{};
      if (!api->FPDF_GetPageSizeByIndexF(doc.handle(), i, &size)) break;
      out.push_back({size.width, size.height});
    }
    return out;
  }

  static std::optional<Sizes> quick(const PdfiumDocument& doc, QuickSizesCost* cost = nullptr) {
    return quick_page_sizes(doc.file(), doc.file_length(), pdfium()->FPDF_GetPageCount(doc.handle()), cost);
  }

  // The real engine's Open reply, and the one it gives with PDFium's sizes.
  static void expect_engine_lists_as_pdfium(const std::string& path, const std::string& name) {
    std::string expected;
    ipc::serialize_resp(ipc::resp::Opened{from_pdfium(open(path)), false}, expected);
    test::EngineProcess engine;
    EXPECT_EQ(engine.request("{\"Open\":{\"path\":" + test::json_quote(path) + "}}"), expected) << name;
  }

  std::string dir_ = test::make_temp_dir();
};

// Inherited boxes and turns, odd angles, a crop box larger than the media box
// or inside it, an inverted media box, real numbers, a page with no box.
std::vector<std::string> inherited_tree() {
  return {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 8 0 R 9 0 R] /Count 6 >>",
      "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R 6 0 R 7 0 R] /Count 4 /Rotate 90 /MediaBox [0 0 500 700] >>",
      "<< /Type /Page /Parent 3 0 R >>",
      "<< /Type /Page /Parent 3 0 R /Rotate -90 /CropBox [-10 -10 700 900] >>",
      "<< /Type /Page /Parent 3 0 R /Rotate 450 /MediaBox [0 0 200.5 100.25] /CropBox [10.5 20.25 .5 -3.] >>",
      "<< /Type /Page /Parent 3 0 R /Rotate 45 /MediaBox [100 100 50 50] >>",
      "<< /Type /Page /Parent 2 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595.276 841.89] /CropBox [+12.7 -0.0 582.6 829.19] >>"};
}

// A root counting `pages` over `nodes` nodes whose counts say `pages_per_node`
// pages each, though every node holds `pages_per_node` + `extra`.
std::string nested_tree(int pages, int nodes, int pages_per_node, int extra) {
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  for (int n = 0; n < nodes; ++n) kids += std::to_string(3 + n) + " 0 R ";
  objects.push_back("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
  const int held = pages_per_node + extra;
  for (int n = 0; n < nodes; ++n) {
    std::string leaves;
    for (int i = 0; i < held; ++i) leaves += std::to_string(3 + nodes + n * held + i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Parent 2 0 R /Count " + std::to_string(pages_per_node) + " /Kids [" + leaves +
                      "] >>");
  }
  for (int n = 0; n < nodes; ++n) {
    for (int i = 0; i < held; ++i) {
      objects.push_back("<< /Type /Page /Parent " + std::to_string(3 + n) + " 0 R /MediaBox [0 0 " +
                        std::to_string(200 + i) + " 500] >>");
    }
  }
  return test::build_pdf(objects);
}

// Sets field 1 or 2 of object `number`'s entry in the uncompressed
// cross-reference stream that ends a file of build_pdf_with_object_streams.
std::string with_xref_field(std::string pdf, std::size_t number, int field, std::uint64_t value) {
  const std::size_t rows = pdf.rfind("stream\n", pdf.rfind("endstream")) + 7;
  const std::size_t at = rows + number * 17 + 1 + static_cast<std::size_t>(field - 1) * 8;
  for (int i = 0; i < 8; ++i) pdf[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (56 - 8 * i));
  return pdf;
}

TEST_F(QuickSizes, AnswersAsPdfiumOrStepsAside) {
  const std::string tree = write("tree", test::build_pdf(inherited_tree()));
  const std::string streams = dir_ + "/streams.pdf";
  ASSERT_EQ(test::command_output("qpdf --object-streams=generate " + tree + " " + streams + " 2>&1; echo $?"), "0\n");
  const std::string locked = dir_ + "/locked.pdf";
  ASSERT_EQ(test::command_output("qpdf --encrypt '' owner 256 -- " + tree + " " + locked + " 2>&1; echo $?"), "0\n");

  // An incremental update that gives the last page a new media box.
  std::string updated = test::read_file(tree);
  const std::size_t startxref = updated.rfind("startxref");
  const std::string previous = updated.substr(startxref + 10, updated.find('\n', startxref + 10) - startxref - 10);
  const std::size_t object_at = updated.size();
  updated += "9 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>\nendobj\n";
  const std::size_t xref_at = updated.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", object_at);
  updated += "xref\n9 1\n" + std::string(entry) + "trailer\n<< /Size 10 /Root 1 0 R /Prev " + previous +
             " >>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";

  // A free entry numbered far beyond what a file this size can hold.
  std::string beyond = test::read_file(tree);
  const std::size_t beyond_xref = beyond.size();
  beyond += "xref\n9000000 1\n0000000000 00001 f \ntrailer\n<< /Size 9000001 /Root 1 0 R /Prev " + previous +
            " >>\nstartxref\n" + std::to_string(beyond_xref) + "\n%%EOF\n";

  std::vector<std::string> lying = inherited_tree();
  lying[1] = "<< /Type /Pages /Kids [3 0 R 8 0 R 9 0 R] /Count 7 >>";
  std::vector<std::string> indirect = inherited_tree();
  indirect[7] = "<< /Type /Page /Parent 2 0 R /MediaBox 10 0 R >>";
  indirect.push_back("[0 0 400 500]");
  std::vector<std::string> stray = inherited_tree();
  stray[7] = "<< /Type /Page /Parent 3 0 R >>";
  // Every offset two bytes off, into the end of the object before: PDFium
  // rebuilds the cross-references. (White space alone would be read through.)
  std::string shifted = test::build_pdf(inherited_tree());
  shifted.insert(shifted.find('\n') + 1, "xx");

  // Object 9 given a generation beyond 16 bits by an update.
  std::string generation = test::read_file(tree);
  const std::size_t generation_at = generation.size();
  generation += "9 99999 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>\nendobj\n";
  const std::size_t generation_xref = generation.size();
  std::snprintf(entry, sizeof entry, "%010zu 99999 n \n", generation_at);
  generation += "xref\n9 1\n" + std::string(entry) + "trailer\n<< /Size 10 /Root 1 0 R /Prev " + previous +
                " >>\nstartxref\n" + std::to_string(generation_xref) + "\n%%EOF\n";

  // Pages spread over object streams in turn; then the first page's stream,
  // and its place in it, each 2^32 beyond the true one (read as the true one
  // when cut to 32 bits).
  const std::string interleaved = test::interleaved_object_streams_pdf(12, 3, 3000);
  const std::size_t first_page = 3, first_stream = 3 + 12;

  struct Case {
    std::string name, path;
    bool quick;
  };
  const Case cases[] = {
      {"classic cross-references", tree, true},
      {"object and cross-reference streams", streams, true},
      {"incremental update", write("updated", updated), true},
      {"encrypted", locked, false},
      {"a count that lies", write("lying", test::build_pdf(lying)), false},
      {"an indirect media box", write("indirect", test::build_pdf(indirect)), false},
      {"a parent that is not the node", write("stray", test::build_pdf(stray)), false},
      {"offsets off", write("shifted", shifted), false},
      {"an object number beyond the file", write("beyond", beyond), false},
      {"a generation beyond 16 bits", write("generation", generation), false},
      {"a root that counts fewer pages than it holds", write("count", test::count_mismatch_pdf(6, 40)), false},
      {"a node that holds more pages than it counts", write("node", nested_tree(12, 3, 4, 1)), false},
      {"pages in object streams in turn", write("interleaved", interleaved), true},
      {"an object stream numbered beyond 32 bits",
       write("stream32", with_xref_field(interleaved, first_page, 1, first_stream + (1ULL << 32))), false},
      {"a place in an object stream beyond 32 bits",
       write("index32", with_xref_field(interleaved, first_page, 2, 1ULL << 32)), false},
  };
  for (const auto& c : cases) {
    const PdfiumDocument doc = open(c.path);
    const Sizes expected = from_pdfium(doc);
    const auto got = quick(doc);
    EXPECT_EQ(got.has_value(), c.quick) << c.name;
    if (got) {
      EXPECT_EQ(*got, expected) << c.name;
    }
    // Through the listing the engine replies with, whichever way it goes.
    auto listed = page_sizes(doc);
    ASSERT_TRUE(listed.has_value()) << c.name;
    EXPECT_EQ(*listed, expected) << c.name;
  }
  EXPECT_EQ(from_pdfium(open(write("updated2", updated))).back(), (std::array<float, 2>{300, 400}));
}

TEST_F(QuickSizes, LargeDocumentsListedQuicklyMatchPdfium) {
  std::vector<test::PageSpec> pages;
  for (int i = 0; i < 150; ++i) {
    pages.push_back({static_cast<float>(300 + i), static_cast<float>(400 + 2 * i) + 0.5F, (i % 4) * 90, "", ""});
  }
  const std::string path = dir_ + "/large.pdf";
  const std::string plain = write("large-plain", test::simple_pdf(pages));
  ASSERT_EQ(test::command_output("qpdf --object-streams=generate " + plain + " " + path + " 2>&1; echo $?"), "0\n");
  const PdfiumDocument doc = open(path);
  ASSERT_TRUE(quick(doc).has_value());
  auto listed = page_sizes(doc);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(*listed, from_pdfium(doc));
  EXPECT_EQ(listed->size(), 150U);

  // A page wider than the engine takes: PDFium is asked, and finds it too.
  pages[75].width = 20'000;
  const PdfiumDocument wide = open(write("large-wide", test::simple_pdf(pages)));
  ASSERT_TRUE(quick(wide).has_value());
  const auto refused = page_sizes(wide);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, ErrorCode::corrupted);
}

// Nodes as deep as PDFium lists pages are read; one level deeper, PDFium
// lists none of the pages below, and the reading steps aside for the engine
// to refuse the document.
TEST_F(QuickSizes, ReadsAsDeepAsPdfiumListsPages) {
  for (const int levels : {1024, 1025}) {
    SCOPED_TRACE(levels);
    const PdfiumDocument doc = open(write("deep", test::nested_pages_pdf(levels, false, 119)));
    const auto got = quick(doc);
    const Sizes listed = from_pdfium(doc);
    EXPECT_EQ(got.has_value(), levels == 1024);
    EXPECT_EQ(listed.size(), levels == 1024 ? 120U : 1U);
    if (got) {
      EXPECT_EQ(*got, listed);
    }
  }
}

// The reading stops where the counts first disagree, before the pages the
// tree holds beyond them, and the engine then lists what PDFium lists.
TEST_F(QuickSizes, StopsAtTheFirstCountThatDisagrees) {
  struct Case {
    std::string name, pdf;
    std::uint64_t most_objects;  // parsed before giving up
  };
  const Case cases[] = {
      // The trailer, the catalog and the root, whose kids outnumber its count.
      {"a root of 100 over 5,000 pages", test::count_mismatch_pdf(100, 5000), 3},
      // Those, the first node and its 100 pages, and the second node, which
      // claims more than the root has room for.
      {"nodes of 100 under a root of 100", nested_tree(100, 50, 100, 0), 105},
      // Those and the first node, whose kids outnumber its count.
      {"a node holding one more than it counts", nested_tree(300, 3, 100, 1), 4},
  };
  for (const Case& c : cases) {
    const std::string path = write("stops", c.pdf);
    const PdfiumDocument doc = open(path);
    QuickSizesCost cost;
    EXPECT_FALSE(quick(doc, &cost).has_value()) << c.name;
    EXPECT_LE(cost.objects, c.most_objects) << c.name;
    expect_engine_lists_as_pdfium(path, c.name);
  }
}

// Pages whose dictionaries each run to the end of one long string, through
// all the pages after them: reading each in full would cost the file's size
// once per page, and the reading stops when its budget is spent.
TEST_F(QuickSizes, ObjectsReadThroughEachOtherSpendTheBudget) {
  const int pages = 100;
  std::string pdf = "%PDF-1.7\n";
  std::vector<std::size_t> offsets;
  const auto object = [&](const std::string& text) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + text;
  };
  object("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  object("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>\nendobj\n");
  // The hexadecimal string each page opens ends at the first '>', after the last page.
  for (int i = 0; i < pages; ++i) {
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Padding <" + std::string(40'000, '0') + "\n");
  }
  pdf += "> >>\nendobj\n";
  pdf += test::xref_and_trailer(offsets, pdf.size());
  const std::string path = write("through", pdf);
  const PdfiumDocument doc = open(path);
  QuickSizesCost cost;
  EXPECT_FALSE(quick(doc, &cost).has_value());
  // The budget (64 MiB and four times the file's 4 MB) and the last read
  // asked for; the full reading would take 200 MB.
  EXPECT_LT(cost.bytes, 110'000'000U);
  auto listed = page_sizes(doc);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(*listed, from_pdfium(doc));
}

// Pages taken in turn from five object streams: each stream is inflated once
// for all the pages it holds, however they alternate.
TEST_F(QuickSizes, InflatesEachObjectStreamOnce) {
  const std::string path = write("interleaved", test::interleaved_object_streams_pdf(500, 5, 200'000));
  const PdfiumDocument doc = open(path);
  QuickSizesCost cost;
  const auto got = quick(doc, &cost);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, from_pdfium(doc));
  // Five streams of some 200 KB; alternating reads of them would inflate
  // 500 times that.
  EXPECT_LE(cost.inflated, 5 * 210'000U);
  expect_engine_lists_as_pdfium(path, "interleaved");
}

// Streams too large to keep, whose pages lead back into each other: the
// second need of a stream gives up instead of inflating it again.
TEST_F(QuickSizes, AStreamLetGoIsNotInflatedAgain) {
  // Nodes 3, 5, 7 in stream 0 and 4, 6, 8 in stream 1, each node's page in
  // the other stream.
  const int nodes = 6;
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  for (int n = 0; n < nodes; ++n) kids += std::to_string(3 + n) + " 0 R ";
  objects.push_back("<< /Type /Pages /Count " + std::to_string(nodes) + " /Kids [" + kids + "] >>");
  std::vector<int> stream_of{-1, -1};
  for (int n = 0; n < nodes; ++n) {
    objects.push_back("<< /Type /Pages /Parent 2 0 R /Count 1 /Kids [" + std::to_string(3 + nodes + n) + " 0 R] >>");
    stream_of.push_back(n % 2);
  }
  for (int n = 0; n < nodes; ++n) {
    objects.push_back("<< /Type /Page /Parent " + std::to_string(3 + n) + " 0 R /MediaBox [0 0 " +
                      std::to_string(400 + n) + " 600] >>");
    stream_of.push_back(1 - n % 2);
  }
  // Each stream inflates to some 12 MB, more than is kept.
  const std::string path = write("let-go", test::build_pdf_with_object_streams(objects, stream_of, 2'000'000));
  const PdfiumDocument doc = open(path);
  QuickSizesCost cost;
  EXPECT_FALSE(quick(doc, &cost).has_value());
  EXPECT_LE(cost.inflated, 2 * 12'100'000U);
  auto listed = page_sizes(doc);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(*listed, from_pdfium(doc));
}

// Memory running out while reading gives nothing, for PDFium to answer,
// rather than an exception out of the reader.
TEST_F(QuickSizes, MemoryRunningOutGivesNothing) {
  if (!test::kMemoryCapWorks) GTEST_SKIP() << "no failing allocation under the sanitizers";
  const std::string path = write("memory", test::interleaved_object_streams_pdf(100, 1, 24'000'000));
  const PdfiumDocument doc = open(path);
  const int status = test::exit_status_with_little_memory(
      [&] { return quick_page_sizes(doc.file(), doc.file_length(), 100).has_value() ? 1 : 0; });
  EXPECT_EQ(status, 0);
  // With memory enough, the same file is answered.
  EXPECT_TRUE(quick(doc).has_value());
}

}  // namespace
}  // namespace kavro::pdf
