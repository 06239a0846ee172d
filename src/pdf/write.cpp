#include "pdf/write.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/io.h"
#include "pdf/document.h"
#include "pdf/limits.h"
#include "pdf/objects.h"
#include "pdf/props.h"
#include "pdf/qpdf_errors.h"
#include "pdf/siphash.h"
#include "pdf/unicode.h"

namespace kavro::pdf {
namespace {

std::atomic<std::uint64_t> g_calls{0};

// Puts a file's data on disk, so that the rename that follows can never leave
// an empty or partial file in the destination's place after a power cut.
// 0, or the errno of the failure.
int sync_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = base::sync_fd(fd) ? 0 : errno;
  ::close(fd);
  return error;
}

struct ThreadKeys {
  bool ready = false;
  SipKey key;
};

ThreadKeys& thread_keys() {
  thread_local ThreadKeys keys;
  if (!keys.ready) {
    // Without a random source, the counter still keeps names apart in this
    // process.
    keys.key = random_sip_key(&keys);
    keys.ready = true;
  }
  return keys;
}

// Nanoseconds since 1970 as 16 little-endian bytes (0 before then).
void append_wall_clock(std::string& bytes) {
  timespec now{};
  std::uint64_t low = 0, high = 0;
  if (::clock_gettime(CLOCK_REALTIME, &now) == 0 && now.tv_sec >= 0) {
    // seconds * 10^9 + nanoseconds in 128 bits, from 32-bit halves.
    const auto seconds = static_cast<std::uint64_t>(now.tv_sec);
    const std::uint64_t upper = (seconds >> 32) * 1'000'000'000u;  // below 2^62
    const std::uint64_t lower = (seconds & 0xFFFFFFFFu) * 1'000'000'000u;
    low = upper << 32;
    high = upper >> 32;
    const std::uint64_t sum = low + lower;
    high += sum < low ? 1 : 0;
    low = sum;
    const std::uint64_t with_nanos = low + static_cast<std::uint64_t>(now.tv_nsec);
    high += with_nanos < low ? 1 : 0;
    low = with_nanos;
  }
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(static_cast<std::uint8_t>(low >> (8 * i))));
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(static_cast<std::uint8_t>(high >> (8 * i))));
}

std::string hex16(std::uint64_t value) {
  static const char digits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = digits[value & 0xF];
  return out;
}

// The path without trailing separators and without "." components after the
// first, as path components count them.
std::string_view strip_trailing(std::string_view path) {
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.size() >= 2 && path.ends_with("/.")) {
      path.remove_suffix(1);
      continue;
    }
    return path;
  }
}

}  // namespace

std::string temp_sibling_path(const std::string& target_path, std::string_view tag) {
  const std::string_view stripped = strip_trailing(target_path);
  const std::size_t slash = stripped.rfind('/');
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view last = stripped.substr(start);
  const bool normal = !last.empty() && last != "." && last != "..";

  std::string name = "pdf";
  if (normal) {
    std::u32string chars = decode_utf8_lossy(last);
    if (chars.size() > kMaxTempNameChars) chars.resize(kMaxTempNameChars);
    name = encode_utf8(chars);
  }

  const std::uint64_t n = g_calls.fetch_add(1);
  std::string message;
  for (int i = 0; i < 8; ++i) message.push_back(static_cast<char>(static_cast<std::uint8_t>(n >> (8 * i))));
  append_wall_clock(message);
  ThreadKeys& keys = thread_keys();
  const std::uint64_t token = siphash(keys.key.key0, keys.key.key1, message, 1, 3);
  ++keys.key.key0;

  const std::string file = "." + name + "." + std::string(tag) + "-" + hex16(token);
  if (!normal) {
    if (target_path.empty()) return file;
    return target_path.back() == '/' ? target_path + file : target_path + "/" + file;
  }
  std::string_view parent = stripped.substr(0, start);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return file;
  std::string out(parent);
  if (out.back() != '/') out += '/';
  return out + file;
}

std::string new_file_identifier() {
  const std::uint64_t n = g_calls.fetch_add(1);
  std::string message;
  for (int i = 0; i < 8; ++i) message.push_back(static_cast<char>(static_cast<std::uint8_t>(n >> (8 * i))));
  append_wall_clock(message);
  ThreadKeys& keys = thread_keys();
  std::string out;
  for (const char half : {'\0', '\1'}) {
    const std::uint64_t word = siphash(keys.key.key0, keys.key.key1, message + half, 2, 4);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(static_cast<std::uint8_t>(word >> (8 * i))));
  }
  ++keys.key.key0;
  return out;
}

Status move_into_place(const std::string& tmp, const std::string& dest) {
  if (const int error = sync_file(tmp); error != 0) return fail(EngineError::io_failure(error));
  if (std::rename(tmp.c_str(), dest.c_str()) != 0) return fail(EngineError::io_failure(errno));
  return {};
}

Status write_verified(const std::string& dest, std::optional<std::uint16_t> expected_pages,
                      const std::function<Status(const std::string& tmp)>& body) {
  const std::string tmp = temp_sibling_path(dest, "part");
  Status result;
  try {
    result = body(tmp);
  } catch (...) {
    ::unlink(tmp.c_str());
    throw;
  }
  if (result) {
    bool verified = false;
    {
      auto reopened = open_with_pdfium(tmp, std::nullopt);
      if (reopened) verified = !expected_pages || page_count(*reopened) == *expected_pages;
    }
    if (!verified) {
      result = fail(ErrorCode::unsupported);
    } else if (result = move_into_place(tmp, dest); result) {
      return {};
    }
  }
  ::unlink(tmp.c_str());
  return result;
}

Status run_set_info(const std::string& source, const std::string& title, const std::string& author,
                    const std::string& subject, const std::string& keywords, const std::string& tmp) {
  auto doc = load_pdf_limited(source);
  if (!doc) return fail(doc.error());
  try {
    QPDF& qpdf = doc->qpdf();
    QPDFObjectHandle trailer = qpdf.getTrailer();
    QPDFObjectHandle old = trailer.getKey("/Info");
    QPDFObjectHandle info = old.isDictionary() ? old.shallowCopy() : QPDFObjectHandle::newDictionary();
    const std::pair<const char*, const std::string*> entries[] = {
        {"/Title", &title}, {"/Author", &author}, {"/Subject", &subject}, {"/Keywords", &keywords}};
    for (const auto& [key, text] : entries) {
      const std::string cleaned = clean_text(*text, kMaxInfoChars);
      const std::string_view value = trim_white_space(cleaned);
      if (value.empty()) {
        info.removeKey(key);
      } else {
        info.replaceKey(key, utf16be_text_string(value));
      }
    }
    // The earlier Info object stays in the document, unreferenced.
    trailer.replaceKey("/Info", qpdf.makeIndirectObject(info));
  } catch (...) {
    // Also a document with no object number left for the new dictionary.
    return fail(qpdf_error(std::current_exception()));
  }
  return write_pdf_objects(*doc, tmp);
}

}  // namespace kavro::pdf
