// What the number and length of redaction terms cost the text scrub. Every string of a
// document is searched for N words the document does not hold: with the
// scrub's matcher, and with a plain search for one term after another (how
// the terms were once looked for), on the same caseless texts; then the
// whole-model scrub itself with N terms, against qpdf reading every object;
// and a note that holds all N terms masked.
//   build/bench/scrub_terms_bench FILE.pdf [N...]     (default N: 5000 20000 100000)
// and then 9,000 tokens of 400 to 430 letters (near the limit of the terms'
// bytes).
// Best of three rounds each; the plain search only up to 20,000 terms.
#define POINTERHOLDER_TRANSITION 4
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <random>
#include <string>
#include <vector>

#include "base/unicode.h"
#include "pdf/objects.h"
#include "pdf/save/text_scrub.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class Work>
double best_of_three(Work work) {
  double best = 1e9;
  for (int round = 0; round < 3; ++round) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

// N distinct lower-case words of 2 + `shortest` to 2 + `longest` letters,
// sorted as a redaction's terms are; "qx" leads each so that none is an
// English word.
kavro::pdf::RedactionTerms synthetic_terms(std::size_t count, int shortest = 4, int longest = 9) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> letter('a', 'z'), length(shortest, longest);
  std::vector<std::string> terms;
  terms.reserve(count);
  while (terms.size() < count) {
    std::string word = "qx";
    for (int n = length(random); n > 0; --n) word += static_cast<char>(letter(random));
    terms.push_back(std::move(word));
  }
  std::sort(terms.begin(), terms.end());
  terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
  return terms;
}

// The text of every string held in the document's objects, made caseless
// as the scrub reads it.
void gather(QPDFObjectHandle value, std::vector<std::string>& out, int depth) {
  if (depth > 32) return;
  if (value.isString()) {
    out.push_back(kavro::base::caseless(kavro::pdf::pdf_string_bytes_to_text(value.getStringValue())));
  } else if (value.isArray()) {
    for (auto& item : value.getArrayAsVector()) {
      if (!item.isIndirect()) gather(item, out, depth + 1);
    }
  } else if (value.isDictionary()) {
    for (auto& [key, item] : value.getDictAsMap()) {
      if (!item.isIndirect()) gather(item, out, depth + 1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.pdf [N...]\n", argv[0]);
    return 2;
  }
  const std::string input = argv[1];
  std::vector<std::size_t> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(static_cast<std::size_t>(std::atol(argv[i])));
  if (counts.empty()) counts = {5000, 20000, 100000};

  std::vector<std::string> texts;
  {
    auto doc = kavro::pdf::load_pdf_limited(input);
    if (!doc) {
      std::fprintf(stderr, "cannot read %s\n", input.c_str());
      return 1;
    }
    for (auto& object : doc->qpdf().getAllObjects()) gather(object.isStream() ? object.getDict() : object, texts, 0);
  }
  std::size_t bytes = 0;
  for (const auto& text : texts) bytes += text.size();
  std::printf("%zu strings, %zu bytes\n", texts.size(), bytes);

  // Words, then long tokens near the limit of the terms' bytes.
  std::vector<kavro::pdf::RedactionTerms> sets;
  for (const std::size_t count : counts) sets.push_back(synthetic_terms(count));
  sets.push_back(synthetic_terms(9000, 400, 430));
  double read = 0;
  for (const auto& terms : sets) {
    const std::size_t count = terms.size();
    std::size_t found = 0;
    const double built = best_of_three([&] { kavro::pdf::TermMatcher matcher(terms); });
    const kavro::pdf::TermMatcher matcher(terms);
    const double matched = best_of_three([&] {
      for (const auto& text : texts) found += matcher.found_in(text).size();
    });
    // A note that holds every term: each is found and blacked out.
    std::string note;
    for (const auto& term : terms) note += term + " ";
    const double masked = best_of_three([&] { found += kavro::pdf::masked_text(note, matcher) ? 1u : 0u; });
    std::size_t term_bytes = 0;
    for (const auto& term : terms) term_bytes += term.size();
    std::printf(
        "%6zu terms (%zu bytes): matcher built in %.3f s, every string searched in %.3f s, a note of them all "
        "masked in %.3f s",
        count, term_bytes, built, matched, masked);
    if (count <= 20000) {
      const double plain = best_of_three([&] {
        for (const auto& text : texts) {
          for (const auto& term : terms) found += text.find(term) != std::string::npos ? 1u : 0u;
        }
      });
      std::printf(", by a plain search in %.3f s", plain);
    }
    // The scrub goes through a document read anew each round.
    double scrub = 1e9;
    for (int round = 0; round < 3; ++round) {
      auto start = std::chrono::steady_clock::now();
      auto doc = kavro::pdf::load_pdf_limited(input);
      if (!doc) return 1;
      (void)doc->qpdf().getAllObjects();
      read = round == 0 && read == 0 ? seconds_since(start) : std::min(read, seconds_since(start));
      start = std::chrono::steady_clock::now();
      if (!kavro::pdf::scrub_redacted_text(*doc, terms)) {
        std::fprintf(stderr, "scrub failed\n");
        return 1;
      }
      scrub = std::min(scrub, seconds_since(start));
    }
    std::printf("; whole scrub %.3f s%s\n", scrub, found == 0 ? "" : " (terms found)");
  }
  std::printf("qpdf reading every object: %.3f s\n", read);
  return 0;
}
