// What the length of a multi-line form value costs its drawing. A form holds
// one multi-line field (500 x 600 points) whose stored value of N characters
// has no appearance, and a Greek value, so that viewers may not rebuild the
// appearances and the save draws the long one; a one-character value is then
// filled into a third field. Timed: the fill alone, the document loaded
// beforehand. Values: Latin words, Greek words (embedded faces), and one
// Latin or Greek word without a space (broken between characters, as a
// text without spaces is).
//   build/bench/form_fill_bench [N...]     (default N: 40000 80000 250000)
// Best of three rounds each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fonts/font_dirs.h"
#include "pdf/objects.h"
#include "pdf/save/fill.h"
#include "pdf_builder.h"

namespace {

using namespace kavro;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void append_utf16be_hex(std::string& out, char32_t c) {
  static const char* const digits = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(c >> shift) & 0xF];
}

// A PDF text string of `count` characters: words of 3 to 9 letters from
// `first`..`first + 23`, a space between them and a line feed every 40
// words; `spaced` false gives one word.
std::string long_value(std::size_t count, char32_t first, bool spaced) {
  std::string hex = "<FEFF";
  unsigned state = 2463534242u;
  std::size_t words = 0;
  for (std::size_t at = 0; at < count;) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const std::size_t length = 3 + state % 7;
    for (std::size_t i = 0; i < length && at < count; ++i, ++at) append_utf16be_hex(hex, first + (state >> i) % 24);
    if (spaced && at < count) {
      append_utf16be_hex(hex, ++words % 40 == 0 ? U'\n' : U' ');
      ++at;
    }
  }
  return hex + ">";
}

std::string form_pdf(const std::string& value) {
  return test::build_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] /NeedAppearances true >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 4096 /T (long) /V " + value + " /Rect [50 100 550 700] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (greek) /V <FEFF03930395> /Rect [50 720 250 740] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (filled) /Rect [300 720 550 740] >>",
  });
}

double fill_seconds(const std::string& path) {
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    auto doc = pdf::load_pdf_limited(path);
    if (!doc) {
      std::fprintf(stderr, "cannot load %s\n", path.c_str());
      std::exit(1);
    }
    const auto start = std::chrono::steady_clock::now();
    if (!pdf::fill_form_fields(*doc, {{{6, 0}, "x"}})) {
      std::fprintf(stderr, "fill failed\n");
      std::exit(1);
    }
    best = std::min(best, seconds_since(start));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  fonts::set_font_dirs({std::string(KAVRO_STAGE_DIR) + "/share/pdf-kavro/fonts"});
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(static_cast<std::size_t>(std::strtoull(argv[i], nullptr, 10)));
  if (sizes.empty()) sizes = {40'000, 80'000, 250'000};
  struct Kind {
    const char* name;
    char32_t first;
    bool spaced;
  };
  const Kind kinds[] = {{"latin words", U'a', true},
                        {"greek words", U'α', true},
                        {"one latin word", U'a', false},
                        {"one greek word", U'α', false}};
  const std::string path = "/tmp/kavro-form-fill-bench.pdf";
  std::printf("%-16s %10s %10s\n", "value", "chars", "seconds");
  for (const Kind& kind : kinds) {
    for (const std::size_t size : sizes) {
      const std::string bytes = form_pdf(long_value(size, kind.first, kind.spaced));
      FILE* file = std::fopen(path.c_str(), "wb");
      if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) return 1;
      std::fclose(file);
      std::printf("%-16s %10zu %10.3f\n", kind.name, size, fill_seconds(path));
      std::fflush(stdout);
    }
  }
  std::remove(path.c_str());
  return 0;
}
