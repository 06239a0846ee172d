// Scanned pages through the real engine: a page made here (text rendered at
// 300 dpi, skewed, noisy, wrapped as an image-only PDF) made searchable and
// read back with pdftotext; the model files' French errors; enhance,
// autocrop and split checked by page count, page size and pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "pdf/compress/image_codec.h"
#include "pdf_builder.h"
#include "tool_output.h"

namespace kavro::test {
namespace {

// Recognition takes seconds a page, minutes on a busy 2-core machine.
constexpr int kRecognitionWaitMs = 600'000;

std::string scan_request(const std::string& op, const std::string& indices, const std::string& out) {
  return "{\"Scan\":{\"op\":" + json_quote(op) + ",\"indices\":" + indices + ",\"out\":" + json_quote(out) + "}}";
}

// The lines of the scanned page, top to bottom, at 16 pt from x = 40.
const std::vector<std::string> kLines = {"The quick brown fox jumps over the lazy dog",
                                         "Invoice number 4721 due 15 March", "Scanned pages become searchable"};
constexpr float kPageWidth = 420, kPageHeight = 240, kFirstBaseline = 190, kLineStep = 40;

// A grey PDF page of `lines` (Windows-1252) rendered by pdftoppm at `dpi`,
// turned by `degrees`, with deterministic noise.
pdf::Image scanned_pixels(const std::string& dir, float degrees, int dpi, const std::vector<std::string>& lines) {
  std::string content;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    content += text_at(40, kFirstBaseline - kLineStep * static_cast<float>(i), 16, lines[i]);
  }
  write_file(dir + "/text.pdf", simple_pdf({PageSpec{kPageWidth, kPageHeight, 0, content, ""}}));
  tool_output("pdftoppm -r " + std::to_string(dpi) + " -gray -singlefile '" + dir + "/text.pdf' '" + dir + "/text'");
  const std::string pgm = read_file(dir + "/text.pgm");
  // "P5\n<w> <h>\n255\n" then the samples.
  std::size_t at = 0;
  auto number = [&] {
    while (at < pgm.size() && !std::isdigit(static_cast<unsigned char>(pgm[at]))) ++at;
    std::size_t value = 0;
    while (at < pgm.size() && std::isdigit(static_cast<unsigned char>(pgm[at])))
      value = value * 10 + static_cast<std::size_t>(pgm[at++] - '0');
    return value;
  };
  at = 2;
  const std::size_t w = number(), h = number();
  const auto wd = static_cast<double>(w), hd = static_cast<double>(h);
  number();
  ++at;
  const auto* src = reinterpret_cast<const std::uint8_t*>(pgm.data() + at);
  pdf::Image out{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 1, std::vector<std::uint8_t>(w * h)};
  const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
  std::uint32_t seed = 12345;
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const double dx = static_cast<double>(x) - wd / 2, dy = static_cast<double>(y) - hd / 2;
      const double sx = c * dx + s * dy + wd / 2, sy = -s * dx + c * dy + hd / 2;
      double v = 235;  // greyish paper
      if (sx >= 0 && sy >= 0 && sx < wd - 1 && sy < hd - 1) {
        const auto x0 = static_cast<std::size_t>(sx), y0 = static_cast<std::size_t>(sy);
        const double fx = sx - static_cast<double>(x0), fy = sy - static_cast<double>(y0);
        const double p = (src[y0 * w + x0] * (1 - fx) + src[y0 * w + x0 + 1] * fx) * (1 - fy) +
                         (src[(y0 + 1) * w + x0] * (1 - fx) + src[(y0 + 1) * w + x0 + 1] * fx) * fy;
        v = p * 235.0 / 255.0;
      }
      seed = seed * 1664525U + 1013904223U;
      v += static_cast<double>(seed >> 24) / 255.0 * 40 - 20;
      out.pixels[y * w + x] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
    }
  }
  return out;
}

// Image-only pages, one JPEG each, `width` x `height` points.
std::string image_pdf(const std::vector<std::string>& jpegs, std::uint32_t px_w, std::uint32_t px_h, float width,
                      float height, bool grey) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (const std::string& jpeg : jpegs) {
    const std::size_t page = objects.size() + 1;
    kids += std::to_string(page) + " 0 R ";
    const std::string draw = "q " + std::to_string(width) + " 0 0 " + std::to_string(height) + " 0 0 cm /Im0 Do Q";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
                      std::to_string(height) + "] /Resources << /XObject << /Im0 " + std::to_string(page + 2) +
                      " 0 R >> >> /Contents " + std::to_string(page + 1) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "\nendstream");
    objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(px_w) + " /Height " +
                      std::to_string(px_h) + " /ColorSpace " + (grey ? "/DeviceGray" : "/DeviceRGB") +
                      " /BitsPerComponent 8 /Filter /DCTDecode /Length " + std::to_string(jpeg.size()) +
                      " >>\nstream\n" + jpeg + "\nendstream");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(jpegs.size()) + " >>";
  return build_pdf(objects);
}

std::size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

std::string without_spaces(std::string text) {
  text.erase(
      std::remove_if(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
      text.end());
  return text;
}

class EngineScan : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir(); }

  // The scanned page, skewed by a degree, as a one-page image-only PDF; its
  // pixels at `dpi`, its size in points `scale` times the page's, so that the
  // engine's 300 dpi rendering meets the image's pixels.
  std::string scanned_pdf(int dpi = 300, const std::vector<std::string>& lines = kLines) {
    const pdf::Image page = scanned_pixels(dir_, 1.0F, dpi, lines);
    const auto jpeg = pdf::encode_jpeg(page, 85);
    EXPECT_TRUE(jpeg.has_value());
    const std::string path = dir_ + "/scan.pdf";
    const float scale = static_cast<float>(dpi) / 300;
    write_file(path, image_pdf({*jpeg}, page.width, page.height, kPageWidth * scale, kPageHeight * scale, true));
    return path;
  }

  // The text of `searchable`, made of the scanned page at `scale`, read with
  // few errors and its first line where it was printed: baseline 50 pt
  // below the top, from x = 40, at that scale.
  static void expect_read_at_place(const std::string& searchable, float scale) {
    // Character error rate against the known text, white space left aside
    // (the recognition model's dictionary has no reliable word gaps).
    const std::string text = tool_output("pdftotext -q '" + searchable + "' -");
    std::string expected;
    for (const std::string& line : kLines) expected += line;
    const double cer = static_cast<double>(edit_distance(without_spaces(text), without_spaces(expected))) /
                       static_cast<double>(without_spaces(expected).size());
    RecordProperty("character_error_rate", std::to_string(cer));
    EXPECT_LE(cer, 0.05) << text;

    const auto pages = words_by_page(searchable);
    ASSERT_EQ(pages.size(), 1u);
    // Word gaps of small print may be read as none: the word that starts
    // with it.
    const auto invoice = std::find_if(pages[0].words.begin(), pages[0].words.end(),
                                      [](const Word& word) { return word.text.rfind("Invoice", 0) == 0; });
    ASSERT_NE(invoice, pages[0].words.end()) << text;
    EXPECT_NEAR(invoice->x0, 40 * scale, 6 * scale);
    EXPECT_NEAR(invoice->y1, (kPageHeight - (kFirstBaseline - kLineStep)) * scale, 8 * scale);
  }

  std::string dir_;
};

TEST_F(EngineScan, RecognisedTextIsFoundAtItsPlaceAndBySearch) {
  const std::string source = scanned_pdf();
  EngineProcess engine;
  const std::string out = engine.private_dir() + "/searchable.pdf";
  ASSERT_EQ(engine.request(open_request(source)).rfind("{\"Opened\":", 0), 0u);
  ASSERT_EQ(engine.request(scan_request("ocr", "[]", out), kRecognitionWaitMs), "\"Done\"");
  EXPECT_TRUE(qpdf_check_clean(out));
  expect_read_at_place(out, 1);

  // The engine searches the written layer.
  ASSERT_EQ(engine.request(open_request(out)).rfind("{\"Opened\":", 0), 0u);
  EXPECT_EQ(engine.request("{\"FindAll\":{\"query\":\"searchable\"}}"), "{\"Hits\":[[0,1]]}");

  // One recognised word redacted: the rest of its line stays in the layer.
  const auto words = words_by_page(out);
  const auto number = std::find_if(words[0].words.begin(), words[0].words.end(),
                                   [](const Word& word) { return word.text.find("4721") != std::string::npos; });
  ASSERT_NE(number, words[0].words.end()) << tool_output("pdftotext -q '" + out + "' -");
  const std::string redacted = engine.private_dir() + "/redacted.pdf";
  ASSERT_EQ(engine.request("{\"Save\":{\"out\":" + json_quote(redacted) + ",\"add\":[{\"k\":\"rd\",\"page\":0,\"x\":" +
                           std::to_string(number->x0) + ",\"y\":" + std::to_string(number->y0) +
                           ",\"w\":" + std::to_string(number->x1 - number->x0) +
                           ",\"h\":" + std::to_string(number->y1 - number->y0) +
                           ",\"mode\":\"black\"}],\"remove\":[],\"fields\":[],\"images\":[],\"texts\":[]}}"),
            "\"Done\"");
  const std::string left = tool_output("pdftotext -q '" + redacted + "' -");
  EXPECT_EQ(left.find("4721"), std::string::npos) << left;
  EXPECT_NE(left.find("Invoice"), std::string::npos) << left;
  EXPECT_NE(left.find("March"), std::string::npos) << left;
  EXPECT_NE(left.find("searchable"), std::string::npos) << left;

  // A page that has text now is not recognised again: Done, nothing written.
  ASSERT_EQ(engine.request(open_request(out)).rfind("{\"Opened\":", 0), 0u);
  const std::string again = engine.private_dir() + "/again.pdf";
  EXPECT_EQ(engine.request(scan_request("ocr", "[]", again)), "\"Done\"");
  EXPECT_FALSE(std::filesystem::exists(again));

  // The runtime ran inside the confined engine and left its crash channel clean.
  engine.close_input();
  EXPECT_EQ(engine.wait_exit(), 0);
  EXPECT_EQ(engine.stderr_text(), "");
}

// A small scan whose text is tall for its size, as a book page scanned at low
// resolution: found on a less enlarged image than a small scan gets, read as
// well and put at its place.
TEST_F(EngineScan, ASmallScanWithTallTextIsReadAtItsPlace) {
  const std::string source = scanned_pdf(75);
  EngineProcess engine;
  const std::string out = engine.private_dir() + "/searchable.pdf";
  ASSERT_EQ(engine.request(open_request(source)).rfind("{\"Opened\":", 0), 0u);
  ASSERT_EQ(engine.request(scan_request("ocr", "[]", out), kRecognitionWaitMs), "\"Done\"");
  expect_read_at_place(out, 0.25F);
}

// The model reads neither "è" nor "ß" (it reads "Geneve" and "StraBe"): the
// words come back with their accents, found by a search as printed, and in
// the page's French "hôtel" does though English writes "hotel".
TEST_F(EngineScan, RecognisedWordsGetTheirAccentsBack) {
  const std::string source = scanned_pdf(300, {"Gen\xe8ve, Z\xfcrich: la Stra\xdf"
                                               "e",
                                               "Le fran\xe7"
                                               "ais du ch\xe2teau et de son h\xf4tel"});
  EngineProcess engine;
  const std::string out = engine.private_dir() + "/searchable.pdf";
  ASSERT_EQ(engine.request(open_request(source)).rfind("{\"Opened\":", 0), 0u);
  ASSERT_EQ(engine.request(scan_request("ocr", "[]", out), kRecognitionWaitMs), "\"Done\"");
  const std::string text = tool_output("pdftotext -q '" + out + "' -");
  EXPECT_NE(text.find("Genève, Zürich: la Straße"), std::string::npos) << text;
  EXPECT_NE(text.find("Le français du château et de son hôtel"), std::string::npos) << text;
  ASSERT_EQ(engine.request(open_request(out)).rfind("{\"Opened\":", 0), 0u);
  EXPECT_EQ(engine.request("{\"FindAll\":{\"query\":\"Genève\"}}"), "{\"Hits\":[[0,1]]}");
}

// An engine whose "ocr" directory holds what a case puts there: the staged
// models, dictionary and table of accented words, some of them missing or
// replaced.
struct OcrFiles {
  bool dict = true, det = true, rec = true, accents = true;
  std::string dict_text;     // replaces the dictionary when not empty
  std::string rec_model;     // replaces the recognition model when not empty
  std::string accents_text;  // replaces the table of accented words when not empty
};

// ---- A recognition model written here, in the ONNX protobuf form: the mean
// of each column of each colour plane, as [1, W, 3]. Its three "classes" are
// scores, not probabilities (a probe of ones gives 1, 1, 1 at every step).
std::string varint(std::uint64_t v) {
  std::string out;
  do {
    out += static_cast<char>((v & 0x7f) | (v > 0x7f ? 0x80 : 0));
    v >>= 7;
  } while (v != 0);
  return out;
}
std::string field(int number, const std::string& bytes) {
  return varint(static_cast<std::uint64_t>(number) << 3 | 2) + varint(bytes.size()) + bytes;
}
std::string field(int number, std::uint64_t value) {
  return varint(static_cast<std::uint64_t>(number) << 3) + varint(value);
}
std::string tensor_value(const std::string& name, const std::vector<std::string>& dims) {
  std::string shape;
  for (const std::string& d : dims)
    shape += field(1, std::isdigit(static_cast<unsigned char>(d[0])) ? field(1, std::stoull(d)) : field(2, d));
  return field(1, name) + field(2, field(1, field(1, std::uint64_t{1}) + field(2, shape)));
}
std::string column_means_model() {
  const std::string mean = field(1, "x") + field(2, "m") + field(4, "ReduceMean") +
                           field(5, field(1, "axes") + field(20, std::uint64_t{7}) + field(8, std::uint64_t{2})) +
                           field(5, field(1, "keepdims") + field(20, std::uint64_t{2}) + field(3, std::uint64_t{0}));
  const std::string turn = field(1, "m") + field(2, "y") + field(4, "Transpose") +
                           field(5, field(1, "perm") + field(20, std::uint64_t{7}) + field(8, std::uint64_t{0}) +
                                        field(8, std::uint64_t{2}) + field(8, std::uint64_t{1}));
  const std::string graph = field(1, mean) + field(1, turn) + field(2, "g") +
                            field(11, tensor_value("x", {"1", "3", "h", "w"})) +
                            field(12, tensor_value("y", {"1", "w", "3"}));
  return field(1, std::uint64_t{8}) + field(8, field(2, std::uint64_t{13})) + field(7, graph);
}

// A staged tree of its own, the recognition runtime in its lib/ as in the
// real one, so that the engine finds it by path and not by its search path.
std::string ocr_reply_with(const OcrFiles& files, const std::string& source) {
  const std::string root = make_temp_dir(), base = root + "/share/pdf-kavro";
  const std::string ocr = stage_dir() + "/share/pdf-kavro/ocr";
  std::filesystem::create_directory_symlink(stage_dir() + "/lib", root + "/lib");
  std::filesystem::create_directories(base + "/ocr");
  std::filesystem::create_directory_symlink(pdfium_dir(), base + "/pdfium");
  if (files.det) std::filesystem::create_symlink(ocr + "/det.onnx", base + "/ocr/det.onnx");
  if (!files.rec_model.empty()) {
    write_file(base + "/ocr/rec.onnx", files.rec_model);
  } else if (files.rec) {
    std::filesystem::create_symlink(ocr + "/rec.onnx", base + "/ocr/rec.onnx");
  }
  if (files.dict)
    write_file(base + "/ocr/dict.txt", files.dict_text.empty() ? read_file(ocr + "/dict.txt") : files.dict_text);
  if (!files.accents_text.empty()) {
    write_file(base + "/ocr/accents.txt", files.accents_text);
  } else if (files.accents) {
    std::filesystem::create_symlink(ocr + "/accents.txt", base + "/ocr/accents.txt");
  }
  const std::string private_dir = make_temp_dir();
  EngineProcess engine(std::vector<std::string>{base + "/pdfium", private_dir});
  EXPECT_EQ(engine.request(open_request(source)).rfind("{\"Opened\":", 0), 0u);
  return engine.request(scan_request("ocr", "[]", private_dir + "/out.pdf"), kRecognitionWaitMs);
}

TEST_F(EngineScan, MissingOrMismatchedModelFilesGiveTheirFrenchErrors) {
  const std::string source = scanned_pdf();
  EXPECT_EQ(ocr_reply_with({.dict = false}, source),
            "{\"Err\":\"internal:OCR (dict.txt) : No such file or directory\"}");
  EXPECT_EQ(ocr_reply_with({.dict_text = "\xff\xfe\n"}, source),
            "{\"Err\":\"internal:OCR (dict.txt) : texte non UTF-8\"}");
  EXPECT_EQ(ocr_reply_with({.det = false}, source).rfind("{\"Err\":\"internal:OCR (det.onnx) : ", 0), 0u);
  EXPECT_EQ(ocr_reply_with({.rec = false}, source).rfind("{\"Err\":\"internal:OCR (rec.onnx) : ", 0), 0u);
  EXPECT_EQ(ocr_reply_with({.accents = false}, source),
            "{\"Err\":\"internal:OCR (accents.txt) : No such file or directory\"}");
  EXPECT_EQ(ocr_reply_with({.accents_text = "b\tb\u00e9\na\t\u00e0\n"}, source),
            "{\"Err\":\"internal:OCR (accents.txt) : table des mots accentu\u00e9s illisible\"}");
  // 95 lines against the model's 6,625 classes.
  std::string ascii;
  for (char c = ' '; c < 127; ++c) ascii += std::string(1, c) + "\r\n";
  EXPECT_EQ(ocr_reply_with({.dict_text = ascii}, source),
            "{\"Err\":\"internal:OCR (mod\u00e8les) : le dictionnaire (95 caract\u00e8res) ne correspond pas au "
            "mod\u00e8le de "
            "reconnaissance (6625 classes)\"}");
  // Scores instead of probabilities would let every line through: refused at load.
  EXPECT_EQ(
      ocr_reply_with({.dict_text = "a\n", .rec_model = column_means_model()}, source),
      "{\"Err\":\"internal:OCR (mod\u00e8les) : le mod\u00e8le de reconnaissance ne donne pas de probabilit\u00e9s "
      "(sortie sans softmax)\"}");
}

// Pages given as points and drawn as pixels: a dark block of `block` points
// at (x, y) from the top-left corner on greyish paper, as a JPEG image.
std::string page_with_block(float width, float height, float x, float y, float block_w, float block_h) {
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  pdf::Image image{w, h, 1, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, 225)};
  for (std::uint32_t row = static_cast<std::uint32_t>(y); row < static_cast<std::uint32_t>(y + block_h); ++row) {
    for (std::uint32_t col = static_cast<std::uint32_t>(x); col < static_cast<std::uint32_t>(x + block_w); ++col) {
      image.pixels[static_cast<std::size_t>(row) * w + col] = 20;
    }
  }
  return *pdf::encode_jpeg(image, 90);
}

std::vector<std::string> page_sizes(const std::string& path) {
  const std::string info = tool_output("pdfinfo -f 1 -l 99 '" + path + "' 2>/dev/null");
  std::vector<std::string> sizes;
  static const std::regex size_re(R"re(Page +[0-9]+ size: +([0-9.]+ x [0-9.]+) pts)re");
  for (auto it = std::sregex_iterator(info.begin(), info.end(), size_re); it != std::sregex_iterator(); ++it) {
    sizes.push_back((*it)[1]);
  }
  return sizes;
}

TEST_F(EngineScan, SplitAutocropAndEnhanceRewriteThePages) {
  // Three 300 x 200 pt pages, a 100 x 50 pt block at (50, 40) on each.
  const std::string jpeg = page_with_block(300, 200, 50, 40, 100, 50);
  const std::string source = dir_ + "/blocks.pdf";
  write_file(source, image_pdf({jpeg, jpeg, jpeg}, 300, 200, 300, 200, true));
  EngineProcess engine;
  const std::string out = engine.private_dir() + "/out.pdf";
  auto run = [&](const std::string& file, const std::string& op, const std::string& indices) {
    EXPECT_EQ(engine.request(open_request(file)).rfind("{\"Opened\":", 0), 0u);
    return engine.request(scan_request(op, indices, out));
  };

  ASSERT_EQ(run(source, "split", "[2,0,0]"), "\"Done\"");
  EXPECT_TRUE(qpdf_check_clean(out));
  EXPECT_EQ(page_sizes(out),
            (std::vector<std::string>{"150 x 200", "150 x 200", "300 x 200", "150 x 200", "150 x 200"}));

  // The block plus 8 points around it: 116 x 66 pt from (42, 32).
  ASSERT_EQ(run(source, "autocrop", "[1]"), "\"Done\"");
  EXPECT_EQ(page_sizes(out), (std::vector<std::string>{"300 x 200", "116 x 66", "300 x 200"}));
  EXPECT_EQ(tool_output("pdfinfo -box -f 2 -l 2 '" + out + "' | grep CropBox"),
            "Page    2 CropBox:      42.00   102.00   158.00   168.00\n");

  // Enhanced: the page is one image rendered at 200 dpi, its greyish paper white.
  ASSERT_EQ(run(source, "enhance", "[0]"), "\"Done\"");
  EXPECT_EQ(page_sizes(out).size(), 3u);
  tool_output("pdftoppm -r 72 -gray -f 1 -l 1 -singlefile '" + out + "' '" + dir_ + "/enhanced'");
  const std::string pgm = read_file(dir_ + "/enhanced.pgm");
  ASSERT_GT(pgm.size(), 300u * 200u);
  const auto* pixels = reinterpret_cast<const std::uint8_t*>(pgm.data() + pgm.size() - 300 * 200);
  EXPECT_GE(pixels[10 * 300 + 250], 245);  // paper
  const std::string images = tool_output("pdfimages -f 1 -l 1 -list '" + out + "' | tail -n +3");
  EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 1) << images;
  EXPECT_NE(images.find("image     833   555"), std::string::npos) << images;

  // A text page is not a scan.
  const std::string text = dir_ + "/text.pdf";
  write_file(text, simple_pdf({PageSpec{300, 200, 0, text_at(20, 100, 12, "Typed"), ""}}));
  EXPECT_EQ(run(text, "enhance", "[]"), "{\"Err\":\"not_scanned\"}");
  EXPECT_EQ(run(text, "rotate", "[]"), "{\"Err\":\"unsupported\"}");
  EXPECT_EQ(run(text, "split", "[1]"), "{\"Err\":\"bad_range\"}");
}

TEST_F(EngineScan, EnhanceKeepsTheRecognisedText) {
  // Two scanned pages with an invisible text layer, the second turned 90
  // (its lines run up its own space, across the page as shown); one line in
  // WinAnsi, one beyond it (a font whose glyph names give Ł, ó and ź).
  const std::string jpeg = page_with_block(300, 200, 50, 40, 100, 50);
  const std::string layer =
      "BT 3 Tr /F1 14 Tf 60 120 Td (Invoice 4721) Tj ET BT 3 Tr /F1 14 Tf 60 90 Td <80816482> Tj ET";
  const std::string turned =
      "BT 3 Tr /F1 14 Tf 0 1 -1 0 150 40 Tm (Invoice 4721) Tj ET "
      "BT 3 Tr /F1 14 Tf 0 1 -1 0 120 40 Tm <80816482> Tj ET";
  const std::string font =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
      "/Differences [128 /Lslash /oacute /zacute] >> >>";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  for (const auto& [content, rotate] : {std::pair{layer, 0}, std::pair{turned, 90}}) {
    const std::size_t page = objects.size() + 1;
    const std::string draw = "q 300 0 0 200 0 0 cm /Im0 Do Q " + content;
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Rotate " + std::to_string(rotate) +
                      " /Resources << /XObject << /Im0 " + std::to_string(page + 2) + " 0 R >> /Font << /F1 " +
                      std::to_string(page + 1) + " 0 R >> >> /Contents " + std::to_string(page + 3) + " 0 R >>");
    objects.push_back(font);
    objects.push_back(
        "<< /Type /XObject /Subtype /Image /Width 300 /Height 200 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Filter /DCTDecode /Length " +
        std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream");
    objects.push_back("<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "\nendstream");
  }
  objects[1] = "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>";
  const std::string source = dir_ + "/layered.pdf";
  write_file(source, build_pdf(objects));
  const auto before = words_by_page(source);
  ASSERT_EQ(before.size(), 2u);
  ASSERT_NE(before[0].find("Łódź"), nullptr);

  // Enhanced, then enhanced again: the words stay where they were, in both
  // scripts, and the pages stay pictures with nothing else visible.
  EngineProcess engine;
  std::string current = source;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const std::string out = engine.private_dir() + "/enhanced" + std::to_string(round) + ".pdf";
    ASSERT_EQ(engine.request(open_request(current)).rfind("{\"Opened\":", 0), 0u);
    ASSERT_EQ(engine.request(scan_request("enhance", "[]", out)), "\"Done\"");
    EXPECT_TRUE(qpdf_check_clean(out));
    const auto after = words_by_page(out);
    ASSERT_EQ(after.size(), 2u);
    for (std::size_t p = 0; p < 2; ++p) {
      SCOPED_TRACE(p);
      ASSERT_EQ(after[p].words.size(), before[p].words.size());
      for (const Word& word : before[p].words) {
        const Word* kept = after[p].find(word.text);
        ASSERT_NE(kept, nullptr) << word.text;
        EXPECT_NEAR(kept->x0, word.x0, 3) << word.text;
        EXPECT_NEAR(kept->x1, word.x1, 3) << word.text;
        EXPECT_NEAR(kept->cy(), word.cy(), 4) << word.text;
      }
    }
    ASSERT_EQ(engine.request(open_request(out)).rfind("{\"Opened\":", 0), 0u);
    EXPECT_EQ(engine.request("{\"FindAll\":{\"query\":\"Łódź\"}}"), "{\"Hits\":[[0,1],[1,1]]}");
    const std::string copied = dir_ + "/round" + std::to_string(round) + ".pdf";
    std::filesystem::copy_file(out, copied, std::filesystem::copy_options::overwrite_existing);
    current = copied;
  }
}

// More scanned pages than one write can replace are refused, and the output
// is not written (the dispatcher counts them before rendering any).
TEST_F(EngineScan, EnhanceOfTooManyPagesIsRefused) {
  const std::string jpeg = page_with_block(300, 200, 50, 40, 100, 50);
  const std::string source = dir_ + "/many.pdf";
  write_file(source, image_pdf(std::vector<std::string>(51, jpeg), 300, 200, 300, 200, true));
  EngineProcess engine;
  const std::string out = engine.private_dir() + "/out.pdf";
  ASSERT_EQ(engine.request(open_request(source)).rfind("{\"Opened\":", 0), 0u);
  EXPECT_EQ(engine.request(scan_request("enhance", "[]", out)), "{\"Err\":\"too_large\"}");
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace kavro::test
