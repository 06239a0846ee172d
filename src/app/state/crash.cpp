#include "app/state/crash.h"

#include <cstdio>
#include <string_view>

#include "app/state/output_files.h"

namespace kavro::app {
namespace {

// The build's absolute source path says nothing useful and names the builder:
// keep it from the project's "src/" (or "tests/") on.
std::string source_file_name(std::string_view file) {
  std::size_t cut = file.rfind("/src/");
  const std::size_t tests = file.rfind("/tests/");
  if (tests != std::string_view::npos && (cut == std::string_view::npos || tests > cut)) cut = tests;
  if (cut != std::string_view::npos) file.remove_prefix(cut + 1);
  return std::string(file);
}

PanicInfo at(const std::source_location& where, std::optional<std::string> message) {
  return {source_file_name(where.file_name()), where.line(), where.column(), std::move(message)};
}

}  // namespace

void panic(const std::string& message, std::source_location where) { throw Panic(message, where); }

PanicInfo panic_info(const std::exception_ptr& error, const std::source_location& boundary) {
  try {
    std::rethrow_exception(error);
  } catch (const Panic& failure) {
    return at(failure.where(), failure.what());
  } catch (const std::exception& failure) {
    return at(boundary, failure.what());
  } catch (...) {
    return at(boundary, std::nullopt);
  }
}

std::string crash_text(const PanicInfo& info) {
  std::string text = "panicked at " + info.file + ":" + std::to_string(info.line) + ":" + std::to_string(info.column);
  if (info.message) text += ":\n" + *info.message;
  return text;
}

void write_crash_file(const std::filesystem::path& log_dir, const PanicInfo& info) {
  const std::string text = crash_text(info);
  if (!log_dir.empty() && write_file_replacing(log_dir / kCrashFileName, text, kPrivateFileMode)) return;
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace kavro::app
