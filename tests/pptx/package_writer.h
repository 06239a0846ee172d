// Small office packages written by the tests, part by part.
#pragma once

#include <zip.h>

#include <map>
#include <stdexcept>
#include <string>

namespace kavro::test {

// Part name → content.
using PackageParts = std::map<std::string, std::string>;

inline void write_package(const std::string& path, const PackageParts& parts) {
  int error = 0;
  // Truncating drops what an archive already at this path held, so the package has exactly the
  // given parts.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) throw std::runtime_error("cannot create " + path);
  for (const auto& [name, content] : parts) {
    // libzip does not copy the buffer and reads it only in zip_close, so `parts` must stay
    // unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
      // The archive owns a source only once it is added.
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + name);
    }
  }
  if (zip_close(archive) != 0) {
    // A failed close leaves the archive open, so it still has to be discarded.
    zip_discard(archive);
    throw std::runtime_error("cannot write " + path);
  }
}

}  // namespace kavro::test
