/*
 * Opens a ZIP-based office package from a path or from memory and hands out its entries as raw
 * bytes or UTF-8 text. Opening lists the central directory once into a PackageDirectory; a fetch
 * then looks a name up there, inflates that entry under a size limit and charges the result to the
 * budget behind convert_budget(). Fetches report an EntryMiss, which missing_part_error turns into
 * the engine's error, while the read_ forms drop the reason. On top of these, relationship files
 * are parsed and their targets resolved to entry names.
 */
#include "convert/ooxml/package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <unordered_map>
#include <utility>

#include "base/io.h"
#include "base/utf8.h"
#include "convert/common/ascii.h"
#include "convert/common/budget.h"
#include "convert/ooxml/xml.h"

namespace kavro::convert {

namespace {

// Discards rather than closes: zip_discard drops the archive without trying to write anything
// back, and it has no failure to report from a destructor.
struct ZipDeleter {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipSourceDeleter {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};
struct ZipFileDeleter {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

// One central directory record, copied out at opening. Both sizes are the directory's claims: they
// serve for early refusals and the first buffer size, while read_data counts what really arrives.
struct PackageEntry {
  std::string name;  // as decoded (UTF-8, or CP437 read by the ZIP library)
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint16_t method = 0;
  bool encrypted = false;
};

// The ZIP library's archive keeps its own descriptor and reads entries
// through it; the conversion reads one entry at a time.
struct PackageDirectory {
  // Members are destroyed in reverse order, so the archive, whose source points into these bytes,
  // goes first. Keep this member declared above it.
  std::string bytes;  // of a package read from memory; outlives the archive
  std::unique_ptr<zip_t, ZipDeleter> archive;
  // Kept in archive order, one element per ZIP index: fetch_zip_entry takes an element's position
  // as the index it opens. Sorting, skipping or removing elements would make it read the wrong
  // entry.
  std::vector<PackageEntry> entries;
  // Exact stored name to position in entries.
  std::unordered_map<std::string, std::size_t> by_name;
};

namespace {

using ipc::EngineError;
using ipc::ErrorCode;

// Entry data is read in pieces of this size, so that what is held grows
// with what arrives, never with what the directory claims.
constexpr std::size_t kReadPiece = 64 * 1024;

// Works on a copy, for archives that store backslashes as separators ("xl\workbook.xml" becomes
// "xl/workbook.xml"). The stored names and the keys of by_name keep their original spelling.
std::string slashes(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// Reads the central directory through the ZIP library from `source`, which
// it takes over; nothing on failure.
std::shared_ptr<PackageDirectory> read_directory(std::unique_ptr<zip_source_t, ZipSourceDeleter> source,
                                                 std::shared_ptr<PackageDirectory> directory, bool& too_many) {
  zip_error_t error;
  zip_error_init(&error);
  // Passes source.get() and not release(): when opening fails the library leaves the source with
  // the caller, and the unique_ptr still has to free it.
  std::unique_ptr<zip_t, ZipDeleter> archive(zip_open_from_source(source.get(), ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!archive) return nullptr;
  [[maybe_unused]] zip_source_t* owned = source.release();  // the archive owns it now
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0) return nullptr;
  // Checked before anything is reserved, so a huge count costs no memory. The flag lets
  // open_package report a package that is too large instead of a corrupted one, since both return
  // null.
  if (static_cast<std::uint64_t>(count) > kMaxPackageEntries) {
    too_many = true;
    return nullptr;
  }
  directory->entries.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // One unreadable record fails the whole package; skipping it would shift later entries away
    // from their ZIP indexes.
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0) return nullptr;
    PackageEntry entry;
    if ((stat.valid & ZIP_STAT_NAME) != 0 && stat.name != nullptr) entry.name = stat.name;
    entry.size = stat.size;
    entry.compressed_size = stat.comp_size;
    entry.method = static_cast<std::uint16_t>(stat.comp_method);
    entry.encrypted = stat.encryption_method != ZIP_EM_NONE;
    directory->entries.push_back(std::move(entry));
  }
  directory->archive = std::move(archive);
  // emplace leaves an existing key alone, so among entries with the same name the first one wins.
  for (std::size_t i = 0; i < directory->entries.size(); ++i) directory->by_name.emplace(directory->entries[i].name, i);
  return directory;
}

std::shared_ptr<PackageDirectory> read_file_directory(int fd, std::uint64_t file_size, bool& too_many) {
  zip_error_t error;
  zip_error_init(&error);
  // The archive gets a descriptor of its own, so close_package can close the package's descriptor
  // before the archive is gone.
  const int dup_fd = ::dup(fd);
  if (dup_fd < 0) return nullptr;
  FILE* file = ::fdopen(dup_fd, "rb");
  // Until fdopen succeeds the bare descriptor must be closed here; afterwards the FILE owns it,
  // and once the source is created the source owns the FILE. Each failure path releases just the
  // current owner.
  if (file == nullptr) {
    ::close(dup_fd);
    return nullptr;
  }
  std::unique_ptr<zip_source_t, ZipSourceDeleter> source(
      zip_source_filep_create(file, 0, static_cast<zip_int64_t>(file_size), &error));
  zip_error_fini(&error);
  if (!source) {
    [[maybe_unused]] const int closed = std::fclose(file);
    return nullptr;
  }
  return read_directory(std::move(source), std::make_shared<PackageDirectory>(), too_many);
}

// An office file saved with a password is not a ZIP archive but a compound
// file holding the encrypted package: its header's signature, and an
// "EncryptionInfo" stream named in its first directory sector.
bool is_encrypted_office_file(int fd) {
  unsigned char header[512];
  if (!base::read_exact_at(fd, 0, header, sizeof header)) return false;
  constexpr unsigned char kSignature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (std::memcmp(header, kSignature, sizeof kSignature) != 0) return false;
  // The sector size is stored as a little-endian power of two: 9 means 512 bytes and 12 means
  // 4096. Other values are refused before they are used as a shift and an allocation size.
  const unsigned shift = static_cast<unsigned>(header[0x1E] | (header[0x1F] << 8));
  if (shift != 9 && shift != 12) return false;
  const std::uint64_t first = static_cast<std::uint64_t>(header[0x30]) | (std::uint64_t{header[0x31]} << 8) |
                              (std::uint64_t{header[0x32]} << 16) | (std::uint64_t{header[0x33]} << 24);
  std::string sector(std::size_t{1} << shift, '\0');
  // Sector numbers start after the header, which takes up the first sector's place, hence the + 1.
  // With 512-byte sectors, directory sector 1 lies at (1 + 1) << 9 = 1024. The 64-bit arithmetic
  // holds even the largest 32-bit sector number.
  if (!base::read_exact_at(fd, (first + 1) << shift, sector.data(), sector.size())) return false;
  std::string name;
  // Directory names are UTF-16LE, so each ASCII letter is followed by a zero byte in the searched
  // pattern.
  for (const char c : std::string_view("EncryptionInfo")) name.append({c, '\0'});
  return sector.find(name) != std::string::npos;
}

// Tries the exact name through the hash map, then scans for a match that ignores ASCII case and
// the direction of slashes. Only the stored name has its slashes turned, so callers pass forward
// slashes. The pointer refers into entries and is valid as long as the directory is.
const PackageEntry* find_entry(const PackageDirectory& directory, std::string_view name) {
  const auto exact = directory.by_name.find(std::string(name));
  if (exact != directory.by_name.end()) return &directory.entries[exact->second];
  for (const PackageEntry& entry : directory.entries) {
    if (equal_ignoring_ascii_case(slashes(entry.name), name)) return &entry;
  }
  return nullptr;
}

// Stored or deflated data, at most limit + 1 bytes produced; the library
// checks the local header and, at the end, the CRC-32.
std::expected<std::string, EntryMiss> read_data(zip_t* archive, std::size_t index, const PackageEntry& entry,
                                                std::uint64_t limit) {
  if (entry.method != ZIP_CM_STORE && entry.method != ZIP_CM_DEFLATE) return std::unexpected(EntryMiss::damaged);
  // Stored data comes out as long as it went in, so its compressed size already tells that it
  // cannot fit.
  if (entry.method == ZIP_CM_STORE && entry.compressed_size > limit) return std::unexpected(EntryMiss::over_limit);
  const std::unique_ptr<zip_file_t, ZipFileDeleter> file(zip_fopen_index(archive, index, 0));
  if (!file) return std::unexpected(EntryMiss::damaged);
  const auto failed = [&file] {
    const zip_error_t* error = zip_file_get_error(file.get());
    return std::unexpected(zip_error_code_zip(error) == ZIP_ER_CRC ? EntryMiss::crc : EntryMiss::damaged);
  };
  // The first read asks for the size the directory gives, and one byte more:
  // most parts come whole in one buffer. A part that holds more than its
  // size is read on in pieces. Buffers are not zeroed: each read writes
  // what it counts.
  std::string out;
  // The extra byte tells a true size from an understated one. An entry that claims 10 bytes and
  // holds 10 gives a short read of 10 out of 11, and the probe then finds the end. One that holds
  // 15 fills all 11, and the next round reads the other 4.
  std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(entry.size, limit)) + 1;
  while (true) {
    const std::size_t at = out.size();
    zip_int64_t got = 0;
    // The callback returns the length to keep: on an error or at the end that is the old length,
    // so unwritten bytes do not become part of the string.
    out.resize_and_overwrite(at + room, [&](char* data, std::size_t) {
      got = zip_fread(file.get(), data + at, room);
      return at + (got > 0 ? static_cast<std::size_t>(got) : 0);
    });
    if (got < 0) return failed();
    // More than the cap, whatever the directory said: stop here.
    if (out.size() > limit) return std::unexpected(EntryMiss::over_limit);
    // Both exits from the loop follow a read that returned 0. Stopping as soon as the claimed size
    // has arrived would skip the end of the data, where the CRC-32 is checked.
    if (got == 0) break;
    if (static_cast<std::size_t>(got) < room) {
      // A short read is the end, unless one byte more says otherwise; the
      // library checks the CRC-32 when it meets the end.
      char probe = 0;
      const zip_int64_t more = zip_fread(file.get(), &probe, 1);
      if (more < 0) return failed();
      if (more == 0) break;
      out += probe;
      if (out.size() > limit) return std::unexpected(EntryMiss::over_limit);
    }
    room = kReadPiece;
  }
  // A directory that overstated the size leaves no room held for nothing.
  if (out.capacity() - out.size() > kReadPiece) out.shrink_to_fit();
  return out;
}

}  // namespace

// The source is left with -1, so its destructor does not close a descriptor that now belongs to
// this object.
OoxmlPackage::OoxmlPackage(OoxmlPackage&& other) noexcept
    : directory(std::move(other.directory)), fd(std::exchange(other.fd, -1)) {}

OoxmlPackage& OoxmlPackage::operator=(OoxmlPackage&& other) noexcept {
  if (this != &other) {
    // Releases what this object held before taking over the other's; the self-assignment test
    // keeps it from closing the very package it is about to keep.
    close_package(*this);
    directory = std::move(other.directory);
    fd = std::exchange(other.fd, -1);
  }
  return *this;
}

OoxmlPackage::~OoxmlPackage() { close_package(*this); }

// Refuses an oversized file by path first, then checks type and size again on the open descriptor,
// because the path may name another file by then. The package owns the descriptor from the moment
// it is opened, so every early return closes it.
std::expected<OoxmlPackage, EngineError> open_package(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(EngineError::of(ErrorCode::io));
  if (static_cast<std::uint64_t>(info.st_size) > kMaxPackageFileBytes) {
    return std::unexpected(EngineError::too_large(kLabelPackageFile));
  }
  OoxmlPackage package;
  // Never waits on a pipe or device given a package's name.
  package.fd = base::open_regular_file(path).release();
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
    directory = read_file_directory(package.fd, size, too_many);
  } catch (const std::bad_alloc&) {
    return std::unexpected(EngineError::out_of_memory());
  }
  // Must come before the tests of a null directory, which too many entries also leave behind and
  // which would report corruption.
  if (too_many) return std::unexpected(EngineError::too_large(kLabelPackage));
  if (!directory && is_encrypted_office_file(package.fd)) {
    return std::unexpected(EngineError::with_reason(ErrorCode::unsupported, ipc::ErrorReason::encrypted_package));
  }
  if (!directory) return std::unexpected(EngineError::of(ErrorCode::corrupted));
  package.directory = std::move(directory);
  // Each successful open starts the unpacking allowance afresh. open_package_bytes leaves it
  // alone, so reads from a package held in memory draw on whatever remains.
  convert_budget().remaining_zip_bytes = kPackageBytes;
  return package;
}

// Every failure, running out of memory included, gives nothing without a reason.
std::optional<OoxmlPackage> open_package_bytes(std::string bytes) {
  if (bytes.size() > kMaxPackageFileBytes) return std::nullopt;
  try {
    auto directory = std::make_shared<PackageDirectory>();
    // Moved to its final place before the source is made, because the source keeps a pointer to
    // the data and does not copy it. The 0 passed as the free flag leaves ownership with the
    // directory.
    directory->bytes = std::move(bytes);
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, ZipSourceDeleter> source(
        zip_source_buffer_create(directory->bytes.data(), directory->bytes.size(), 0, &error));
    zip_error_fini(&error);
    if (!source) return std::nullopt;
    bool too_many = false;
    OoxmlPackage package;
    package.directory = read_directory(std::move(source), std::move(directory), too_many);
    if (!package.directory) return std::nullopt;
    return package;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Can be called repeatedly: the descriptor becomes -1 and the directory null, after which fetches
// answer absent.
void close_package(OoxmlPackage& package) {
  if (package.fd >= 0) ::close(package.fd);
  package.fd = -1;
  package.directory.reset();
}

std::expected<std::string, EntryMiss> fetch_zip_entry(const OoxmlPackage& package, std::string_view name,
                                                      std::uint64_t cap) {
  if (!package.directory) return std::unexpected(EntryMiss::absent);
  const PackageEntry* entry = find_entry(*package.directory, name);
  if (entry == nullptr) return std::unexpected(EntryMiss::absent);
  if (entry->encrypted) return std::unexpected(EntryMiss::encrypted);
  ConvertBudget& budget = convert_budget();
  const std::uint64_t limit = std::min(cap, budget.remaining_zip_bytes);
  // Tells the caller's cap from the shared budget. With a cap of 100 and 40 bytes remaining, a
  // claimed size of 60 is over_budget and one of 150 is over_limit.
  if (entry->size > limit) return std::unexpected(entry->size > cap ? EntryMiss::over_limit : EntryMiss::over_budget);
  std::expected<std::string, EntryMiss> data;
  try {
    const auto index = static_cast<std::size_t>(entry - package.directory->entries.data());
    data = read_data(package.directory->archive.get(), index, *entry, limit);
  } catch (const std::bad_alloc&) {
    return std::unexpected(EntryMiss::memory);
  }
  // read_data knows only the combined limit. If the entry outgrew its claimed size while the
  // budget was the tighter bound, the reason is changed to match.
  if (!data && data.error() == EntryMiss::over_limit && limit < cap) return std::unexpected(EntryMiss::over_budget);
  // Charges the bytes really produced, on success only, and again for a repeated fetch. The
  // subtraction cannot wrap, since read_data returns no more than limit, which is at most the
  // remainder.
  if (data) budget.remaining_zip_bytes -= data->size();
  return data;
}

namespace {

// A part written in UTF-16, as XML allows (by its byte-order mark, or its
// first "<" without one): its text in UTF-8; nothing for any other part.
std::optional<std::string> utf16_part(std::string_view bytes) {
  bool little = false;
  std::size_t start = 0;
  if (bytes.starts_with("\xFF\xFE")) {
    little = true;
    start = 2;
  } else if (bytes.starts_with("\xFE\xFF")) {
    // little stays false here, as it does for a part starting with a zero byte and "<": both are
    // big-endian.
    start = 2;
  } else if (bytes.starts_with(std::string_view("<\0", 2))) {
    little = true;
  } else if (!bytes.starts_with(std::string_view("\0<", 2))) {
    return std::nullopt;
  }
  std::u16string units;
  units.reserve((bytes.size() - start) / 2);
  // An odd last byte is dropped. For FF FE 3C 00 the loop starts at 2 and joins 3C and 00, low
  // byte first, into U+003C.
  for (std::size_t at = start; at + 1 < bytes.size(); at += 2) {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    units.push_back(static_cast<char16_t>(little ? first | (second << 8U) : (first << 8U) | second));
  }
  return base::utf16_to_utf8_lossy(units);
}

}  // namespace

// UTF-16 is tested first, valid UTF-8 passes unchanged, and the rest is repaired with loss instead
// of failing. The cap applies to the bytes as unpacked; converted text may be longer, as a
// two-byte UTF-16 unit can need three bytes in UTF-8.
std::expected<std::string, EntryMiss> fetch_part_text(const OoxmlPackage& package, std::string_view name) {
  std::expected<std::string, EntryMiss> bytes = fetch_zip_entry(package, name, kMaxPartTextBytes);
  if (!bytes) return bytes;
  if (auto text = utf16_part(*bytes)) return std::move(*text);
  if (base::is_valid_utf8(*bytes)) return bytes;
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

// The two excluded misses are those missing_part_error reports as plain corruption; keep both
// functions in step.
bool miss_tells_why(EntryMiss miss) { return miss != EntryMiss::absent && miss != EntryMiss::damaged; }

EngineError missing_part_error(EntryMiss miss) {
  switch (miss) {
    case EntryMiss::over_limit:
      return EngineError::too_large(kLabelPackage);
    case EntryMiss::over_budget:
      return EngineError::with_reason(ErrorCode::too_large, ipc::ErrorReason::package_budget);
    case EntryMiss::crc:
      return EngineError::with_reason(ErrorCode::corrupted, ipc::ErrorReason::package_crc);
    case EntryMiss::encrypted:
      return EngineError::with_reason(ErrorCode::unsupported, ipc::ErrorReason::encrypted_package);
    case EntryMiss::memory:
      return EngineError::out_of_memory();
    case EntryMiss::absent:
    case EntryMiss::damaged:
      break;
  }
  return EngineError::of(ErrorCode::corrupted);
}

// An absent or unreadable file gives an empty map, the same as one without relationships. Targets
// are unescaped but not resolved, external ones are included, and a repeated Id keeps its last
// target.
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

std::optional<std::string> main_part_name(const OoxmlPackage& package) {
  const std::optional<std::string> text = read_part_text(package, "_rels/.rels");
  if (!text) return std::nullopt;
  for (const XmlToken& token : tokenize_xml(*text)) {
    if (token.kind != XmlToken::Kind::start || token.name != "Relationship") continue;
    const auto type = xml_attr(token.attributes, "Type");
    const auto target = xml_attr(token.attributes, "Target");
    const auto mode = xml_attr(token.attributes, "TargetMode");
    // Matching by suffix accepts both the transitional and the strict form of the relationship
    // type, whose leading parts differ. The first internal match wins.
    if (type && target && type->ends_with("/officeDocument") && (!mode || *mode != "External")) {
      return resolve_part_target("", xml_unescape(*target));
    }
  }
  return std::nullopt;
}

// Joins a relationship target to the folder of the part that names it: "xl/worksheets" with
// "../media/image1.png" drops "worksheets" and gives "xl/media/image1.png". A leading slash means
// the package root, and the rest is returned as written. The pieces are views into both arguments
// until they are joined.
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
      // A ".." at the root is ignored, so the result cannot climb above the package.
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

// Names come with forward slashes, and empty ones are left out, so a position in this list is not
// a ZIP index.
std::vector<std::string> archive_names(const OoxmlPackage& package) {
  std::vector<std::string> names;
  if (!package.directory) return names;
  for (const PackageEntry& entry : package.directory->entries) {
    if (!entry.name.empty()) names.push_back(slashes(entry.name));
  }
  return names;
}

// Prefers a target from the main part's relationships and falls back to the usual place in its
// folder.
std::optional<std::string> find_part_by_suffix(const PartFinder& finder, std::string_view file_name) {
  for (const auto& [id, target] : finder.main_relationships) {
    if (std::string_view(target).ends_with(file_name)) return resolve_part_target(finder.folder, target);
  }
  const std::string formed = finder.folder + "/" + std::string(file_name);
  for (const std::string& name : finder.names) {
    // Returns the formed name, not the archive's spelling: for "XL/Styles.xml" the caller gets
    // "xl/styles.xml", which find_entry still matches by ignoring case.
    if (equal_ignoring_ascii_case(name, formed)) return formed;
  }
  return std::nullopt;
}

}  // namespace kavro::convert
