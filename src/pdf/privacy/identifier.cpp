// File identifiers made from a file's content: a cleaned file needs one (the
// writer always gives one, and later versions carry it on), and one that
// anyone holding the file can compute links it to nothing the content does
// not already show.
#include <fcntl.h>

#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include "base/io.h"
#include "base/unique_fd.h"
#include "pdf/digest.h"
#include "pdf/privacy/internal.h"

namespace kavro::pdf {
namespace {

// What the object-model writer puts in both places of the identifier when
// asked for its fixed one.
constexpr std::string_view kPlaceholderHex = "31415926535897932384626433832795";
constexpr std::size_t kIdentifierBytes = 16;
constexpr std::size_t kSha256Bytes = 32;

// The trailer's ID as the writer spells it, both halves alike.
std::string identifier_text(std::string_view hex) { return "<" + std::string(hex) + "><" + std::string(hex) + ">"; }

// The identifier of `bytes` whose ID text starts at `at`: the start of the
// SHA-256 of everything else in the file, in hexadecimal.
std::optional<std::string> content_hex(std::string_view bytes, std::size_t at) {
  const std::size_t span = identifier_text(kPlaceholderHex).size();
  const auto digest = digest_of_ranges(bytes.substr(0, at), bytes.substr(at + span), kSha256Bytes);
  if (!digest) return std::nullopt;
  return QUtil::hex_encode(digest->substr(0, kIdentifierBytes));
}

}  // namespace

void ask_placeholder_identifier(QPDFWriter& writer) { writer.setStaticID(true); }

Status stamp_content_identifier(const std::string& path) {
  auto bytes = base::read_regular_file(path, {.follow_links = false});
  if (!bytes) return fail(ErrorCode::io);
  const std::size_t at = bytes->rfind(identifier_text(kPlaceholderHex));
  if (at == std::string::npos) return fail(EngineError::internal("identifiant du fichier introuvable"));
  const auto hex = content_hex(*bytes, at);
  if (!hex) return fail(EngineError::internal("empreinte impossible"));
  const base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd || ::lseek(fd.get(), static_cast<off_t>(at), SEEK_SET) < 0 ||
      !base::write_all(fd.get(), identifier_text(*hex))) {
    return fail(ErrorCode::io);
  }
  return {};
}

bool is_content_identifier(std::string_view bytes, const QPDFObjectHandle& id) {
  QPDFObjectHandle halves = id;
  if (!halves.isArray() || halves.getArrayNItems() != 2) return false;
  QPDFObjectHandle first = halves.getArrayItem(0), second = halves.getArrayItem(1);
  if (!first.isString() || !second.isString()) return false;
  const std::string value = first.getStringValue();
  if (value.size() != kIdentifierBytes || second.getStringValue() != value) return false;
  const std::string hex = QUtil::hex_encode(value);
  const std::size_t at = bytes.rfind(identifier_text(hex));
  return at != std::string_view::npos && content_hex(bytes, at) == hex;
}

}  // namespace kavro::pdf
