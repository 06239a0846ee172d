// OOXML packages: ZIP archives read under fixed limits. Entries are found by
// exact name, else by name with "\" as "/" and ASCII case ignored; every read
// is capped, stops at the cap + 1 byte whatever the directory claims, checks
// the CRC-32 and is charged to the thread's ZIP byte budget.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/error.h"

namespace kavro::convert {

// Limits of one package; the labels go with too_large.
inline constexpr std::uint64_t kMaxPackageFileBytes = 200ull << 20;
inline constexpr std::size_t kMaxPackageEntries = 5000;
inline constexpr std::uint64_t kMaxPartTextBytes = 50ull << 20;
inline constexpr const char* kLabelPackageFile = "fichier";
// The package's own limits: its entry count, and what its parts may hold.
inline constexpr const char* kLabelPackage = "archive";

struct PackageDirectory;

// Owned by the conversion that opened it; close_package or destruction
// releases the file.
struct OoxmlPackage {
  std::shared_ptr<const PackageDirectory> directory;
  int fd = -1;

  OoxmlPackage() = default;
  OoxmlPackage(OoxmlPackage&& other) noexcept;
  OoxmlPackage& operator=(OoxmlPackage&& other) noexcept;
  OoxmlPackage(const OoxmlPackage&) = delete;
  OoxmlPackage& operator=(const OoxmlPackage&) = delete;
  ~OoxmlPackage();
};

// Relationship Id (as written) → Target (unescaped).
using Relationships = std::map<std::string, std::string>;

// io, too_large "fichier", corrupted, too_large "archive", and unsupported
// (encrypted) for a password-protected office file. Arms the ZIP budget.
std::expected<OoxmlPackage, ipc::EngineError> open_package(const std::string& path);
void close_package(OoxmlPackage& package);
// A package held in memory, such as a workbook embedded in another; its reads
// are charged to the budget of the package it came from. None when it is no
// ZIP archive or holds too many entries.
std::optional<OoxmlPackage> open_package_bytes(std::string bytes);

// Why an entry gave nothing.
enum class EntryMiss : std::uint8_t {
  absent,       // no such entry
  damaged,      // unreadable, cut short or an unknown compression
  over_limit,   // above its cap: as declared, or found while inflating
  over_budget,  // within its cap, above what is left of the package's budget
  crc,          // read whole, but not what its CRC-32 says
  encrypted,    // the entry is encrypted
  memory,       // memory ran out while reading it
};

// Whether a miss says more than "missing or damaged": a reader that tries
// several parts reports such a miss over the others.
bool miss_tells_why(EntryMiss miss);

// None when missing, encrypted, damaged, or above min(cap, budget).
std::optional<std::string> read_zip_entry(const OoxmlPackage& package, std::string_view name, std::uint64_t cap);
// UTF-8 with each ill-formed sequence replaced by U+FFFD; cap 50 MiB.
std::optional<std::string> read_part_text(const OoxmlPackage& package, std::string_view name);
// The same two, saying why when they give nothing.
std::expected<std::string, EntryMiss> fetch_zip_entry(const OoxmlPackage& package, std::string_view name,
                                                      std::uint64_t cap);
std::expected<std::string, EntryMiss> fetch_part_text(const OoxmlPackage& package, std::string_view name);
// What a reader answers when the part it cannot do without gave nothing:
// too_large "archive" over its cap, too_large (budget) over the budget,
// corrupted (crc) for a wrong CRC, unsupported (encrypted), too_large
// "mémoire" when memory ran out, else corrupted.
ipc::EngineError missing_part_error(EntryMiss miss);
Relationships read_relationships(const OoxmlPackage& package, std::string_view rels_name);
std::string resolve_part_target(std::string_view folder, std::string_view target);
// The main part, as the package's own relationships name it (the one of
// type officeDocument); nothing when they name none.
std::optional<std::string> main_part_name(const OoxmlPackage& package);
std::vector<std::string> archive_names(const OoxmlPackage& package);

struct PartFinder {
  Relationships main_relationships;
  std::string folder;  // of the main part, such as "word"
  std::vector<std::string> names;
};
std::optional<std::string> find_part_by_suffix(const PartFinder& finder, std::string_view file_name);

}  // namespace kavro::convert
