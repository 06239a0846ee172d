// ZIP packages for the package and conversion tests and benchmarks, written
// by libzip, and the directory fields a hostile file lies about. Header-only;
// needs libzip. Failures throw, which a test reports as its own failure.
#pragma once

#include <zip.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kavro::test {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// A ZIP written by the library; `store` keeps the data uncompressed.
inline std::string make_zip(const std::string& dir, const std::string& name, const ZipEntries& entries,
                            bool store = false) {
  const std::string path = dir + "/" + name;
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open " + path);
  for (const auto& [entry, data] : entries) {
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    const zip_int64_t index = zip_file_add(archive, entry.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("zip_file_add " + entry);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close " + path);
  return path;
}

// Central-directory fields, by their offset in an entry's record.
inline constexpr std::size_t kZipFlags = 8;  // with the method after it
inline constexpr std::size_t kZipCrc = 16;
inline constexpr std::size_t kZipCompressedSize = 20;
inline constexpr std::size_t kZipSize = 24;

// Rewrites the little-endian 32-bit field at `offset` of every central-directory entry.
inline void patch_central(const std::string& path, std::size_t offset, std::uint32_t value) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (std::size_t pos = 0; (pos = bytes.find("PK\x01\x02", pos)) != std::string::npos; pos += 4) {
    for (int i = 0; i < 4; ++i) bytes[pos + offset + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kavro::test
