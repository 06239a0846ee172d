#include "convert/ooxml/package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>

#include "base/io.h"
#include "base/utf8.h"
#include "convert/ascii.h"
#include "convert/budget.h"
#include "convert/ooxml/xml.h"

namespace kavro::convert {

struct PackageEntry {
  std::string name;  // as decoded (UTF-8, or CP437 read by the ZIP library)
  std::uint64_t local_offset = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::uint16_t method = 0;
  bool encrypted = false;
};

struct PackageDirectory {
  std::vector<PackageEntry> entries;
  std::unordered_map<std::string, std::size_t> by_name;
};

namespace {

using ipc::EngineError;
using ipc::ErrorCode;

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::size_t kInflateInput = 8 * 1024;
constexpr std::size_t kStoredPiece = 64 * 1024;

struct ZipDeleter {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipSourceDeleter {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string slashes(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// Reads the central directory through the ZIP library; nothing on failure.
std::shared_ptr<PackageDirectory> read_directory(int fd, std::uint64_t file_size, bool& too_many) {
  zip_error_t error;
  zip_error_init(&error);
  // The library reads through its own descriptor; ours stays for entry reads.
  const int dup_fd = ::dup(fd);
  if (dup_fd < 0) return nullptr;
  FILE* file = ::fdopen(dup_fd, "rb");
  if (file == nullptr) {
    ::close(dup_fd);
    return nullptr;
  }
  std::unique_ptr<zip_source_t, ZipSourceDeleter> source(
      zip_source_filep_create(file, 0, static_cast<zip_int64_t>(file_size), &error));
  if (!source) {
    [[maybe_unused]] const int closed = std::fclose(file);
    zip_error_fini(&error);
    return nullptr;
  }
  std::unique_ptr<zip_t, ZipDeleter> archive(zip_open_from_source(source.get(), ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!archive) return nullptr;
  [[maybe_unused]] zip_source_t* owned = source.release();  // the archive owns it now
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return nullptr;
  if (static_cast<std::uint64_t>(count) > kMaxPackageEntries) {
    too_many = true;
    return nullptr;
  }
  auto directory = std::make_shared<PackageDirectory>();
  directory->entries.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0) return nullptr;
    PackageEntry entry;
    if ((stat.valid & ZIP_STAT_NAME) != 0 && stat.name != nullptr) entry.name = stat.name;
    entry.size = stat.size;
    entry.compressed_size = stat.comp_size;
    entry.crc = stat.crc;
    entry.method = static_cast<std::uint16_t>(stat.comp_method);
    entry.encrypted = stat.encryption_method != ZIP_EM_NONE;
    // The local header's position is not part of the library's record: walk
    // the central directory ourselves for it below.
    directory->entries.push_back(std::move(entry));
  }
  return directory;
}

// The local header offsets, in central directory order, read from the end
// record and the central directory (ZIP64 included).
bool read_local_offsets(int fd, std::uint64_t file_size, PackageDirectory& directory) {
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, 65535 + 22 + 20);
  std::string tail(tail_size, '\0');
  if (!base::read_exact_at(fd, file_size - tail_size, tail.data(), tail.size())) return false;
  const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
  std::size_t eocd = std::string::npos;
  for (std::size_t i = tail.size() >= 22 ? tail.size() - 22 + 1 : 0; i-- > 0;) {
    if (le32(t + i) == 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) return false;
  std::uint64_t cd_offset = le32(t + eocd + 16);
  std::uint64_t cd_size = le32(t + eocd + 12);
  if (cd_offset == 0xFFFFFFFF || cd_size == 0xFFFFFFFF) {
    if (eocd < 20 || le32(t + eocd - 20) != 0x07064b50) return false;
    std::uint64_t z64_end = 0;
    std::memcpy(&z64_end, t + eocd - 20 + 8, 8);
    unsigned char record[56];
    if (z64_end > file_size || !base::read_exact_at(fd, z64_end, record, sizeof record)) return false;
    if (le32(record) != 0x06064b50) return false;
    std::memcpy(&cd_size, record + 40, 8);
    std::memcpy(&cd_offset, record + 48, 8);
  }
  if (cd_offset > file_size || cd_size > file_size - cd_offset) return false;
  std::string cd(cd_size, '\0');
  if (!base::read_exact_at(fd, cd_offset, cd.data(), cd.size())) return false;
  const auto* c = reinterpret_cast<const unsigned char*>(cd.data());
  std::size_t pos = 0;
  for (PackageEntry& entry : directory.entries) {
    if (pos + 46 > cd.size() || le32(c + pos) != 0x02014b50) return false;
    const std::size_t name_length = le16(c + pos + 28);
    const std::size_t extra_length = le16(c + pos + 30);
    const std::size_t comment_length = le16(c + pos + 32);
    std::uint64_t offset = le32(c + pos + 42);
    const std::size_t extra_at = pos + 46 + name_length;
    if (extra_at + extra_length + comment_length > cd.size()) return false;
    if (offset == 0xFFFFFFFF) {
      // ZIP64 extra field: the fields present in order size, compressed, offset.
      std::size_t e = extra_at;
      while (e + 4 <= extra_at + extra_length) {
        const std::uint16_t id = le16(c + e);
        const std::uint16_t length = le16(c + e + 2);
        if (e + 4 + length > extra_at + extra_length) break;
        if (id == 0x0001) {
          std::size_t field = e + 4;
          if (le32(c + pos + 24) == 0xFFFFFFFF) field += 8;
          if (le32(c + pos + 20) == 0xFFFFFFFF) field += 8;
          if (field + 8 <= e + 4 + length) std::memcpy(&offset, c + field, 8);
        }
        e += 4 + length;
      }
    }
    entry.local_offset = offset;
    pos = extra_at + extra_length + comment_length;
  }
  return true;
}

const PackageEntry* find_entry(const PackageDirectory& directory, std::string_view name) {
  const auto exact = directory.by_name.find(std::string(name));
  if (exact != directory.by_name.end()) return &directory.entries[exact->second];
  for (const PackageEntry& entry : directory.entries) {
    if (equal_ignoring_ascii_case(slashes(entry.name), name)) return &entry;
  }
  return nullptr;
}

// Stored or deflated data from `offset`, at most limit + 1 bytes produced.
// Sizes in the directory are only claims: the buffer grows with what arrives.
std::expected<std::string, EntryMiss> read_data(int fd, const PackageEntry& entry, std::uint64_t data_offset,
                                                std::uint64_t limit) {
  std::string out;
  if (entry.method == 0) {
    if (entry.compressed_size > limit) return std::unexpected(EntryMiss::over_limit);
    while (out.size() < entry.compressed_size) {
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(kStoredPiece, entry.compressed_size - out.size()));
      const std::size_t at = out.size();
      out.resize(at + take);
      if (!base::read_exact_at(fd, data_offset + at, out.data() + at, take)) {
        return std::unexpected(EntryMiss::damaged);
      }
    }
  } else if (entry.method == 8) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::unexpected(EntryMiss::damaged);
    const auto end_stream = [&stream](EntryMiss miss) {
      inflateEnd(&stream);
      return std::unexpected(miss);
    };
    unsigned char input[kInflateInput];
    unsigned char output[64 * 1024];
    std::uint64_t remaining_in = entry.compressed_size;
    std::uint64_t at = data_offset;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
      if (stream.avail_in == 0) {
        if (remaining_in == 0) break;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_in, sizeof input));
        if (!base::read_exact_at(fd, at, input, take)) return end_stream(EntryMiss::damaged);
        at += take;
        remaining_in -= take;
        stream.next_in = input;
        stream.avail_in = static_cast<uInt>(take);
      }
      stream.next_out = output;
      stream.avail_out = sizeof output;
      status = inflate(&stream, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return end_stream(EntryMiss::damaged);
      const std::size_t produced = sizeof output - stream.avail_out;
      // More than the cap, whatever the directory said: stop here.
      if (out.size() + produced > limit) return end_stream(EntryMiss::over_limit);
      out.append(reinterpret_cast<const char*>(output), produced);
      if (status == Z_BUF_ERROR && stream.avail_in == 0 && remaining_in == 0) break;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return std::unexpected(EntryMiss::damaged);
  } else {
    return std::unexpected(EntryMiss::damaged);
  }
  if (out.size() > limit) return std::unexpected(EntryMiss::over_limit);
  const uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>(out.data()), out.size());
  if (crc != entry.crc) return std::unexpected(EntryMiss::damaged);
  return out;
}

}  // namespace

OoxmlPackage::OoxmlPackage(OoxmlPackage&& other) noexcept
    : directory(std::move(other.directory)), fd(std::exchange(other.fd, -1)) {}

OoxmlPackage& OoxmlPackage::operator=(OoxmlPackage&& other) noexcept {
  if (this != &other) {
    close_package(*this);
    directory = std::move(other.directory);
    fd = std::exchange(other.fd, -1);
  }
  return *this;
}

OoxmlPackage::~OoxmlPackage() { close_package(*this); }

std::expected<OoxmlPackage, EngineError> open_package(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(EngineError::of(ErrorCode::io));
  if (static_cast<std::uint64_t>(info.st_size) > kMaxPackageFileBytes) {
    return std::unexpected(EngineError::too_large(kLabelPackageFile));
  }
  OoxmlPackage package;
  package.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (package.fd < 0) return std::unexpected(EngineError::of(ErrorCode::io));
  struct stat opened {};
  if (::fstat(package.fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    return std::unexpected(EngineError::of(ErrorCode::io));
  }
  const auto size = static_cast<std::uint64_t>(opened.st_size);
  if (size > kMaxPackageFileBytes) return std::unexpected(EngineError::too_large(kLabelPackageFile));
  bool too_many = false;
  std::shared_ptr<PackageDirectory> directory;
  try {
    directory = read_directory(package.fd, size, too_many);
    if (directory && !read_local_offsets(package.fd, size, *directory)) directory.reset();
  } catch (const std::bad_alloc&) {
    directory.reset();
  }
  if (too_many) return std::unexpected(EngineError::too_large(kLabelPackage));
  if (!directory) return std::unexpected(EngineError::of(ErrorCode::corrupted));
  for (std::size_t i = 0; i < directory->entries.size(); ++i) directory->by_name.emplace(directory->entries[i].name, i);
  package.directory = std::move(directory);
  convert_budget().remaining_zip_bytes = kPackageBytes;
  return package;
}

void close_package(OoxmlPackage& package) {
  if (package.fd >= 0) ::close(package.fd);
  package.fd = -1;
  package.directory.reset();
}

std::expected<std::string, EntryMiss> fetch_zip_entry(const OoxmlPackage& package, std::string_view name,
                                                      std::uint64_t cap) {
  if (!package.directory || package.fd < 0) return std::unexpected(EntryMiss::absent);
  const PackageEntry* entry = find_entry(*package.directory, name);
  if (entry == nullptr || entry->encrypted) return std::unexpected(EntryMiss::absent);
  unsigned char header[kLocalHeaderBytes];
  if (!base::read_exact_at(package.fd, entry->local_offset, header, sizeof header)) {
    return std::unexpected(EntryMiss::damaged);
  }
  if (le32(header) != kLocalHeaderSignature) return std::unexpected(EntryMiss::damaged);
  const std::uint64_t skip = kLocalHeaderBytes + std::uint64_t{le16(header + 26)} + le16(header + 28);
  if (entry->local_offset > std::numeric_limits<std::uint64_t>::max() - skip) {
    return std::unexpected(EntryMiss::damaged);
  }
  ConvertBudget& budget = convert_budget();
  const std::uint64_t limit = std::min(cap, budget.remaining_zip_bytes);
  if (entry->size > limit) return std::unexpected(EntryMiss::over_limit);
  std::expected<std::string, EntryMiss> data;
  try {
    data = read_data(package.fd, *entry, entry->local_offset + skip, limit);
  } catch (const std::bad_alloc&) {
    return std::unexpected(EntryMiss::over_limit);
  }
  if (data) budget.remaining_zip_bytes -= data->size();
  return data;
}

std::expected<std::string, EntryMiss> fetch_part_text(const OoxmlPackage& package, std::string_view name) {
  std::expected<std::string, EntryMiss> bytes = fetch_zip_entry(package, name, kMaxPartTextBytes);
  if (!bytes || base::is_valid_utf8(*bytes)) return bytes;
  return base::lossy_utf8(*bytes);
}

std::optional<std::string> read_zip_entry(const OoxmlPackage& package, std::string_view name, std::uint64_t cap) {
  auto bytes = fetch_zip_entry(package, name, cap);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::string> read_part_text(const OoxmlPackage& package, std::string_view name) {
  auto text = fetch_part_text(package, name);
  if (!text) return std::nullopt;
  return std::move(*text);
}

EngineError missing_part_error(EntryMiss miss) {
  if (miss == EntryMiss::over_limit) return EngineError::too_large(kLabelPackage);
  return EngineError::of(ErrorCode::corrupted);
}

Relationships read_relationships(const OoxmlPackage& package, std::string_view rels_name) {
  Relationships map;
  const std::optional<std::string> text = read_part_text(package, rels_name);
  if (!text) return map;
  for (const XmlToken& token : tokenize_xml(*text)) {
    if (token.kind != XmlToken::Kind::start || token.name != "Relationship") continue;
    const auto id = xml_attr(token.attributes, "Id");
    const auto target = xml_attr(token.attributes, "Target");
    if (id && target) map[std::string(*id)] = xml_unescape(*target);
  }
  return map;
}

std::string resolve_part_target(std::string_view folder, std::string_view target) {
  if (target.starts_with('/')) return std::string(target.substr(1));
  std::vector<std::string_view> pieces;
  const auto split = [](std::string_view text, auto&& each) {
    std::size_t start = 0;
    while (start <= text.size()) {
      const std::size_t slash = text.find('/', start);
      const std::size_t end = slash == std::string_view::npos ? text.size() : slash;
      each(text.substr(start, end - start));
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  };
  split(folder, [&](std::string_view piece) {
    if (!piece.empty()) pieces.push_back(piece);
  });
  split(target, [&](std::string_view piece) {
    if (piece.empty() || piece == ".") return;
    if (piece == "..") {
      if (!pieces.empty()) pieces.pop_back();
      return;
    }
    pieces.push_back(piece);
  });
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += '/';
    out.append(pieces[i]);
  }
  return out;
}

std::vector<std::string> archive_names(const OoxmlPackage& package) {
  std::vector<std::string> names;
  if (!package.directory) return names;
  for (const PackageEntry& entry : package.directory->entries) {
    if (!entry.name.empty()) names.push_back(slashes(entry.name));
  }
  return names;
}

std::optional<std::string> find_part_by_suffix(const PartFinder& finder, std::string_view file_name) {
  for (const auto& [id, target] : finder.main_relationships) {
    if (std::string_view(target).ends_with(file_name)) return resolve_part_target(finder.folder, target);
  }
  const std::string formed = finder.folder + "/" + std::string(file_name);
  for (const std::string& name : finder.names) {
    if (equal_ignoring_ascii_case(name, formed)) return formed;
  }
  return std::nullopt;
}

}  // namespace kavro::convert
