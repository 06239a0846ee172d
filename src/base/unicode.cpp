#include "base/unicode.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/usprep.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "base/utf8.h"

namespace kavro::base {

namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

// The root locale ("") keeps the mapping free of Turkish or Lithuanian rules.
UCaseMap* root_case_map() {
  static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* opened = ucasemap_open("", 0, &status);
    return std::unique_ptr<UCaseMap, CaseMapCloser>(U_SUCCESS(status) ? opened : nullptr);
  }();
  return map.get();
}

}  // namespace

bool is_white_space(char32_t c) {
  // Latin-1 answered here keeps ICU unopened for most documents' titles.
  if (c < 0x100) return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

bool is_alphabetic(char32_t c) {
  if (c < 0xAA) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_mark(char32_t c) { return c >= 0x300 && (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }

char32_t lower_case_first(char32_t c) {
  std::string one;
  append_utf8(one, c);
  const std::string lowered = lower_case(one);
  if (lowered.empty()) return c;
  return decode_utf8(lowered, 0).code;
}

std::optional<char32_t> compose(char32_t base, char32_t mark) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return std::nullopt;
  const UChar32 composed = unorm2_composePair(nfc, static_cast<UChar32>(base), static_cast<UChar32>(mark));
  if (composed < 0) return std::nullopt;
  return static_cast<char32_t>(composed);
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = decode_utf8(text, i);
    if (!c.valid || !is_white_space(c.code)) {
      if (begin == text.size()) begin = i;
      end = i + c.length;
    }
    i += c.length;
  }
  if (begin >= end) return {};
  return text.substr(begin, end - begin);
}

namespace {

using CaseMapping = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string map_case(std::string_view utf8, CaseMapping mapping) {
  if (utf8.empty()) return {};
  UCaseMap* map = root_case_map();
  if (map == nullptr || utf8.size() > static_cast<std::size_t>(INT32_MAX / 3)) return std::string(utf8);
  const auto length = static_cast<int32_t>(utf8.size());
  // Case mapping rarely makes a text much longer; retry once with the exact
  // size when the first guess is not enough.
  std::string out(utf8.size() + utf8.size() / 2 + 16, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = mapping(map, out.data(), static_cast<int32_t>(out.size()), utf8.data(), length, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(needed), '\0');
    status = U_ZERO_ERROR;
    needed = mapping(map, out.data(), needed, utf8.data(), length, &status);
  }
  if (U_FAILURE(status)) return std::string(utf8);
  out.resize(static_cast<std::size_t>(needed));
  return out;
}

}  // namespace

std::string lower_case(std::string_view utf8) { return map_case(utf8, ucasemap_utf8ToLower); }

std::string upper_case(std::string_view utf8) { return map_case(utf8, ucasemap_utf8ToUpper); }

namespace {

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
    return;
  }
  c -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

// One ICU step from `in` to a new buffer; nothing when it fails.
template <class Step>
std::optional<std::u16string> through(const std::u16string& in, Step step) {
  std::u16string out(in.size() * 3 + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length =
      step(in.data(), static_cast<int32_t>(in.size()), out.data(), static_cast<int32_t>(out.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    length = step(in.data(), static_cast<int32_t>(in.size()), out.data(), length, &status);
  }
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

const UNormalizer2* normalizer(const UNormalizer2* (*instance)(UErrorCode*)) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* found = instance(&status);
  return U_SUCCESS(status) ? found : nullptr;
}

// Decomposed first, so that a precomposed letter folds as its parts do,
// then folded and composed again.
void append_caseless_piece(std::string& out, std::u32string_view piece) {
  static const UNormalizer2* const nfd = normalizer(unorm2_getNFDInstance);
  static const UNormalizer2* const nfc = normalizer(unorm2_getNFCInstance);
  std::u16string units;
  for (const char32_t c : piece) append_utf16(units, c);
  const auto normalize = [](const UNormalizer2* form) {
    return [form](const UChar* in, int32_t length, UChar* to, int32_t room, UErrorCode* status) {
      return unorm2_normalize(form, in, length, to, room, status);
    };
  };
  const auto fold = [](const UChar* in, int32_t length, UChar* to, int32_t room, UErrorCode* status) {
    return u_strFoldCase(to, room, in, length, U_FOLD_CASE_DEFAULT, status);
  };
  std::optional<std::u16string> done;
  if (nfd != nullptr && nfc != nullptr) done = through(units, normalize(nfd));
  if (done) done = through(*done, fold);
  if (done) done = through(*done, normalize(nfc));
  out += utf16_to_utf8_lossy(done ? *done : units);
}

// Whether a character alone is caseless already: folding leaves it, and it
// has no decomposition (most letters of scripts without case).
bool caseless_alone(char32_t c) {
  static const UNormalizer2* const nfd = normalizer(unorm2_getNFDInstance);
  if (nfd == nullptr || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_CASEFOLDED) != 0) return false;
  UChar parts[8];
  UErrorCode status = U_ZERO_ERROR;
  return unorm2_getDecomposition(nfd, static_cast<UChar32>(c), parts, 8, &status) < 0;
}

// Whether a piece may end before `c`: nothing before it composes or
// reorders with it.
bool starts_piece(char32_t c) {
  static const UNormalizer2* const nfc = normalizer(unorm2_getNFCInstance);
  return c < 0x300 || nfc == nullptr || unorm2_hasBoundaryBefore(nfc, static_cast<UChar32>(c)) != 0;
}

void make_caseless(std::u32string_view chars, std::string& text, CaselessText* places) {
  text.reserve(chars.size());
  // A text repeats its few letters: each made caseless once.
  std::unordered_map<char32_t, std::string> letters;
  for (std::size_t i = 0; i < chars.size();) {
    std::size_t end = i + 1;
    while (end < chars.size() && !starts_piece(chars[end])) ++end;
    if (places != nullptr) places->starts.push_back(static_cast<std::uint32_t>(i));
    const char32_t c = chars[i];
    if (end == i + 1 && c < 0x80) {
      text += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    } else if (end == i + 1 && caseless_alone(c)) {
      append_utf8(text, c);
    } else if (end == i + 1) {
      auto [letter, fresh] = letters.try_emplace(c);
      if (fresh) append_caseless_piece(letter->second, chars.substr(i, 1));
      text += letter->second;
    } else {
      append_caseless_piece(text, chars.substr(i, end - i));
    }
    if (places != nullptr) places->piece.resize(text.size(), static_cast<std::uint32_t>(places->starts.size() - 1));
    i = end;
  }
  if (places != nullptr) places->starts.push_back(static_cast<std::uint32_t>(chars.size()));
}

}  // namespace

std::string caseless(std::string_view utf8) {
  std::string out;
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out.reserve(utf8.size());
    for (const char c : utf8) out += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
    return out;
  }
  make_caseless(decode_utf8_lossy(utf8), out, nullptr);
  return out;
}

CaselessText caseless_pieces(std::u32string_view chars) {
  CaselessText out;
  out.piece.reserve(chars.size());
  out.starts.reserve(chars.size() + 1);
  make_caseless(chars, out.text, &out);
  return out;
}

std::string without_marks(std::string_view utf8) {
  if (!is_valid_utf8(utf8)) return std::string(utf8);
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  if (U_FAILURE(status)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Char c = decode_utf8(utf8, i);
    i += c.length;
    if (c.code < 0x80) {  // nothing to decompose
      out += static_cast<char>(c.code);
      continue;
    }
    UChar parts[32];
    status = U_ZERO_ERROR;
    const int32_t n = unorm2_getDecomposition(nfd, static_cast<UChar32>(c.code), parts, 32, &status);
    if (U_FAILURE(status) || n < 0) {  // no decomposition: the character itself, unless a mark
      if (u_charType(static_cast<UChar32>(c.code)) != U_NON_SPACING_MARK) append_utf8(out, c.code);
      continue;
    }
    for (int32_t k = 0; k < n; ++k) {
      auto part = static_cast<char32_t>(parts[k]);
      if (part >= 0xD800 && part < 0xDC00 && k + 1 < n) {
        part = 0x10000 + ((part - 0xD800) << 10) + (static_cast<char32_t>(parts[k + 1]) - 0xDC00);
        ++k;
      }
      if (u_charType(static_cast<UChar32>(part)) != U_NON_SPACING_MARK) append_utf8(out, part);
    }
  }
  return out;
}

namespace {

std::string cleaned(std::string_view text, std::size_t max_chars, bool keep_lines) {
  std::string out;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size() && kept < max_chars;) {
    const Utf8Char c = decode_utf8(text, i);
    if (keep_lines && (c.code == '\n' || c.code == '\r')) {
      out.push_back('\n');
      ++kept;
      if (c.code == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c.code >= 0x20 && !(c.code >= 0x7F && c.code <= 0x9F)) {
      if (c.valid) {
        out.append(text.substr(i, c.length));
      } else {
        append_utf8(out, kReplacementCharacter);
      }
      ++kept;
    }
    i += c.length;
  }
  return out;
}

}  // namespace

std::string clean_text(std::string_view text, std::size_t max_chars) { return cleaned(text, max_chars, false); }

std::string clean_lines(std::string_view text, std::size_t max_chars) { return cleaned(text, max_chars, true); }

namespace {

struct StringPrepCloser {
  void operator()(UStringPrepProfile* profile) const { usprep_close(profile); }
};

}  // namespace

std::optional<std::string> saslprep(std::string_view utf8) {
  if (!is_valid_utf8(utf8)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UStringPrepProfile, StringPrepCloser> profile(
      usprep_openByType(USPREP_RFC4013_SASLPREP, &status));
  if (U_FAILURE(status) || !profile) return std::nullopt;
  // UTF-16 holds at most one unit per UTF-8 byte.
  std::u16string source(utf8.size(), u'\0');
  int32_t source_length = 0;
  u_strFromUTF8(source.data(), static_cast<int32_t>(source.size()), &source_length, utf8.data(),
                static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  // Normalisation may lengthen a text many times over (one ligature becomes
  // 18 characters): the profile says how long the result is first.
  const int32_t prepared_length =
      usprep_prepare(profile.get(), source.data(), source_length, nullptr, 0, USPREP_DEFAULT, nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  status = U_ZERO_ERROR;
  std::u16string prepared(static_cast<std::size_t>(prepared_length), u'\0');
  usprep_prepare(profile.get(), source.data(), source_length, prepared.data(), prepared_length, USPREP_DEFAULT, nullptr,
                 &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out(3 * static_cast<std::size_t>(prepared_length), '\0');
  int32_t out_length = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_length, prepared.data(), prepared_length, &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(out_length));
  return out;
}

namespace {

char32_t symbol_replacement(char32_t c) {
  switch (c) {
    case 0xF02D:
      return 0x2013;
    case 0xF06E:
    case 0xF0A7:
      return 0x25AA;
    case 0xF06F:
      return 0x25A1;
    case 0xF076:
      return 0x2756;
    case 0xF0A8:
      return 0x25E6;
    case 0xF0D8:
      return 0x27A2;
    case 0xF0E0:
      return 0x2192;
    case 0xF0FC:
      return 0x2713;
    default:
      return 0x2022;
  }
}

}  // namespace

std::string map_symbol_private_use(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const base::Utf8Char c = base::decode_utf8(text, pos);
    if (c.valid && c.code >= 0xF000 && c.code <= 0xF0FF) {
      base::append_utf8(out, symbol_replacement(c.code));
    } else {
      out.append(text.substr(pos, c.length));
    }
    pos += c.length;
  }
  return out;
}

}  // namespace kavro::base
