// Conversion to PDF through the real doc-engine: plain text in several
// scripts and images, checked with pdftotext, pdffonts, pdfimages, pdfinfo
// and qpdf; and the choice of converter with its errors.
#include "convert/to_pdf.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "crafted_office.h"
#include "engine_harness.h"
#include "jpeg_writer.h"
#include "pdf/compress/image_codec.h"
#include "png_chunks.h"
#include "raster.h"
#include "zip_files.h"

namespace kavro::test {
namespace {

// What an office application writes for a document saved with a password:
// a compound file (a 512-byte header, then its first directory sector)
// naming the encryption streams, not a ZIP package.
std::string encrypted_office_file(const std::string& path) {
  std::string bytes(1024, '\0');
  const unsigned char signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  for (std::size_t i = 0; i < sizeof signature; ++i) bytes[i] = static_cast<char>(signature[i]);
  bytes[0x1E] = 9;  // 512-byte sectors; the directory starts at sector 0
  std::size_t at = 512;
  for (const std::string_view name : {"Root Entry", "EncryptionInfo", "EncryptedPackage"}) {
    for (std::size_t i = 0; i < name.size(); ++i) bytes[at + 2 * i] = name[i];
    at += 128;
  }
  write_file(path, bytes);
  return path;
}

std::string to_pdf(EngineProcess& engine, const std::vector<std::string>& files, const std::string& dest) {
  std::string list;
  for (const std::string& file : files) list += (list.empty() ? "" : ",") + json_quote(file);
  return engine.request("{\"ToPdf\":{\"files\":[" + list + "],\"dest\":" + json_quote(dest) + ",\"lang\":\"fr\"}}");
}

int page_count(const std::string& pdf) {
  std::istringstream info(command_output("pdfinfo '" + pdf + "'"));
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
  }
  return -1;
}

bool qpdf_clean(const std::string& pdf) {
  return std::system(("qpdf --check '" + pdf + "' > /dev/null 2>&1").c_str()) == 0;
}

std::string png_bytes(std::uint32_t width, std::uint32_t height, bool one_clear_pixel) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(std::size_t{width} * height * 4, 200);
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  if (one_clear_pixel) pixels[3] = 0;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string out(size, '\0');
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

std::string jpeg_bytes(std::uint32_t width, std::uint32_t height) {
  pdf::Image image{width, height, 3, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 7 % 251);
  return pdf::encode_jpeg(image, 80).value_or("");
}

class ToPdf : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { engine_ = new EngineProcess(); }
  static void TearDownTestSuite() {
    delete engine_;
    engine_ = nullptr;
  }
  // Where the confined engine may write.
  static std::string out_path(const std::string& name) { return engine_->private_dir() + "/" + name; }
  // Neither `name` nor a hidden temporary file is there.
  static bool nothing_written(const std::string& name) {
    for (const std::string& entry : dir_entries(engine_->private_dir())) {
      if (entry == name || entry.starts_with(".")) return false;
    }
    return true;
  }
  static EngineProcess* engine_;
  std::string dir_ = make_temp_dir();
};
EngineProcess* ToPdf::engine_ = nullptr;

TEST_F(ToPdf, PlainTextInSeveralScripts) {
  const std::string long_word(300, 'w');
  const std::string text =
      "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
      "e\r\n"
      "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC "
      "\xCE\xBA\xCE\xB5\xCE\xAF\xCE\xBC\xCE\xB5\xCE\xBD\xCE\xBF\n"
      "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\n" +
      long_word + "\ncol1\tcol2\n";
  write_file(dir_ + "/scripts.txt", "\xEF\xBB\xBF" + text);
  const std::string out = out_path("scripts.pdf");
  ASSERT_EQ(to_pdf(*engine_, {dir_ + "/scripts.txt"}, out), "\"Done\"");
  EXPECT_TRUE(qpdf_clean(out));
  EXPECT_EQ(page_count(out), 1);
  const std::string extracted = command_output("pdftotext '" + out + "' -");
  const std::vector<std::string> in_order = {
      "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
      "e",
      "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC", long_word.substr(0, 40), "col1", "col2"};
  std::size_t at = 0;
  for (const std::string& piece : in_order) {
    const std::size_t found = extracted.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece << "\n" << extracted;
    at = found + piece.size();
  }
  EXPECT_TRUE(extracted.find("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D") != std::string::npos ||
              extracted.find("\xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9") != std::string::npos)
      << extracted;
  // Latin text stays in the standard Courier; Greek and Hebrew come from an
  // embedded subset.
  const std::string fonts = command_output("pdffonts '" + out + "'");
  EXPECT_NE(fonts.find("Courier"), std::string::npos) << fonts;
  std::istringstream lines(fonts);
  bool subset = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > 7 && line[6] == '+' && line.find("yes yes") != std::string::npos) subset = true;
  }
  EXPECT_TRUE(subset) << fonts;
}

// The PostScript names (letters and digits of the file stem) of the
// installed faces that have a character; the test packages bring Loma for
// Thai.
std::vector<std::string> installed_faces(const std::string& charset) {
  std::istringstream files(command_output("fc-list ':charset=" + charset + "' file 2>/dev/null"));
  std::vector<std::string> names;
  for (std::string line; std::getline(files, line);) {
    const std::size_t slash = line.rfind('/');
    const std::size_t dot = line.rfind('.');
    if (slash == std::string::npos || dot == std::string::npos || dot < slash) continue;
    std::string name;
    for (const char c : line.substr(slash + 1, dot - slash - 1)) {
      if (std::isalnum(static_cast<unsigned char>(c)) != 0) name += c;
    }
    names.push_back(name);
  }
  return names;
}

TEST_F(ToPdf, CharactersNoProvidedFontShowsKeepTheirText) {
  // Thai (no provided face has it), Chinese, and Linear B, which no face of
  // the test machine has: each is found in the text layer whatever draws it.
  const std::string thai = "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5";
  const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87";
  const std::string linear_b = "\xF0\x90\x80\x80\xF0\x90\x80\x81";
  write_file(dir_ + "/scripts.txt", "Thai " + thai + "\nChinese " + chinese + "\nLinear " + linear_b + "\n");
  const std::string out = out_path("nofont.pdf");
  ASSERT_EQ(to_pdf(*engine_, {dir_ + "/scripts.txt"}, out), "\"Done\"");
  EXPECT_TRUE(qpdf_clean(out));
  const std::string extracted = command_output("pdftotext '" + out + "' -");
  for (const std::string& piece : {thai, chinese, linear_b}) {
    EXPECT_NE(extracted.find(piece), std::string::npos) << piece << "\n" << extracted;
  }
  EXPECT_EQ(extracted.find('?'), std::string::npos) << extracted;
  // The engine's own text (search, copy) reads the same characters. (It
  // reads the code of a glyph without a text of its own, the second glyph of
  // a Thai mark, as a control character; those are left out here.)
  EngineProcess reader;
  ASSERT_EQ(reader.request("{\"Open\":{\"path\":" + json_quote(out) + ",\"password\":null}}").rfind("{\"Opened\"", 0),
            0u);
  const std::string page_text =
      std::regex_replace(reader.request("{\"Text\":{\"index\":0}}"), std::regex("\\\\u000[0-9A-Fa-f]"), "");
  for (const std::string& piece : {thai, chinese, linear_b}) {
    EXPECT_NE(page_text.find(piece), std::string::npos) << piece << "\n" << page_text;
  }
  const std::string fonts = command_output("pdffonts '" + out + "'");
  const std::vector<std::string> thai_faces = installed_faces("e2a");
  if (!thai_faces.empty()) {
    EXPECT_TRUE(std::any_of(thai_faces.begin(), thai_faces.end(), [&](const std::string& face) {
      return fonts.find("+" + face + " ") != std::string::npos;
    })) << fonts;
  }
  if (installed_faces("10000").empty()) {
    EXPECT_NE(fonts.find("Type 3"), std::string::npos) << fonts;
  }
}

TEST_F(ToPdf, PageCountFollowsLengthAndLatin1Input) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\n";
  write_file(dir_ + "/long.txt", text);
  const std::string long_pdf = out_path("long.pdf");
  ASSERT_EQ(to_pdf(*engine_, {dir_ + "/long.txt"}, long_pdf), "\"Done\"");
  // 729.9 points of body at 11.33 points a line: 64 lines a page.
  EXPECT_EQ(page_count(long_pdf), 4);
  EXPECT_NE(command_output("pdftotext -f 4 -l 4 '" + long_pdf + "' -").find("line 199"), std::string::npos);

  write_file(dir_ + "/latin1.txt", "caf\xE9");
  write_file(dir_ + "/empty.txt", "");
  ASSERT_EQ(to_pdf(*engine_, {dir_ + "/latin1.txt"}, out_path("latin1.pdf")), "\"Done\"");
  EXPECT_NE(command_output("pdftotext '" + out_path("latin1.pdf") + "' -").find("caf\xC3\xA9"), std::string::npos);
  ASSERT_EQ(to_pdf(*engine_, {dir_ + "/empty.txt"}, out_path("empty.pdf")), "\"Done\"");
  EXPECT_EQ(page_count(out_path("empty.pdf")), 1);
  EXPECT_NE(command_output("pdfinfo '" + out_path("empty.pdf") + "'").find("595.3 x 841.9"), std::string::npos);
}

// The page limit stops the layout where it is passed: a file that asks for
// tens of thousands of pages costs what 5000 pages cost, and writes nothing.
TEST_F(ToPdf, TextLimitsOfSizeAndPages) {
  constexpr std::size_t kLimit = 5 * 1024 * 1024;
  std::string words;
  for (std::size_t i = 0; words.size() < kLimit; ++i) words += i % 12 == 11 ? "word\n" : "word ";
  words.resize(kLimit);
  std::string lines, crlf;
  for (int i = 0; i < 5000 * 64; ++i) lines += "a\n";
  for (std::size_t i = 0; i < kLimit / 2; ++i) crlf += "\r\n";
  const std::string too_large = "{\"Err\":\"too_large\"}";
  struct Case {
    const char* name;
    std::string text;
    int pages;  // 0: refused
  };
  const std::vector<Case> cases{
      {"exactly 5 MiB", words, 1366},
      {"one byte more", words + "x", 0},
      {"5000 pages of 64 lines", lines, 5000},
      {"one line more", lines + "a", 0},
      {"5 MiB of line feeds", std::string(kLimit, '\n'), 0},
      {"5 MiB of CR LF", crlf, 0},
  };
  for (const Case& c : cases) {
    write_file(dir_ + "/input.txt", c.text);
    const std::string out = out_path("text.pdf");
    EXPECT_EQ(to_pdf(*engine_, {dir_ + "/input.txt"}, out), c.pages > 0 ? "\"Done\"" : too_large) << c.name;
    if (c.pages > 0) {
      EXPECT_EQ(page_count(out), c.pages) << c.name;
      std::remove(out.c_str());
    }
    EXPECT_TRUE(nothing_written("text.pdf")) << c.name;
  }
}

// Office files whose one needed part is over the 50 MiB part limit, as
// declared or as found while inflating, are too large; a part whose stored
// data the file does not hold is damaged; a wrong CRC and encryption say so.
TEST_F(ToPdf, OfficePartsOverTheirLimitsAreTooLarge) {
  const std::string big(51u << 20, ' ');
  const std::string zeros(64u << 20, '\0');
  struct Case {
    const char* name;
    std::string file;
    std::string reply;
  };
  std::vector<Case> cases{
      {"a sheet of 51 MiB",
       make_zip(dir_, "big.xlsx", {{"xl/worksheets/sheet1.xml", "<worksheet>" + big + "</worksheet>"}}), "too_large"},
      {"a slide of 51 MiB", make_zip(dir_, "big.pptx", {{"ppt/slides/slide1.xml", "<p:sld>" + big + "</p:sld>"}}),
       "too_large"},
      {"a document of 64 MiB", make_zip(dir_, "bomb.docx", {{"word/document.xml", zeros}}), "too_large"},
      {"a document claiming 100 bytes that inflates to 64 MiB", dir_ + "/understated.docx", "too_large"},
      {"a stored document claiming 50 MiB",
       make_zip(dir_, "claims.docx", {{"word/document.xml", "<w:document><w:body/></w:document>"}}, true), "corrupted"},
      {"a document whose CRC is wrong", make_zip(dir_, "crc.docx", {{"word/document.xml", "<w:document/>"}}),
       "corrupted:crc"},
      {"a document whose entries are encrypted", make_zip(dir_, "zipcrypto.docx", {{"word/document.xml", "<w/>"}}),
       "unsupported:encrypted"},
      {"a document saved with a password", encrypted_office_file(dir_ + "/locked.docx"), "unsupported:encrypted"},
  };
  std::filesystem::copy_file(cases[2].file, cases[3].file);
  patch_central(cases[3].file, kZipSize, 100);
  patch_central(cases[4].file, kZipCompressedSize, 50u << 20);
  patch_central(cases[4].file, kZipSize, 50u << 20);
  patch_central(cases[5].file, kZipCrc, 0x12345678u);
  // The flags (encrypted) and the method (deflate) that follow them.
  patch_central(cases[6].file, kZipFlags, 0x0008'0001u);
  for (const Case& c : cases) {
    EXPECT_EQ(to_pdf(*engine_, {c.file}, out_path("office.pdf")), "{\"Err\":\"" + c.reply + "\"}") << c.name;
  }
  EXPECT_TRUE(nothing_written("office.pdf"));
}

// Small files crafted to cost far more than their size: each converts, on an
// engine that then still answers. A chart whose axis range overflows the
// doubles once spun for ever; a letter carrying a million marks cost time
// quadratic in their number (hours); parts of millions of small elements
// were held token by token.
TEST_F(ToPdf, CraftedOfficeFilesConvert) {
  write_file(dir_ + "/cluster.txt", one_long_cluster(1'000'000));
  const std::pair<const char*, std::string> cases[] = {
      {"a chart of 1e308 and -1e308", extreme_chart_workbook(dir_)},
      {"a letter and a million marks in a text file", dir_ + "/cluster.txt"},
      {"a letter and a million marks in a Word file", long_cluster_document(dir_, 1'000'000)},
      {"shared strings of 50 MiB of empty elements", empty_elements_workbook(dir_)},
      {"2 M shared strings", many_strings_workbook(dir_)},
      {"a slide of 100,000 shapes", many_shapes_deck(dir_, 100'000)},
  };
  for (const auto& [name, file] : cases) {
    EXPECT_EQ(to_pdf(*engine_, {file}, out_path("crafted.pdf")), "\"Done\"") << name;
  }
}

// Text written as CDATA sections, as some libraries write every run: read as
// written in all three formats ("&amp;" and "<b>" inside stay literal).
TEST_F(ToPdf, CdataTextIsKept) {
  const std::string cdata = "<![CDATA[Kept <b>&amp; shown]]>";
  const std::pair<const char*, std::string> cases[] = {
      {"a Word run", make_zip(dir_, "cdata.docx",
                              {{"word/document.xml", "<w:document><w:body><w:p><w:r><w:t>" + cdata +
                                                         "</w:t></w:r></w:p></w:body></w:document>"}})},
      {"a shared string", shared_strings_workbook(dir_, "cdata-shared.xlsx", "<si><t>" + cdata + "</t></si>", 1)},
      {"an inline string",
       crafted_workbook(dir_, "cdata-inline.xlsx",
                        {{"xl/worksheets/sheet1.xml", R"(<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr">)"
                                                      "<is><t>" +
                                                          cdata + "</t></is></c></row></sheetData></worksheet>"}})},
      {"a slide run",
       make_zip(dir_, "cdata.pptx",
                {{"ppt/slides/slide1.xml",
                  R"(<p:sld xmlns:p="p" xmlns:a="a"><p:cSld><p:spTree><p:sp><p:spPr><a:xfrm><a:off x="0" y="0"/>)"
                  R"(<a:ext cx="6000000" cy="1000000"/></a:xfrm></p:spPr><p:txBody><a:bodyPr/><a:p><a:r><a:t>)" +
                      cdata + "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>"}})},
  };
  for (const auto& [name, file] : cases) {
    const std::string out = out_path("cdata.pdf");
    ASSERT_EQ(to_pdf(*engine_, {file}, out), "\"Done\"") << name;
    EXPECT_NE(command_output("pdftotext '" + out + "' -").find("Kept <b>&amp; shown"), std::string::npos) << name;
  }
}

// An engine whose private directory lies on a disk of 64 KiB: the converted
// file does not fit, and the reply says the disk is full.
TEST(ToPdfOnAFullDisk, SaysSo) {
  if (!small_disks_possible()) GTEST_SKIP() << "no mount namespace for a small disk here";
  const std::string dir = make_temp_dir();
  std::string text;
  for (int i = 0; i < 20'000; ++i) text += "line " + std::to_string(i) + " of a text longer than the disk\n";
  write_file(dir + "/long.txt", text);
  EngineProcess engine(std::nullopt,
                       [](const std::string& private_dir) { return mount_small_disk(private_dir, 64 * 1024); });
  EXPECT_EQ(to_pdf(engine, {dir + "/long.txt"}, engine.private_dir() + "/long.pdf"), "{\"Err\":\"io:no_space\"}");
}

// A PNG of 60 bytes whose text chunk claims 2 GiB is refused at its end.
TEST_F(ToPdf, CraftedImageIsABadImage) {
  write_file(dir_ + "/claims.png",
             png_start(1, 1, 8, 2) + png_chunk("tEXt", "Comment", 0x7FFFFFFF) + png_finish(std::string("\0\1\2\3", 4)));
  EXPECT_EQ(to_pdf(*engine_, {dir_ + "/claims.png"}, out_path("image.pdf")), "{\"Err\":\"bad_image\"}");
  EXPECT_TRUE(nothing_written("image.pdf"));
}

TEST_F(ToPdf, ImagesOnePageEachJpegUnchanged) {
  const std::string jpeg = jpeg_bytes(1600, 1200);
  write_file(dir_ + "/photo.JPG", jpeg);
  write_file(dir_ + "/alpha.png", png_bytes(400, 300, true));
  write_file(dir_ + "/opaque.png", png_bytes(40, 30, false));
  const std::string out = out_path("images.pdf");
  ASSERT_EQ(to_pdf(*engine_, {dir_ + "/photo.JPG", dir_ + "/alpha.png", dir_ + "/opaque.png"}, out), "\"Done\"");
  EXPECT_TRUE(qpdf_clean(out));
  EXPECT_EQ(page_count(out), 3);
  const std::string info = command_output("pdfinfo -f 1 -l 2 '" + out + "'");
  EXPECT_NE(info.find("842 x 631.5"), std::string::npos) << info;
  EXPECT_NE(info.find("300 x 225"), std::string::npos) << info;
  const std::string list = command_output("pdfimages -list '" + out + "'");
  EXPECT_NE(list.find("jpeg"), std::string::npos) << list;
  // Header, photo, alpha, opaque: the PNG's transparency is laid over the page's white.
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2 + 3) << list;
  EXPECT_EQ(list.find("smask"), std::string::npos) << list;
  ASSERT_EQ(std::system(("pdfimages -f 1 -l 1 -j '" + out + "' '" + dir_ + "/x'").c_str()), 0);
  EXPECT_EQ(read_file(dir_ + "/x-000.jpg"), jpeg);
}

// A transparent PNG is its picture on white paper, and CMYK JPEGs (plain, or
// inverted as Adobe writes them) are embedded as they are, in their own
// colour space, and print their colours.
TEST_F(ToPdf, TransparentAndCmykImagesShowTheirColours) {
  png_image clear{};
  clear.version = PNG_IMAGE_VERSION;
  clear.width = 40;
  clear.height = 40;
  clear.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> rgba(40 * 40 * 4, 0);  // transparent black, as encoders often store it
  for (std::size_t y = 10; y < 30; ++y) {
    for (std::size_t x = 10; x < 30; ++x) {
      rgba[(y * 40 + x) * 4] = 255;
      rgba[(y * 40 + x) * 4 + 3] = 255;
    }
  }
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&clear, nullptr, &size, 0, rgba.data(), 0, nullptr);
  std::string png(size, '\0');
  png_image_write_to_memory(&clear, png.data(), &size, 0, rgba.data(), 0, nullptr);
  png.resize(size);
  write_file(dir_ + "/clear.png", png);
  const std::string plain = cmyk_halves_jpeg(80, 40, false, {255, 0, 0, 0});
  const std::string adobe = cmyk_halves_jpeg(80, 40, true, {255, 0, 0, 0});
  write_file(dir_ + "/plain.jpg", plain);
  write_file(dir_ + "/adobe.jpg", adobe);
  const std::string out = out_path("colours.pdf");
  ASSERT_EQ(to_pdf(*engine_, {dir_ + "/clear.png", dir_ + "/plain.jpg", dir_ + "/adobe.jpg"}, out), "\"Done\"");
  EXPECT_TRUE(qpdf_clean(out));

  // Three images, none with a mask; the JPEGs unchanged, in CMYK.
  const std::string list = command_output("pdfimages -list '" + out + "'");
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2 + 3) << list;
  EXPECT_EQ(list.find("smask"), std::string::npos) << list;
  EXPECT_TRUE(std::regex_search(list, std::regex(R"(\n\s+2\s+1\s+image\s+80\s+40\s+cmyk\s+4\s+8\s+jpeg)"))) << list;
  EXPECT_TRUE(std::regex_search(list, std::regex(R"(\n\s+3\s+2\s+image\s+80\s+40\s+cmyk\s+4\s+8\s+jpeg)"))) << list;
  ASSERT_EQ(std::system(("pdfimages -j '" + out + "' '" + dir_ + "/x'").c_str()), 0);
  EXPECT_EQ(read_file(dir_ + "/x-001.jpg"), plain);
  EXPECT_EQ(read_file(dir_ + "/x-002.jpg"), adobe);
  // Only the inverted one is read back inverted.
  const std::string objects = command_output("qpdf --object-streams=disable '" + out + "' -");
  const std::size_t decode = objects.find("/Decode [ 1 0 1 0 1 0 1 0 ]");
  EXPECT_NE(decode, std::string::npos);
  EXPECT_EQ(objects.find("/Decode", decode + 1), std::string::npos);

  struct Spot {
    int page, x, y;
    bool (Raster::*colour)(int, int) const;
  };
  // Pages at 72 dpi: the PNG's 40 pixels are 30 points, the JPEGs' 80 are 60.
  const Spot spots[] = {{1, 2, 2, &Raster::is_white},   {1, 15, 15, &Raster::is_reddish},
                        {1, 27, 27, &Raster::is_white}, {2, 10, 15, &Raster::is_white},
                        {2, 50, 15, &Raster::is_cyan},  {3, 10, 15, &Raster::is_white},
                        {3, 50, 15, &Raster::is_cyan}};
  for (const Spot& spot : spots) {
    const Raster page = render_page(out, spot.page);
    EXPECT_TRUE((page.*spot.colour)(spot.x, spot.y)) << "page " << spot.page << " at " << spot.x << "," << spot.y;
  }
}

TEST_F(ToPdf, ConverterChoiceAndErrors) {
  write_file(dir_ + "/README", "text");
  write_file(dir_ + "/fake.jpg", "not an image");
  // Image files are PNG or JPEG by content; a GIF (pictures inside documents
  // may be one) is not among them.
  write_file(dir_ + "/anim.png", std::string("GIF89a\x06\x00\x04\x00\xf0\x00\x00\x00\xa0\x00\xff\xff\xff\x2c\x00\x00"
                                             "\x00\x00\x06\x00\x04\x00\x00\x02\x04\x84\x8f\xa9\x57\x00\x3b",
                                             37));
  write_file(dir_ + "/a.txt", "a");
  const std::string out = out_path("out.pdf");
  EXPECT_EQ(to_pdf(*engine_, {dir_ + "/README"}, out), "{\"Err\":\"unsupported\"}");
  EXPECT_EQ(to_pdf(*engine_, {dir_ + "/fake.jpg"}, out), "{\"Err\":\"bad_image\"}");
  EXPECT_EQ(to_pdf(*engine_, {dir_ + "/anim.png"}, out), "{\"Err\":\"bad_image\"}");
  EXPECT_EQ(to_pdf(*engine_, {dir_ + "/missing.txt"}, out), "{\"Err\":\"io\"}");
  std::vector<std::string> many(101, dir_ + "/never-read.png");
  EXPECT_EQ(to_pdf(*engine_, many, out), "{\"Err\":\"too_large\"}");
  EXPECT_EQ(to_pdf(*engine_, {dir_ + "/a.txt"}, dir_ + "/a.txt"), "{\"Err\":\"same_file\"}");
  EXPECT_FALSE(std::ifstream(out).good());
  EXPECT_EQ(dir_entries(dir_), (std::set<std::string>{"README", "fake.jpg", "anim.png", "a.txt"}));

  const std::pair<const char*, convert::Converter> choices[] = {{"Scan.JPG", convert::Converter::images},
                                                                {"report.DOCX", convert::Converter::docx},
                                                                {"archive.tar.docx", convert::Converter::docx},
                                                                {"/x/.docx", convert::Converter::none},
                                                                {"README", convert::Converter::none},
                                                                {"a.b/c", convert::Converter::none},
                                                                {"t.txt", convert::Converter::text},
                                                                {"s.xlsx", convert::Converter::xlsx},
                                                                {"p.pptx", convert::Converter::pptx}};
  for (const auto& [path, converter] : choices) EXPECT_EQ(convert::choose_converter(path), converter) << path;
}

}  // namespace
}  // namespace kavro::test
