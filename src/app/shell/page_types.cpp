// Build-time tool: writes the page's TypeScript types of the wire records,
// the commands' fixed choices, and its command door (names, arguments and
// replies), from the same tables the C++ codecs and commands use.
// Usage: page_types OUTPUT.ts
#include <array>
#include <cctype>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "app/commands/choices.h"
#include "app/commands/command_names.h"
#include "ipc/record_codec.h"

namespace {

using namespace kavro::ipc;
using codec::FloatsOf;
using codec::OptionalOf;
using codec::PairOf;
using codec::VectorOf;
using schema::Record;

template <class T>
std::string ts_type() {
  if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return "number";
  } else if constexpr (VectorOf<T>::value) {
    return ts_type<typename VectorOf<T>::Element>() + "[]";
  } else if constexpr (FloatsOf<T>::value) {
    std::string text = "[";
    for (std::size_t i = 0; i < FloatsOf<T>::size; ++i) text += i == 0 ? "number" : ", number";
    return text + "]";
  } else if constexpr (PairOf<T>::value) {
    return "[" + ts_type<typename T::first_type>() + ", " + ts_type<typename T::second_type>() + "]";
  } else if constexpr (std::is_same_v<T, Ann>) {
    return "Ann";
  } else {
    static_assert(!Record<T>::shape.page_name.empty(), "a record the page receives needs its page name");
    return std::string(Record<T>::shape.page_name);
  }
}

template <class T>
void write_record(std::ostream& out) {
  constexpr const auto& shape = Record<T>::shape;

  if constexpr (shape.tuple) {
    out << "export type " << shape.page_name << " = [";
    bool first = true;
    schema::for_each_field(Record<T>::fields, [&](const auto& field) {
      using Member = std::decay_t<decltype(std::declval<T>().*(std::decay_t<decltype(field)>::member))>;
      out << (first ? "" : ", ") << ts_type<Member>();
      first = false;
    });
    out << "];\n\n";
  } else {
    out << "export interface " << shape.page_name << " {\n";
    schema::for_each_field(Record<T>::fields, [&](const auto& field) {
      using Member = std::decay_t<decltype(std::declval<T>().*(std::decay_t<decltype(field)>::member))>;
      std::string type;
      bool omitted = false;
      if constexpr (OptionalOf<Member>::value) {
        type = ts_type<typename Member::value_type>();
        omitted = field.presence == codec::Presence::optional_trailing;
        if (!omitted) type += " | null";
      } else {
        type = ts_type<Member>();
      }
      if (!field.page_type.empty()) type = field.page_type;
      out << "  " << field.key << (omitted ? "?: " : ": ") << type << ";\n";
    });
    out << "}\n\n";
  }
}

template <std::size_t N>
void write_names(std::ostream& out, std::string_view constant, const std::array<std::string_view, N>& names) {
  out << "export const " << constant << " = [\n";
  std::size_t column = 0;
  for (const auto name : names) {
    if (column == 0) out << " ";
    out << " \"" << name << "\",";
    column += name.size() + 4;
    if (column > 100) {
      out << "\n";
      column = 0;
    }
  }
  if (column != 0) out << "\n";
  out << "] as const;\n\n";
}

template <class E>
void write_choice(std::ostream& out) {
  using kavro::app::Choices;
  out << "export type " << Choices<E>::page_name << " =";
  for (const auto name : Choices<E>::names)
    out << (name == Choices<E>::names.front() ? " \"" : " | \"") << name << "\"";
  out << ";\n";
}

// The argument object's type: the members of the signature, each on its line.
void write_args(std::ostream& out, std::string_view args) {
  if (args.empty()) {
    out << "Record<never, never>;\n";
    return;
  }
  out << "{\n";
  while (!args.empty()) {
    const std::size_t end = args.find("; ");
    out << "    " << args.substr(0, end) << ";\n";
    args = end == std::string_view::npos ? std::string_view() : args.substr(end + 2);
  }
  out << "  };\n";
}

void write_commands(std::ostream& out) {
  using kavro::app::kCommandSignatures;
  out << "// The argument object of each command, as the command reads it.\n"
         "export interface CommandArgMap {\n";
  for (const auto& command : kCommandSignatures) {
    out << "  " << command.name << ": ";
    write_args(out, command.args);
  }
  out << "}\n\n"
         "// The reply of each command; Uint8Array for raw bytes.\n"
         "export interface CommandReplyMap {\n";
  for (const auto& command : kCommandSignatures) out << "  " << command.name << ": " << command.reply << ";\n";
  out << "}\n";
}

// The capitalised names in the commands' types that `body` does not export:
// the records the commands compose, which the page keeps in its own file.
std::set<std::string> imported_types(const std::string& body) {
  std::set<std::string, std::less<>> defined{"Uint8Array"};
  for (const std::string_view opening : {"export type ", "export interface "}) {
    for (std::size_t at = body.find(opening); at != std::string::npos; at = body.find(opening, at + 1)) {
      const std::size_t start = at + opening.size();
      defined.emplace(body.substr(start, body.find_first_of(" =", start) - start));
    }
  }
  std::set<std::string> names;
  for (const auto& command : kavro::app::kCommandSignatures) {
    for (const std::string_view text : {command.args, command.reply}) {
      const auto word_char = [&](std::size_t at) { return std::isalnum(static_cast<unsigned char>(text[at])) != 0; };
      for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i;
        while (end < text.size() && word_char(end)) ++end;
        if (end == i) {
          ++i;
          continue;
        }
        const std::string_view word = text.substr(i, end - i);
        if (std::isupper(static_cast<unsigned char>(word.front())) != 0 && !defined.contains(word)) names.emplace(word);
        i = end;
      }
    }
  }
  return names;
}

std::string page_types() {
  std::ostringstream out;
  write_names(out, "annTags", schema::kAnnTags);
  out << "export type AnnTag = (typeof annTags)[number];\n\n"
         "// One annotation as the page draws it, tagged by \"k\"; the fields by tag are\n"
         "// checked where the annotation tools build them.\n"
         "export interface Ann {\n"
         "  k: AnnTag;\n"
         "  page: number;\n"
         "  [field: string]: unknown;\n"
         "}\n\n";
  write_record<ObjectRef>(out);
  write_record<FieldValue>(out);
  write_record<TextEdit>(out);
  write_record<Existing>(out);
  write_record<Field>(out);
  write_record<Span>(out);
  write_record<Block>(out);
  write_record<Ch>(out);
  write_record<OutlineItem>(out);
  write_record<Decor>(out);
  write_record<Address>(out);
  write_record<Bill>(out);
  write_record<Issue>(out);
  write_record<Found>(out);
  write_record<Hit>(out);
  write_record<SigInfo>(out);
  write_record<Report>(out);
  write_record<Options>(out);
  write_record<DocProps>(out);
  write_choice<kavro::app::PageOp>(out);
  write_choice<kavro::app::ScanOp>(out);
  write_choice<kavro::app::ImposeMode>(out);
  write_choice<kavro::app::PhotoMode>(out);
  write_choice<kavro::app::ConvertKind>(out);
  write_choice<kavro::app::BillPlace>(out);
  write_choice<kavro::app::ReferenceKind>(out);
  write_choice<kavro::app::Language>(out);
  out << "\n";
  write_names(out, "commandNames", kavro::app::kCommandNames);
  out << "export type CommandName = (typeof commandNames)[number];\n\n";
  write_commands(out);

  std::string head =
      "// Generated by the build (src/app/shell/page_types.cpp) from the wire-record\n"
      "// schema, the commands' choices and the command table. Do not edit: change\n"
      "// those instead.\n";
  const auto imports = imported_types(out.str());
  if (!imports.empty()) {
    head += "import type {";
    for (const auto& name : imports) head += (name == *imports.begin() ? " " : ", ") + name;
    head += " } from \"./types\";\n";
  }
  return head + "\n" + out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: page_types OUTPUT.ts\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << page_types();
  out.close();
  if (!out) {
    std::cerr << "page_types: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
