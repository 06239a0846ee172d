#include "convert/frompdf/package.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/io.h"
#include "base/unique_fd.h"
#include "base/utf8.h"

namespace kavro::convert::frompdf {
namespace {

using ipc::ErrorCode;

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct SourceCloser {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveCloser>;
using SourceHandle = std::unique_ptr<zip_source_t, SourceCloser>;

constexpr zip_uint16_t kDosDate1980 = 0x0021;
constexpr zip_uint32_t kRegularFile0644 = 0100644U << 16U;
constexpr zip_uint32_t kDeflateLevel = 6;

bool allowed(char32_t c) {
  if (c == U'\t') return true;
  if (c < 0x20) return false;
  if (c >= 0x7F && c <= 0x9F) return false;
  return c != 0xFFFE && c != 0xFFFF;
}

}  // namespace

std::optional<std::string> zip_package_bytes(const std::vector<PackagePart>& parts, bool stored) {
  zip_error_t error;
  zip_error_init(&error);
  SourceHandle buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  zip_error_fini(&error);
  if (!buffer) return std::nullopt;
  ArchiveHandle archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, nullptr));
  if (!archive) return std::nullopt;
  zip_source_keep(buffer.get());  // the archive's close would free it otherwise
  for (const PackagePart& part : parts) {
    zip_source_t* data = zip_source_buffer(archive.get(), part.data.data(), part.data.size(), 0);
    if (data == nullptr) return std::nullopt;
    const bool wide = std::any_of(part.name.begin(), part.name.end(), [](char c) { return (c & 0x80) != 0; });
    const zip_int64_t index =
        zip_file_add(archive.get(), part.name.c_str(), data, wide ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS);
    if (index < 0) {
      zip_source_free(data);
      return std::nullopt;
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive.get(), entry, stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
        zip_file_set_dostime(archive.get(), entry, 0, kDosDate1980, 0) != 0 ||
        zip_file_set_external_attributes(archive.get(), entry, 0, ZIP_OPSYS_UNIX, kRegularFile0644) != 0) {
      return std::nullopt;
    }
  }
  if (zip_close(archive.get()) != 0) return std::nullopt;
  static_cast<void>(archive.release());  // closed: nothing left to discard
  if (zip_source_open(buffer.get()) != 0) return std::nullopt;
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const zip_int64_t n = zip_source_read(buffer.get(), chunk, sizeof chunk);
    if (n < 0) {
      zip_source_close(buffer.get());
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  zip_source_close(buffer.get());
  return bytes;
}

std::string xml_escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = base::next_utf8(text, pos);
    if (!allowed(c)) continue;
    switch (c) {
      case U'&':
        out += "&amp;";
        break;
      case U'<':
        out += "&lt;";
        break;
      case U'>':
        out += "&gt;";
        break;
      case U'"':
        out += "&quot;";
        break;
      default:
        if (base::decode_utf8(text, start).valid) {
          out.append(text.substr(start, pos - start));
        } else {
          base::append_utf8(out, c);
        }
    }
  }
  return out;
}

std::string relationships_xml(const std::vector<Relationship>& relationships) {
  std::string out(kXmlDeclaration);
  out += R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (const Relationship& r : relationships) {
    out += "<Relationship Id=\"" + r.id + "\" Type=\"" + std::string(kNsRelationships) + "/" + r.type + "\" Target=\"" +
           r.target + "\"/>";
  }
  out += "</Relationships>";
  return out;
}

std::string content_types_xml(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::string out(kXmlDeclaration);
  out += R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)";
  out += R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)";
  out += R"(<Default Extension="xml" ContentType="application/xml"/>)";
  out += R"(<Default Extension="jpg" ContentType="image/jpeg"/>)";
  out += R"(<Default Extension="png" ContentType="image/png"/>)";
  for (const auto& [name, type] : overrides) {
    append_all(out, {"<Override PartName=\"/", name, "\" ContentType=\"", type, "\"/>"});
  }
  out += "</Types>";
  return out;
}

std::string root_relationships_xml(std::string_view main_part) {
  return relationships_xml({{"rId1", "officeDocument", std::string(main_part)}});
}

pdf::Status write_zip_package(const std::string& dest, std::vector<PackagePart> parts) {
  base::UniqueFd fd(::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd) return pdf::fail(pdf::EngineError::io_failure(errno));
  const std::optional<std::string> bytes = zip_package_bytes(parts);
  parts.clear();
  if (!bytes) return pdf::fail(ErrorCode::io);
  if (auto written = base::write_all(fd.get(), *bytes); !written) {
    return pdf::fail(pdf::EngineError::io_failure(written.error()));
  }
  if (::close(fd.release()) != 0) return pdf::fail(pdf::EngineError::io_failure(errno));
  return {};
}

}  // namespace kavro::convert::frompdf
