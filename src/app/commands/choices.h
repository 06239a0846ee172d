// The fixed choices among the commands' arguments, each an enum with its
// spellings on the wire in enumerator order. A command decodes its text
// argument once, here; the build writes the same spellings into the page's
// types, so the page cannot send a choice the command does not know.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kavro::app {

enum class PageOp : std::uint8_t { rotate, remove, blank, move, crop };
enum class ScanOp : std::uint8_t { ocr, split, enhance, autocrop };
enum class ImposeMode : std::uint8_t { two_up, four_up, booklet };
enum class PhotoMode : std::uint8_t { color, gray };
enum class ConvertKind : std::uint8_t { pdf, docx, xlsx, pptx };
enum class BillPlace : std::uint8_t { new_page, bottom };
enum class ReferenceKind : std::uint8_t { qrr, scor };
// The interface's languages, which are also the engine's.
enum class Language : std::uint8_t { fr, en, de, es, it, pt };

// `page_name`: the type's name in the page; `names`: the spellings.
template <class E>
struct Choices;

template <>
struct Choices<PageOp> {
  static constexpr std::string_view page_name = "PageOp";
  static constexpr std::array<std::string_view, 5> names{"rotate", "delete", "blank", "move", "crop"};
};
template <>
struct Choices<ScanOp> {
  static constexpr std::string_view page_name = "ScanOp";
  static constexpr std::array<std::string_view, 4> names{"ocr", "split", "enhance", "autocrop"};
};
template <>
struct Choices<ImposeMode> {
  static constexpr std::string_view page_name = "ImposeMode";
  static constexpr std::array<std::string_view, 3> names{"2up", "4up", "booklet"};
};
template <>
struct Choices<PhotoMode> {
  static constexpr std::string_view page_name = "PhotoMode";
  static constexpr std::array<std::string_view, 2> names{"color", "gray"};
};
template <>
struct Choices<ConvertKind> {
  static constexpr std::string_view page_name = "ConvertKind";
  static constexpr std::array<std::string_view, 4> names{"pdf", "docx", "xlsx", "pptx"};
};
template <>
struct Choices<BillPlace> {
  static constexpr std::string_view page_name = "BillPlace";
  static constexpr std::array<std::string_view, 2> names{"new", "bottom"};
};
template <>
struct Choices<ReferenceKind> {
  static constexpr std::string_view page_name = "ReferenceKind";
  static constexpr std::array<std::string_view, 2> names{"QRR", "SCOR"};
};
template <>
struct Choices<Language> {
  static constexpr std::string_view page_name = "Language";
  static constexpr std::array<std::string_view, 6> names{"fr", "en", "de", "es", "it", "pt"};
};

// Exact, case-sensitive; nullopt for any other text.
template <class E>
constexpr std::optional<E> decode_choice(std::string_view text) {
  for (std::size_t i = 0; i < Choices<E>::names.size(); ++i) {
    if (Choices<E>::names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

template <class E>
constexpr std::string_view choice_name(E value) {
  return Choices<E>::names[static_cast<std::size_t>(value)];
}

}  // namespace kavro::app
