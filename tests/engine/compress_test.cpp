// Image compression through the real engine: which images are re-encoded and
// at what size at each level (pdfimages -list), the sizes replied, a page
// that still renders the same (pdftoppm), the compact form, the file-size
// limit and the empty streams that must stay.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "engine_harness.h"
#include "pdf/compress/image_codec.h"
#include "pdf_builder.h"
#include "tool_output.h"

namespace kavro::test {
namespace {

std::string compress_request(int level, const std::string& dest) {
  return "{\"Compress\":{\"level\":" + std::to_string(level) + ",\"dest\":" + json_quote(dest) + "}}";
}

// A photograph-like picture: smooth shading with fine grain, which JPEG
// stores far smaller than Flate does.
pdf::Image picture(std::uint32_t width, std::uint32_t height, std::size_t channels, unsigned seed) {
  pdf::Image image{width, height, channels, {}};
  image.pixels.resize(static_cast<std::size_t>(width) * height * channels);
  std::mt19937 random(seed);
  std::size_t i = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (std::size_t c = 0; c < channels; ++c) {
        const int base = static_cast<int>(255.0 * (x + static_cast<double>(c + 1) * y) / (width + 3.0 * height));
        image.pixels[i++] = static_cast<std::uint8_t>(std::clamp(base + static_cast<int>(random() % 9u) - 4, 0, 255));
      }
    }
  }
  return image;
}

std::string deflate(const std::vector<std::uint8_t>& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, data.data(), static_cast<uLong>(data.size()), 6);
  out.resize(size);
  return out;
}

std::string stream(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// One page showing, in this order (objects 5 to 12): a JPEG 2000 x 1000, a
// Flate RGB 1800 x 1200 with a soft mask (object 13), a Flate gray
// 1200 x 1200, and four images that are never touched: CMYK, one with a
// Decode array, one with a predictor, one of 1 bit per sample.
std::string image_document() {
  const pdf::Image photo = picture(2000, 1000, 3, 1);
  const pdf::Image rgb = picture(1800, 1200, 3, 2);
  const pdf::Image gray = picture(1200, 1200, 1, 3);
  const pdf::Image cmyk = picture(600, 400, 4, 4);
  const pdf::Image mask = picture(1800, 1200, 1, 5);
  const std::string flate_rgb = deflate(rgb.pixels);
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 800 1000] /Contents 4 0 R /Resources << /XObject << /I0 5 0 R"
      " /I1 6 0 R /I2 7 0 R /I3 8 0 R /I4 9 0 R /I5 10 0 R /I6 11 0 R >> >> >>",
      stream("",
             "q 400 0 0 200 0 800 cm /I0 Do Q q 400 0 0 267 400 733 cm /I1 Do Q q 300 0 0 300 0 400 cm /I2 Do Q"
             " q 300 0 0 200 400 400 cm /I3 Do Q q 300 0 0 200 0 100 cm /I4 Do Q"
             " q 300 0 0 200 400 100 cm /I5 Do Q q 100 0 0 100 700 0 cm /I6 Do Q"),
      stream("/Type /XObject /Subtype /Image /Width 2000 /Height 1000 /ColorSpace /DeviceRGB /BitsPerComponent 8"
             " /Filter /DCTDecode",
             *pdf::encode_jpeg(photo, 97)),
      stream("/Type /XObject /Subtype /Image /Width 1800 /Height 1200 /ColorSpace /DeviceRGB /BitsPerComponent 8"
             " /Filter /FlateDecode /SMask 12 0 R",
             flate_rgb),
      stream("/Type /XObject /Subtype /Image /Width 1200 /Height 1200 /ColorSpace /DeviceGray /BitsPerComponent 8"
             " /Filter /FlateDecode",
             deflate(gray.pixels)),
      stream("/Type /XObject /Subtype /Image /Width 600 /Height 400 /ColorSpace /DeviceCMYK /BitsPerComponent 8"
             " /Filter /FlateDecode",
             deflate(cmyk.pixels)),
      stream("/Type /XObject /Subtype /Image /Width 1800 /Height 1200 /ColorSpace /DeviceRGB /BitsPerComponent 8"
             " /Decode [1 0 1 0 1 0] /Filter /FlateDecode",
             flate_rgb),
      stream("/Type /XObject /Subtype /Image /Width 1800 /Height 1200 /ColorSpace /DeviceRGB /BitsPerComponent 8"
             " /Filter /FlateDecode /DecodeParms << /Predictor 1 >>",
             flate_rgb),
      stream("/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 1"
             " /Filter /FlateDecode",
             deflate(std::vector<std::uint8_t>(8, 0x55))),
      stream("/Type /XObject /Subtype /Image /Width 1800 /Height 1200 /ColorSpace /DeviceGray /BitsPerComponent 8"
             " /Filter /FlateDecode",
             deflate(mask.pixels)),
  };
  return build_pdf(objects);
}

struct Listed {
  std::string type, color, enc;
  int width, height;
};

// The images of the first page in drawing order, as pdfimages lists them.
std::vector<Listed> images_of(const std::string& path) {
  std::istringstream lines(tool_output("pdfimages -list -f 1 -l 1 '" + path + "'"));
  std::string line;
  std::getline(lines, line);  // column titles
  std::getline(lines, line);  // rule
  std::vector<Listed> out;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    int page = 0, num = 0, comp = 0, bpc = 0;
    Listed item;
    if (fields >> page >> num >> item.type >> item.width >> item.height >> item.color >> comp >> bpc >> item.enc) {
      out.push_back(item);
    }
  }
  return out;
}

// The first page as 8-bit gray samples at a low resolution.
std::vector<std::uint8_t> gray_render(const std::string& pdf, const std::string& prefix) {
  EXPECT_EQ(std::system(("pdftoppm -q -r 12 -gray -f 1 -l 1 -singlefile '" + pdf + "' '" + prefix + "'").c_str()), 0);
  const std::string pgm = read_file(prefix + ".pgm");
  std::istringstream header(pgm);
  std::string magic;
  int width = 0, height = 0, max = 0;
  header >> magic >> width >> height >> max;
  const auto samples = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (magic != "P5" || pgm.size() < samples) return {};
  const std::string tail = pgm.substr(pgm.size() - samples);
  return {tail.begin(), tail.end()};
}

class EngineCompress : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(make_temp_dir());
    write_file(*dir_ + "/images.pdf", image_document());
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string source() { return *dir_ + "/images.pdf"; }

  static std::string* dir_;
  EngineProcess engine_;
};
std::string* EngineCompress::dir_ = nullptr;

TEST_F(EngineCompress, EachLevelReencodesTheImagesItShould) {
  const std::vector<Listed> original = images_of(source());
  ASSERT_EQ(original.size(), 8u);
  struct Case {
    int level;
    std::vector<Listed> expected;  // the images the level changes, in drawing order; the others as they were
    bool compact;
  };
  const Listed untouched{};
  const Case cases[] = {
      {1, {{"image", "rgb", "jpeg", 2000, 1000}, untouched, untouched, untouched}, false},
      {2,
       {{"image", "rgb", "jpeg", 1600, 800},
        // The bounds 1600 x 1066 keep the shorter side's ratio.
        {"image", "rgb", "jpeg", 1599, 1066},
        untouched,  // the soft mask of the one before
        {"image", "gray", "jpeg", 1200, 1200}},
       true},
      {3,
       {{"image", "rgb", "jpeg", 1000, 500},
        {"image", "rgb", "jpeg", 999, 666},
        untouched,
        {"image", "gray", "jpeg", 1000, 1000}},
       true},
      {0, {{"image", "rgb", "jpeg", 1000, 500}, untouched, untouched, untouched}, false},
  };
  const auto reference = gray_render(source(), *dir_ + "/before");
  ASSERT_FALSE(reference.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    ASSERT_EQ(engine_.request(open_request(source())).rfind("{\"Opened\":", 0), 0u);
    const std::string out = engine_.private_dir() + "/level" + std::to_string(c.level) + ".pdf";
    const std::string reply = engine_.request(compress_request(c.level, out));
    const std::string before = std::to_string(read_file(source()).size());
    const std::string bytes = read_file(out);
    EXPECT_EQ(reply, "{\"Sizes\":[" + before + "," + std::to_string(bytes.size()) + "]}");
    EXPECT_LT(bytes.size(), read_file(source()).size());
    EXPECT_TRUE(qpdf_check_clean(out));
    EXPECT_EQ(bytes.find("/ObjStm") != std::string::npos, c.compact);

    const std::vector<Listed> images = images_of(out);
    ASSERT_EQ(images.size(), original.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
      const Listed& want = i < c.expected.size() && !c.expected[i].type.empty() ? c.expected[i] : original[i];
      EXPECT_EQ(images[i].type, want.type) << "image " << i;
      EXPECT_EQ(images[i].color, want.color) << "image " << i;
      EXPECT_EQ(images[i].enc, want.enc) << "image " << i;
      EXPECT_EQ(images[i].width, want.width) << "image " << i;
      EXPECT_EQ(images[i].height, want.height) << "image " << i;
    }

    // The page still shows the same picture.
    const auto rendered = gray_render(out, engine_.private_dir() + "/after" + std::to_string(c.level));
    ASSERT_EQ(rendered.size(), reference.size());
    double difference = 0;
    for (std::size_t i = 0; i < rendered.size(); ++i) difference += std::abs(rendered[i] - reference[i]);
    EXPECT_LT(difference / static_cast<double>(rendered.size()), 3.0);
  }
}

TEST_F(EngineCompress, RefusedSourcesWriteNothing) {
  const std::string dir = make_temp_dir();
  const std::string plain = dir + "/plain.pdf";
  write_file(plain, simple_pdf({PageSpec{}}));
  ASSERT_EQ(std::system(("qpdf --encrypt '' owner 256 -- " + plain + " " + dir + "/locked.pdf").c_str()), 0);
  // Opened while small, then grown past 500 MiB (sparsely): the readers'
  // limit holds here too, before anything is read.
  write_file(dir + "/grows.pdf", simple_pdf({PageSpec{}}));
  auto grow = [&] {
    const int fd = ::open((dir + "/grows.pdf").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 524'288'001), 0);
    ::close(fd);
  };
  struct Case {
    std::string source;
    bool grows;
    std::string reply;
  };
  const Case cases[] = {
      {dir + "/grows.pdf", true, "{\"Err\":\"too_large\"}"},
      {dir + "/locked.pdf", false, "{\"Err\":\"unsupported:protected\"}"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(engine_.request(open_request(c.source)).rfind("{\"Opened\":", 0), 0u) << c.source;
    if (c.grows) grow();
    const std::string listing = "ls -A '" + engine_.private_dir() + "'";
    const std::string before = tool_output(listing);
    EXPECT_EQ(engine_.request(compress_request(2, engine_.private_dir() + "/small.pdf")), c.reply) << c.source;
    EXPECT_EQ(tool_output(listing), before) << c.source;
    EXPECT_EQ(engine_.request("\"Info\"").rfind("{\"Info\":", 0), 0u);  // the engine is still there
  }
}

TEST_F(EngineCompress, EmptyStreamsThatAreDrawnStay) {
  const std::string path = make_temp_dir() + "/empty.pdf";
  write_file(path, build_pdf({
                       "<< /Type /Catalog /Pages 2 0 R /Spare 8 0 R >>",
                       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents [4 0 R 7 0 R]"
                       " /Resources << /XObject << /Fm0 5 0 R >> /Font << /F1 9 0 R >> >> /Annots [6 0 R] >>",
                       stream("", "BT /F1 20 Tf 20 100 Td (Kept) Tj ET /Fm0 Do"),
                       stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", ""),
                       "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /AP << /N 10 0 R >> >>",
                       stream("", ""),
                       stream("", ""),
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                       stream("/Type /XObject /Subtype /Form /BBox [0 0 40 40]", ""),
                   }));
  ASSERT_EQ(engine_.request(open_request(path)).rfind("{\"Opened\":", 0), 0u);
  const std::string out = engine_.private_dir() + "/empty-out.pdf";
  ASSERT_EQ(engine_.request(compress_request(1, out)).rfind("{\"Sizes\":", 0), 0u);
  // qpdf reports no missing object, and the drawn ones are still named
  // (mutool counts array items from 1).
  EXPECT_TRUE(qpdf_check_clean(out));
  auto show = [&](const std::string& what) { return tool_output("mutool show '" + out + "' " + what + " 2>&1"); };
  const std::string xobjects = show("trailer/Root/Pages/Kids/1/Resources/XObject");
  EXPECT_NE(xobjects.find("/Fm0"), std::string::npos) << xobjects;
  const std::string appearance = show("trailer/Root/Pages/Kids/1/Annots/1/AP");
  EXPECT_NE(appearance.find("/N"), std::string::npos) << appearance;
  // The empty streams nothing draws are gone, with the entries naming them.
  EXPECT_EQ(show("trailer/Root").find("/Spare"), std::string::npos);
  const std::string contents = show("trailer/Root/Pages/Kids/1/Contents");
  EXPECT_EQ(std::count(contents.begin(), contents.end(), 'R'), 1) << contents;
  EXPECT_NE(tool_output("pdftotext -q '" + out + "' -").find("Kept"), std::string::npos);
}

}  // namespace
}  // namespace kavro::test
