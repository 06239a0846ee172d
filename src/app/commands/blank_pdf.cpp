/*
 * Looks up paper sizes and assembles a blank PDF in one string, front to back. Each object's
 * offset is noted just before it is appended, and the offsets become the cross-reference stream,
 * which therefore comes last. Objects must be written in number order without gaps, because an
 * entry's place in that table gives its object number.
 */
#include "app/commands/blank_pdf.h"

#include <array>
#include <charconv>
#include <vector>

#include "base/paper.h"

namespace kavro::app {
namespace {

struct Paper {
  std::string_view name;
  float width;
  float height;
};

constexpr std::array<Paper, 5> kPapers{{
    {"letter", 612.0f, 792.0f},
    {"legal", 612.0f, 1008.0f},
    {"a3", 841.89f, 1190.55f},
    {"a4", base::kA4Width2, base::kA4Height2},
    {"a5", 419.53f, 595.28f},
}};

// The shortest form that reads back as the same 32-bit float ("612",
// "595.28").
std::string real(float value) {
  // PDF numbers have no exponent form. to_chars takes the shorter form and prefers the plain one
  // on a tie, so 10000 stays "10000", but 100000 would become "1e+05"; the limit on the sides
  // keeps that out.
  std::array<char, 32> text{};
  const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;
  return std::string(text.data(), end);
}

// Highest byte first: 300 in 4 bytes gives 00 00 01 2C.
void big_endian(std::string& out, std::uint64_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

std::optional<std::pair<float, float>> paper_size(std::string_view format, bool landscape) {
  for (const auto& paper : kPapers) {
    if (paper.name != format) continue;
    return landscape ? std::pair{paper.height, paper.width} : std::pair{paper.width, paper.height};
  }
  return std::nullopt;
}

std::expected<std::string, ipc::EngineError> build_blank_pdf(std::uint16_t pages, float width, float height) {
  const auto side_ok = [](float side) { return side >= kMinBlankSide && side <= kMaxBlankSide; };  // NaN fails
  if (pages < 1 || pages > kMaxBlankPages || !side_ok(width) || !side_ok(height)) {
    return std::unexpected(ipc::EngineError::of(ipc::ErrorCode::bad_range));
  }
  const std::uint64_t n = pages;
  // For 2 pages: pages 3 and 4, catalog 5, cross-reference stream 6.
  const std::uint64_t catalog = n + 3;
  const std::uint64_t xref = n + 4;

  // The four bytes above 127 in the second line mark the file as binary for tools that guess.
  std::string out = "%PDF-1.7\n%\xBB\xAD\xC0\xDE\n";
  std::vector<std::uint64_t> offsets;  // of objects 1..xref
  offsets.reserve(xref);
  const auto object = [&](std::uint64_t number, const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  };

  std::string kids;
  for (std::uint64_t page = 3; page < n + 3; ++page) kids += (page == 3 ? "" : " ") + std::to_string(page) + " 0 R";
  object(1, "<</Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " /MediaBox [" + real(0.0f) + " " +
                real(0.0f) + " " + real(width) + " " + real(height) + "] /Resources <<>>>>");
  object(2, "<</Length 0>>\nstream\n\nendstream");
  for (std::uint64_t page = 3; page < n + 3; ++page) object(page, "<</Type /Page /Parent 1 0 R /Contents 2 0 R>>");
  object(catalog, "<</Type /Catalog /Pages 1 0 R>>");

  // The stream's own entry is known once its offset is: the next byte.
  offsets.push_back(out.size());
  std::string entries;
  for (const std::uint64_t offset : offsets) {
    // Type 1 is an object in use; with the 4-byte offset and 2-byte generation 0 an entry takes 7
    // bytes, as /W states.
    entries.push_back('\x01');
    big_endian(entries, offset, 4);
    big_endian(entries, 0, 2);
  }
  // /Size is the highest object number plus one. For 2 pages it is 7, with 6 entries and a /Length
  // of 42.
  out += std::to_string(xref) + " 0 obj\n<</Root " + std::to_string(catalog) + " 0 R /Type /XRef /Size " +
         std::to_string(n + 5) + " /W [1 4 2] /Index [1 " + std::to_string(xref) + "] /Length " +
         std::to_string(entries.size()) + ">>\nstream\n" + entries + "\nendstream\nendobj\n";
  out += "\nstartxref\n" + std::to_string(offsets.back()) + "\n%%EOF";
  return out;
}

}  // namespace kavro::app
