#include "app/commands/created_files.h"

#include "app/state/limits.h"
#include "app/state/paths.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "ipc/json_writer.h"

namespace kavro::app {
namespace {

namespace fs = std::filesystem;

bool kept_in_name(char32_t c) {
  return base::is_alphabetic(c) || base::is_numeric(c) || c == U' ' || c == U'-' || c == U'_';
}

bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

bool kept_in_file_name(char32_t c) { return c != U'/' && c >= 0x20 && !(c >= 0x7F && c <= 0x9F); }

struct StemRule {
  bool (*kept)(char32_t);
  std::size_t max_chars;
  std::size_t max_bytes;
};

std::string kept_stem(const std::optional<std::string>& name, std::string_view fallback, const StemRule& rule) {
  if (!name) return std::string(fallback);
  std::string kept;
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < name->size() && count < rule.max_chars) {
    const auto c = base::decode_utf8(*name, pos);
    pos += c.length;
    if (!c.valid || !rule.kept(c.code)) continue;
    // Leading dots would hide the file, or name a folder above.
    if (c.code == U'.' && base::trim_white_space(kept).empty()) continue;
    const std::size_t before = kept.size();
    base::append_utf8(kept, c.code);
    if (kept.size() > rule.max_bytes) {
      kept.resize(before);
      break;
    }
    ++count;
  }
  const std::string_view trimmed = base::trim_white_space(kept);
  return trimmed.empty() ? std::string(fallback) : std::string(trimmed);
}

}  // namespace

std::string proposed_stem(const std::optional<std::string>& name, std::string_view fallback) {
  return kept_stem(name, fallback, {kept_in_name, kMaxProposedNameChars, std::string::npos});
}

std::string proposed_document_stem(const std::optional<std::string>& name, std::string_view fallback) {
  return kept_stem(name, fallback, {kept_in_file_name, std::string::npos, kMaxDocumentStemBytes});
}

void write_created(std::string& out, AppState& state, const Created& created) {
  std::optional<std::size_t> position;
  if (auto list = lock_state(state.created); list && (*list)->size() < kMaxCreatedFiles) {
    position = (*list)->size();
    (*list)->push_back(created.file);
  }
  ipc::JsonWriter json(out);
  json.begin_object();
  json.key("name").string(file_name_string(created.file));
  json.key("folder").string(file_name_string(created.file.parent_path()));
  json.key("files").u64(created.count);
  if (position) json.key("out").u64(*position);
  json.end_object();
}

void write_created_or_false(std::string& out, AppState& state, const std::optional<Created>& created) {
  if (created) {
    write_created(out, state, *created);
  } else {
    out = "false";
  }
}

std::expected<fs::path, ipc::EngineError> listed_path(Locked<std::vector<fs::path>>& list, std::size_t position) {
  auto paths = lock_state(list);
  if (!paths) return std::unexpected(paths.error());
  if (position >= (*paths)->size()) return std::unexpected(ipc::EngineError::of(ipc::ErrorCode::no_such_doc));
  return (**paths)[position];
}

std::string file_uri(const fs::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (const char byte : path.native()) {
    const auto c = static_cast<unsigned char>(byte);
    if (unreserved(c)) {
      out += byte;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace kavro::app
