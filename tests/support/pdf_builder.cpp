#include "pdf_builder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <regex>
#include <stdexcept>
#include <string_view>

namespace kavro::test {

std::string build_pdf(const std::vector<std::string>& objects, const std::string& trailer_extra) {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  return out + xref_and_trailer(offsets, out.size(), trailer_extra);
}

std::string xref_and_trailer(const std::vector<std::size_t>& offsets, std::size_t xref_at,
                             const std::string& trailer_extra) {
  std::string out = "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  return out + "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R " + trailer_extra +
         " >>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
}

std::string with_update(const std::string& pdf, const std::vector<std::pair<int, std::string>>& objects) {
  static const std::regex startxref(R"(startxref\s+(\d+)\s+%%EOF\s*$)");
  static const std::regex root(R"(/Root\s*(\d+\s+\d+\s+R))");
  static const std::regex size(R"(/Size\s*(\d+))");
  const std::string trailer = pdf.substr(std::min(pdf.rfind("trailer"), pdf.size()));
  std::smatch x, r, s;
  if (!std::regex_search(pdf, x, startxref) || !std::regex_search(trailer, r, root) ||
      !std::regex_search(trailer, s, size)) {
    throw std::invalid_argument("with_update: no trailer to follow");
  }
  std::string out = pdf;
  if (!out.ends_with("\n")) out += "\n";
  int objects_size = std::stoi(s[1]);
  std::string table;
  for (const auto& [number, body] : objects) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", out.size());
    table += std::to_string(number) + " 1\n" + line;
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    objects_size = std::max(objects_size, number + 1);
  }
  const std::size_t xref_at = out.size();
  return out + "xref\n" + table + "trailer\n<< /Size " + std::to_string(objects_size) + " /Root " + r[1].str() +
         " /Prev " + x[1].str() + " >>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
}

std::string shifted_xref_entries(const std::string& pdf, int shift) {
  static const std::regex entry(R"((\d{10}) (\d{5}) n)");
  std::string out;
  auto last = pdf.cbegin();
  for (std::sregex_iterator it(pdf.begin(), pdf.end(), entry), end; it != end; ++it) {
    out.append(last, (*it)[0].first);
    char line[24];
    std::snprintf(line, sizeof line, "%010lld %s n", std::stoll((*it)[1]) + shift, (*it)[2].str().c_str());
    out += line;
    last = (*it)[0].second;
  }
  return out.append(last, pdf.cend());
}

std::string signed_layout_pdf() {
  const std::string hole = "[0 0000000000 0000000000 0000000000]";
  const std::string content = text_at(72, 700, 14, "Signed letter");
  std::string pdf = build_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /SigFlags 3 >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R] "
      "/Resources << /Font << /F1 7 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /FT /Sig /T (Signature1) /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R /V 6 0 R >>",
      "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange " + hole + " /Contents <" +
          std::string(512, '0') + "> >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
  const std::size_t from = pdf.find("/Contents <") + 10, to = pdf.find('>', from) + 1;
  std::string range =
      "[0 " + std::to_string(from) + " " + std::to_string(to) + " " + std::to_string(pdf.size() - to) + "]";
  range.resize(hole.size(), ' ');
  pdf.replace(pdf.find(hole), hole.size(), range);
  return pdf;
}

std::string text_at(float x, float y, float size, const std::string& text, const std::string& font) {
  char head[96];
  std::snprintf(head, sizeof head, "BT /%s %g Tf %g %g Td (", font.c_str(), static_cast<double>(size),
                static_cast<double>(x), static_cast<double>(y));
  return std::string(head) + text + ") Tj ET\n";
}

std::string linked_form_pdf(int rotate) {
  auto content = [](const std::string& word) {
    const std::string text = text_at(50, 100, 24, word);
    return "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
  };
  return build_pdf({
      "<< /Type /Catalog /Pages 2 0 R /Names << /Dests 3 0 R >> /Dests << /old [5 0 R /Fit] >>"
      " /AcroForm << /Fields [8 0 R 9 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 11 0 R >> >>"
      " /NeedAppearances true >> >>",
      "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 /MediaBox [0 0 400 600] /Rotate " + std::to_string(rotate) +
          " /Resources << /Font << /F1 11 0 R >> >> >>",
      "<< /Names [(intro) [5 0 R /XYZ 0 600 0] (top) [4 0 R /Fit]] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 12 0 R /Annots [6 0 R 7 0 R 10 0 R 8 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 13 0 R /Annots [14 0 R] >>",
      "<< /Type /Annot /Subtype /Link /Rect [0 0 50 50] /A << /S /GoTo /D (intro) >> >>",
      "<< /Type /Annot /Subtype /Link /Rect [50 0 100 50] /Dest /old >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann) /Rect [100 100 300 130] /P 4 0 R >>",
      "<< /FT /Tx /T (secret) /V (SecretValue 4711) /Kids [14 0 R] >>",
      "<< /Type /Annot /Subtype /Link /Rect [100 0 150 50] /Dest (top) >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      content("one"),
      content("two"),
      "<< /Type /Annot /Subtype /Widget /Parent 9 0 R /Rect [100 100 300 130] /P 5 0 R >>",
  });
}

std::string simple_pdf(const std::vector<PageSpec>& pages, const std::string& info) {
  // 1 catalog, 2 pages, 3 Helvetica, 4 Helvetica-Bold, then per page: page, content.
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (std::size_t i = 0; i < pages.size(); ++i) kids += std::to_string(5 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto& p = pages[i];
    char box[96];
    std::snprintf(box, sizeof box, "[0 0 %g %g]", static_cast<double>(p.width), static_cast<double>(p.height));
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) + " /Rotate " +
                      std::to_string(p.rotate) + " /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents " +
                      std::to_string(6 + 2 * i) + " 0 R " + p.extra + " >>");
    objects.push_back("<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" + p.content + "\nendstream");
  }
  std::string trailer;
  if (!info.empty()) {
    objects.push_back(info);
    trailer = "/Info " + std::to_string(objects.size()) + " 0 R";
  }
  return build_pdf(objects, trailer);
}

std::string inherited_box_pdf(const std::string& node_boxes, const std::string& page_extra,
                              const std::string& content) {
  return build_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 " + node_boxes + " >>",
       "<< /Type /Page /Parent 2 0 R " + page_extra + " /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"});
}

namespace {

// zlib data made piece by piece, each piece ending in a full flush, so that
// a long run of spaces is made once per mebibyte and repeated: a stream
// that inflates to gigabytes costs milliseconds to make.
class CheapDeflate {
 public:
  CheapDeflate() { start(main_); }
  ~CheapDeflate() { deflateEnd(&main_); }
  CheapDeflate(const CheapDeflate&) = delete;
  CheapDeflate& operator=(const CheapDeflate&) = delete;

  void text(std::string_view text) {
    out_ += flushed(main_, text, Z_FULL_FLUSH);
    adler_ = adler32(adler_, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
  }

  void spaces(std::uint64_t count) {
    constexpr std::size_t kRun = 1u << 20;
    if (count >= kRun) {
      // From a fresh state, which is the state a full flush leaves.
      const std::string run(kRun, ' ');
      z_stream fresh{};
      start(fresh);
      const std::string packed = flushed(fresh, run, Z_FULL_FLUSH);
      deflateEnd(&fresh);
      const uLong run_adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(run.data()), kRun);
      for (; count >= kRun; count -= kRun) {
        out_ += packed;
        adler_ = adler32_combine(adler_, run_adler, static_cast<z_off_t>(kRun));
      }
    }
    if (count > 0) text(std::string(static_cast<std::size_t>(count), ' '));
  }

  // The zlib header, the deflate stream and its checksum.
  std::string finish() {
    std::string out = "\x78\xDA" + out_ + flushed(main_, {}, Z_FINISH);
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((adler_ >> shift) & 0xFF);
    return out;
  }

 private:
  static void start(z_stream& z) {
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  }

  static std::string flushed(z_stream& z, std::string_view in, int flush) {
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    char buffer[65536];
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      if (deflate(&z, flush) == Z_STREAM_ERROR) throw std::runtime_error("deflate");
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in > 0);
    return out;
  }

  z_stream main_{};
  std::string out_;
  uLong adler_ = adler32(0, nullptr, 0);
};

}  // namespace

std::string build_pdf_with_object_streams(const std::vector<std::string>& objects, const std::vector<int>& stream_of,
                                          std::size_t padding) {
  struct Row {
    int type = 0;
    std::uint64_t a = 0, b = 0;
  };
  const std::size_t n = objects.size();
  int streams = 0;
  for (const int s : stream_of) streams = std::max(streams, s + 1);
  const std::size_t xref_number = n + static_cast<std::size_t>(streams) + 1;
  std::vector<Row> rows(xref_number + 1);
  rows[0] = {0, 0, 65535};
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  for (std::size_t i = 0; i < n; ++i) {
    if (stream_of[i] >= 0) continue;
    rows[i + 1] = {1, out.size(), 0};
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  for (int s = 0; s < streams; ++s) {
    const std::size_t number = n + static_cast<std::size_t>(s) + 1;
    std::string header;
    std::uint64_t offset = 0;
    int count = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (stream_of[i] != s) continue;
      header += std::to_string(i + 1) + " " + std::to_string(offset) + " ";
      rows[i + 1] = {2, number, static_cast<std::uint64_t>(count++)};
      offset += objects[i].size() + padding + 1;
    }
    CheapDeflate deflated;
    deflated.text(header);
    for (std::size_t i = 0; i < n; ++i) {
      if (stream_of[i] != s) continue;
      deflated.text(objects[i]);
      deflated.spaces(padding + 1);
    }
    const std::string packed = deflated.finish();
    rows[number] = {1, out.size(), 0};
    out += std::to_string(number) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(count) + " /First " +
           std::to_string(header.size()) + " /Filter /FlateDecode /Length " + std::to_string(packed.size()) +
           " >>\nstream\n" + packed + "\nendstream\nendobj\n";
  }
  // Entries of 1 + 8 + 8 bytes, wide enough for any number a test puts
  // there, uncompressed so that a test can change them in place.
  rows[xref_number] = {1, out.size(), 0};
  std::string table;
  for (const Row& r : rows) {
    table += static_cast<char>(r.type);
    for (int shift = 56; shift >= 0; shift -= 8) table += static_cast<char>((r.a >> shift) & 0xFF);
    for (int shift = 56; shift >= 0; shift -= 8) table += static_cast<char>((r.b >> shift) & 0xFF);
  }
  const std::size_t xref_at = out.size();
  out += std::to_string(xref_number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xref_number + 1) +
         " /W [1 8 8] /Root 1 0 R /Length " + std::to_string(table.size()) + " >>\nstream\n" + table +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
  return out;
}

std::string count_mismatch_pdf(int declared, int actual) {
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  for (int i = 0; i < actual; ++i) kids += std::to_string(3 + i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Count " + std::to_string(declared) + " /Kids [" + kids + "] >>");
  objects.insert(objects.end(), static_cast<std::size_t>(actual),
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  return build_pdf(objects);
}

std::string nested_pages_pdf(int levels, bool lying, int below) {
  // Objects: 1 the catalog, 2 .. levels + 1 the nodes (2 the root), the font,
  // the pages, the four contents, and the node outside the tree.
  const int font = levels + 2, first_page = font + 1, first_content = first_page + 1 + below;
  const int outside = first_content + 4;
  auto ref = [](int number) { return std::to_string(number) + " 0 R"; };
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  for (int level = 1; level <= levels; ++level) {
    const int self = level + 1;
    std::string kids, node = "<< /Type /Pages /Count " + std::to_string(level == 1 ? below + 1 : below);
    if (level == 1) {
      kids = ref(first_page) + " ";
      node += " /MediaBox [0 0 300 400] /Rotate 90 /Resources << /Font << /F1 " + ref(font) + " >> >>";
    } else {
      node += " /Parent " + ref(self - 1);
    }
    if (level < levels) {
      kids += ref(self + 1);
    } else {
      for (int page = 1; page <= below; ++page) kids += (page > 1 ? " " : "") + ref(first_page + page);
    }
    objects.push_back(node + " /Kids [" + kids + "] >>");
  }
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int page = 0; page <= below; ++page) {
    const int parent = page == 0 ? 2 : lying && page == 2 ? outside : levels + 1;
    objects.push_back("<< /Type /Page /Parent " + ref(parent) + " /Contents " + ref(first_content + std::min(page, 3)) +
                      " >>");
  }
  for (const char* word : {"alpha", "bravo", "charlie", "delta"}) {
    const std::string content = text_at(20, 100, 20, word);
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  if (lying) {
    objects.push_back("<< /Type /Pages /Kids [" + ref(first_page + 2) + "] /Count 1 /MediaBox [0 0 500 500] >>");
  }
  return build_pdf(objects);
}

std::string interleaved_object_streams_pdf(int pages, int streams, std::size_t stream_bytes) {
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
  std::vector<int> stream_of{-1, -1};
  for (int i = 0; i < pages; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(300 + i) + " 792] >>");
    stream_of.push_back(i % streams);
  }
  const auto per_stream = static_cast<std::size_t>((pages + streams - 1) / streams);
  return build_pdf_with_object_streams(objects, stream_of, stream_bytes / per_stream);
}

std::string mapped_font_pdf(const std::string& content, const std::string& to_unicode) {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Kavro-Test-UCS def /CMapType 2 def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n" +
      to_unicode + "\nendcmap CMapName currentdict /CMap defineresource pop end end";
  return build_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F3 4 0 R >> >> "
      "/Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream",
  });
}

}  // namespace kavro::test
