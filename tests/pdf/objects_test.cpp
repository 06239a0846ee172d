// The object-model seam: loading with its limits, text strings, accessors.
#define POINTERHOLDER_TRANSITION 4
#include "pdf/objects.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "engine_harness.h"
#include "memory_cap.h"
#include "pdf/unicode.h"
#include "pdf_builder.h"

namespace kavro::pdf {
namespace {

using test::make_temp_dir;
using test::write_file;

// A file with the given object numbers. With `at` above 0 only the objects,
// cross-reference table and trailer come back, with offsets counted as if
// they were written at `at` in the file.
std::string numbered_pdf(const std::vector<std::pair<std::uint32_t, std::string>>& objects, std::size_t at = 0) {
  // The first object's offset is the length of this prefix plus at: 9 for a whole file, 1 past at
  // for a tail, whose newline separates the object from the bytes before it.
  std::string out = at == 0 ? "%PDF-1.7\n" : "\n";
  // Object 0 has a subsection of its own and the loop adds one more per object, so gaps between
  // numbers need no filler entries: 1, 2 and 9000000 take three short entries.
  std::string xref = "xref\n0 1\n0000000000 65535 f \n";
  std::uint32_t size = 0;
  for (const auto& [num, body] : objects) {
    char line[64];
    // A cross-reference entry is exactly 20 bytes long, hence the ten padded digits and the space
    // before the newline. The offset is taken before the body joins out, so it points at the
    // object's number.
    std::snprintf(line, sizeof line, "%u 1\n%010zu 00000 n \n", num, at + out.size());
    xref += line;
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    // /Size is one more than the highest number, not a count of objects: 1, 2 and 9000000 give
    // 9000001.
    size = std::max(size, num + 1);
  }
  const std::size_t start = at + out.size();
  return out + xref + "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(start) + "\n%%EOF\n";
}

// There is no document behind this overload, so it serves for direct objects. Text that holds a
// reference has to be parsed with a QPDF pointer, as the accessor test does.
QPDFObjectHandle parse(const std::string& text) { return QPDFObjectHandle::parse(text); }

TEST(LoadPdfLimited, SizeLimitAndPathErrors) {
  const std::string dir = make_temp_dir();
  const std::string pdf = test::simple_pdf({test::PageSpec{}});

  // Exactly at the limit loads: header at the start, the objects at the end
  // of a sparse file, a hole in between.
  const std::string exact = dir + "/exact.pdf";
  {
    const std::vector<std::pair<std::uint32_t, std::string>> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}};
    const std::size_t total = 524'288'000;
    // The tail's length is needed before its position is known. It depends on the position only
    // through the digits of startxref, since the table's offsets are padded. The trial position
    // 524283904 and the final one both have nine digits, so both tails are equally long and the
    // file ends exactly on 524288000.
    const std::size_t at = total - numbered_pdf(objects, total - 4096).size();
    const std::string tail = numbered_pdf(objects, at);
    ASSERT_EQ(at + tail.size(), total);
    const int fd = ::open(exact.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // The tenth byte, a percent sign, opens a PDF comment. The hole reads as zero bytes, which
    // belong to that comment until the newline at the start of the tail ends it.
    ASSERT_EQ(::pwrite(fd, "%PDF-1.7\n%", 10, 0), 10);
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(at)), static_cast<ssize_t>(tail.size()));
    ::close(fd);
  }
  ASSERT_TRUE(load_pdf_limited(exact).has_value());
  ASSERT_EQ(::truncate(exact.c_str(), 524'288'001), 0);
  EXPECT_EQ(load_pdf_limited(exact).error(), EngineError::too_large("taille du fichier"));
  EXPECT_EQ(load_pdf_for_reading(exact).error(), EngineError::too_large("taille du fichier"));
  ::unlink(exact.c_str());

  EXPECT_EQ(load_pdf_limited(dir + "/missing.pdf").error().code, ErrorCode::io);
  EXPECT_EQ(load_pdf_limited(dir).error().code, ErrorCode::unsupported);
  // The reading loader answers unsupported for a missing file where load_pdf_limited answers io,
  // so the two are not interchangeable for a caller that looks at the code.
  EXPECT_EQ(load_pdf_for_reading(dir + "/missing.pdf").error().code, ErrorCode::unsupported);

  // A FIFO is refused without blocking on it.
  const std::string fifo = dir + "/fifo.pdf";
  // Nothing opens the writing end, so a blocking open for reading would hang the test here instead
  // of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(load_pdf_limited(fifo).error().code, ErrorCode::unsupported);
  EXPECT_EQ(load_pdf_for_reading(fifo).error().code, ErrorCode::unsupported);

  write_file(dir + "/junk.pdf", "not a pdf at all");
  EXPECT_EQ(load_pdf_limited(dir + "/junk.pdf").error().code, ErrorCode::unsupported);
  write_file(dir + "/ok.pdf", pdf);
  EXPECT_TRUE(load_pdf_limited(dir + "/ok.pdf").has_value());
}

// `load` run short of memory: 0 when it answered too_large "mémoire", 1 for
// another error, 2 for a document.
int load_without_memory(const std::function<Result<PdfObjects>()>& load) {
  return test::exit_status_with_little_memory([&] {
    const auto doc = load();
    if (doc) return 2;
    return doc.error() == EngineError::out_of_memory() ? 0 : 1;
  });
}

TEST(LoadPdfLimited, MemoryRunningOutIsALimitOnEveryLoadingPath) {
  if (!test::kMemoryCapWorks) GTEST_SKIP() << "no failing allocation under the sanitizers";
  // 300 MB within the size limit, sparse: nothing of it is on the disk.
  const std::string dir = make_temp_dir();
  const std::string big = dir + "/big.pdf";
  write_file(big, test::simple_pdf({test::PageSpec{}}));
  ASSERT_EQ(::truncate(big.c_str(), 300'000'000), 0);

  EXPECT_EQ(load_without_memory([&] { return load_pdf_for_reading(big, std::nullopt); }), 0);
  EXPECT_EQ(load_without_memory([&] { return load_pdf_limited(big); }), 0);
  // read_pdf_objects reports a ModelError, which has to become an EngineError before
  // load_without_memory can compare it. The return type is spelled out because the two return
  // statements have different types, which deduction would reject.
  EXPECT_EQ(load_without_memory([&]() -> Result<PdfObjects> {
              auto doc = read_pdf_objects(::open(big.c_str(), O_RDONLY | O_CLOEXEC), 300'000'000, LoadSettings{});
              if (!doc) return fail(model_load_error(doc.error(), ErrorCode::unsupported));
              return std::move(*doc);
            }),
            0);

  // Other failures keep their own reply.
  EXPECT_EQ(model_load_error(ModelError{ModelError::Kind::io, "x"}, ErrorCode::unsupported),
            EngineError::of(ErrorCode::unsupported));
  // Kinds and codes are crossed: Kind::io gave unsupported above and Kind::damaged gives io here,
  // so the reply is the fallback passed by the caller and not derived from the kind.
  EXPECT_EQ(model_load_error(ModelError{ModelError::Kind::damaged, "x"}, ErrorCode::io),
            EngineError::of(ErrorCode::io));
}

TEST(LoadPdfLimited, EncryptedFilesAreRefusedForWritingAndReadWithTheirPassword) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/plain.pdf", test::simple_pdf({test::PageSpec{}}));
  // An empty user password: the model could open it, the writers must not.
  ASSERT_EQ(std::system(("qpdf --encrypt '' owner 256 -- " + dir + "/plain.pdf " + dir + "/open.pdf").c_str()), 0);
  ASSERT_EQ(std::system(("qpdf --encrypt user owner 256 -- " + dir + "/plain.pdf " + dir + "/locked.pdf").c_str()), 0);
  for (const char* name : {"/open.pdf", "/locked.pdf"}) {
    EXPECT_EQ(load_pdf_limited(dir + name).error().code, ErrorCode::unsupported) << name;
  }
  // The read-only listings read them with the document's password.
  EXPECT_TRUE(load_pdf_for_reading(dir + "/open.pdf").has_value());
  EXPECT_EQ(load_pdf_for_reading(dir + "/locked.pdf").error().code, ErrorCode::unsupported);
  EXPECT_TRUE(load_pdf_for_reading(dir + "/locked.pdf", "user").has_value());
  EXPECT_EQ(load_pdf_for_reading(dir + "/locked.pdf", "wrong").error().code, ErrorCode::unsupported);

  // The password reaches the model through read_pdf_objects.
  const int fd = ::open((dir + "/locked.pdf").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The second argument is 0 here, where the memory test passes the file's size in bytes, and the
  // load still has to succeed.
  auto doc = read_pdf_objects(fd, 0, LoadSettings{std::string("user")});
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  EXPECT_TRUE(is_encrypted(*doc));
  const int again = ::open((dir + "/locked.pdf").c_str(), O_RDONLY);
  EXPECT_EQ(read_pdf_objects(again, 0, LoadSettings{}).error().kind, ModelError::Kind::password);
}

TEST(LoadPdfLimited, RenumbersAboveEightMillion) {
  const std::string dir = make_temp_dir();
  const auto with_page_at = [&](std::uint32_t num) {
    const std::string path = dir + "/n" + std::to_string(num) + ".pdf";
    write_file(path, numbered_pdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                   {2, "<< /Type /Pages /Kids [" + std::to_string(num) + " 0 R] /Count 1 >>"},
                                   {num, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}}));
    return path;
  };
  auto high = load_pdf_limited(with_page_at(9'000'000));
  ASSERT_TRUE(high.has_value());
  EXPECT_EQ(largest_object_number(*high), 3u);
  // Renumbering must rewrite references as well as objects. Reaching the kid through the page tree
  // checks both: the reference now says 3, and an array under /MediaBox shows that it leads to the
  // real page and not to null.
  QPDFObjectHandle kid = high->qpdf().getObject(2, 0).getKey("/Kids").getArrayItem(0);
  EXPECT_EQ(kid.getObjGen().getObj(), 3);
  EXPECT_TRUE(kid.getKey("/MediaBox").isArray());

  // The threshold itself is allowed: a page at exactly 8,000,000 keeps its number.
  auto edge = load_pdf_limited(with_page_at(8'000'000));
  ASSERT_TRUE(edge.has_value());
  EXPECT_EQ(largest_object_number(*edge), 8'000'000u);
}

TEST(PdfText, DecodesNamesAndStrings) {
  struct Case {
    std::string object;
    std::string text;
  };
  // The leading bytes choose the decoding: FE FF is big-endian UTF-16, FF FE little-endian, EF BB
  // BF UTF-8, and other strings are PDFDocEncoding, so a lone FE is a letter. In <FEFFD8000041>
  // the unpaired D800 becomes one U+FFFD and the 0041 after it still gives A. Names are read as
  // UTF-8 once their # escapes are undone. Some literals are split before the A because a hex
  // escape would take it as one more digit.
  const Case cases[] = {
      {"<FEFF0041>", "A"},
      {"<FEFF>", ""},
      {"<FEFF004142>", "A"},  // the odd byte is dropped
      {"<FEFFD8000041>",
       "\xEF\xBF\xBD"
       "A"},                                   // unpaired high surrogate
      {"<FEFFDC00>", "\xEF\xBF\xBD"},          // lone low surrogate
      {"<FEFFD83DDE00>", "\xF0\x9F\x98\x80"},  // a pair
      {"<41E9>", "A\xC3\xA9"},                 // PDFDocEncoding, as Latin-1 here
      {"<FE>", "\xC3\xBE"},
      // PDFDocEncoding where it is not Latin-1: ’ € — ˘ ﬁ; 0x9F is undefined
      {"<90A084189F93>", "’€—˘\xC2\x9Fﬁ"},
      {"<FFFE41000001>", "A\xC4\x80"},         // UTF-16LE
      {"<FFFE3DD800DE>", "\xF0\x9F\x98\x80"},  // UTF-16LE, a pair
      {"<EFBBBF436166C3A9>", "Café"},          // UTF-8
      {"<EFBBBFFF41>",
       "\xEF\xBF\xBD"
       "A"},  // UTF-8, a bad byte
      {"/Caf#C3#A9", "Caf\xC3\xA9"},
      {"/A#FF", "A\xEF\xBF\xBD"},
      {"12", ""},
      {"[ (a) ]", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pdf_text_to_string(parse(c.object)), c.text) << c.object;

  auto doc_path = make_temp_dir() + "/ref.pdf";
  write_file(doc_path, test::build_pdf({"<< /Type /Catalog /Pages 2 0 R /S 3 0 R >>",
                                        "<< /Type /Pages /Kids [] /Count 0 >>", "(text)"}));
  auto doc = load_pdf_for_reading(doc_path);
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(pdf_text_to_string(doc->qpdf().getRoot().getKey("/S")), "");  // a reference is not followed
}

TEST(PdfText, Utf16BeStrings) {
  // The length is passed because the expected bytes contain a zero, at which a plain C string
  // would end.
  EXPECT_EQ(utf16be_text_string("\xC3\xA9").getStringValue(), std::string("\xFE\xFF\x00\xE9", 4));
  // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200,
  // give DE00.
  EXPECT_EQ(utf16be_text_string("\xF0\x9F\x98\x80").getStringValue(), std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6));
  EXPECT_EQ(utf16be_text_string("").getStringValue(), "\xFE\xFF");
  // What is written reads back the same.
  EXPECT_EQ(pdf_text_to_string(utf16be_text_string("Été 😀")), "Été 😀");
}

TEST(PdfText, PdfDocEncodingOfPasswords) {
  struct Case {
    std::string utf8;
    std::optional<std::string> bytes;
  };
  // No value means that the text cannot be written in PDFDocEncoding. The œ of the third case
  // becomes the single byte 9C, while the ä of the second keeps its Latin-1 value E4.
  const Case cases[] = {
      {"plain", "plain"},          {"päss", "p\xE4ss"},  // Latin-1 where both agree
      {"cœur", "c\x9Cur"},                               // where they depart
      {"l’été", "l\x90\xE9t\xE9"}, {"5 €", "5 \xA0"},
      {"˘ﬁ", "\x18\x93"},          {"\xC2\xA0", std::nullopt},  // no-break space: 0xA0 is the euro
      {"日本", std::nullopt},      {"\xC3", std::nullopt},      // not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pdf_doc_bytes(c.utf8), c.bytes) << c.utf8;
    if (c.bytes) {
      EXPECT_EQ(pdf_string_bytes_to_text(*c.bytes), c.utf8);  // reads back
    }
  }
}

TEST(PdfAccessors, TakeOnlyTheirKindAndNeverFollow) {
  const auto path = make_temp_dir() + "/acc.pdf";
  write_file(path, test::build_pdf({"<< /Type /Catalog /Pages 2 0 R /Arr 3 0 R /Num 4 0 R >>",
                                    "<< /Type /Pages /Kids [] /Count 0 >>", "[1 2]", "7"}));
  auto doc = load_pdf_for_reading(path);
  ASSERT_TRUE(doc.has_value());
  QPDFObjectHandle root = doc->qpdf().getRoot();

  QPDFObjectHandle mixed = QPDFObjectHandle::parse(&doc->qpdf(), "[1 2.5 /A 3 0 R]");
  // An element that is not a direct number becomes 0 instead of being dropped, so the others keep
  // their positions; here the name and the reference fill the last two places.
  EXPECT_EQ(numbers_to_f32(array_of(mixed).value()), (std::vector<float>{1.0f, 2.5f, 0, 0}));
  EXPECT_EQ(numbers_to_f32({root.getKey("/Num")}), (std::vector<float>{0}));
  // 16777217 is 2^24 + 1, the first whole number a float cannot hold; it rounds to the even
  // neighbour, 16777216.
  EXPECT_EQ(numbers_to_f32({parse("16777217")}), (std::vector<float>{16777216.0f}));

  EXPECT_EQ(int_of(parse("42")), 42);
  EXPECT_EQ(int_of(parse("-9000000000")), -9'000'000'000LL);
  EXPECT_FALSE(int_of(parse("2.0")).has_value());
  EXPECT_FALSE(int_of(root.getKey("/Num")).has_value());

  EXPECT_FALSE(array_of(root.getKey("/Arr")).has_value());
  EXPECT_EQ(array_of(parse("[1 2]"))->size(), 2u);
  EXPECT_FALSE(array_of(parse("<< >>")).has_value());

  EXPECT_EQ(name_of(parse("/Caf#C3#A9")), "Caf\xC3\xA9");
  // The byte FF is not valid UTF-8. name_of gives no value for it, where pdf_text_to_string puts
  // U+FFFD in its place and still returns text.
  EXPECT_FALSE(name_of(parse("/#FF")).has_value());
  EXPECT_FALSE(name_of(parse("(Name)")).has_value());

  // Where int_of and array_of refuse a reference, ref_of takes it and returns its object and
  // generation numbers.
  EXPECT_EQ(ref_of(root.getKey("/Arr")), (ipc::ObjectRef{3, 0}));
  EXPECT_FALSE(ref_of(parse("[1 2]")).has_value());
}

}  // namespace
}  // namespace kavro::pdf
