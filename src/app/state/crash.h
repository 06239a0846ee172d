// What the application keeps of a failure that ended a task (an exception
// caught at the task's boundary): the text of the last one in "crash.txt" in
// the log directory, for the next start to show once.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>

namespace kavro::app {

inline constexpr const char* kCrashFileName = "crash.txt";

// Thrown by code that cannot go on; carries where it gave up.
class Panic : public std::runtime_error {
 public:
  Panic(const std::string& message, std::source_location where) : std::runtime_error(message), where_(where) {}
  const std::source_location& where() const { return where_; }

 private:
  std::source_location where_;
};

[[noreturn]] void panic(const std::string& message, std::source_location where = std::source_location::current());

struct PanicInfo {
  std::string file;  // the source file, from "src/" (or "tests/") on
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  std::optional<std::string> message;
};

// The panic's own location for a Panic; for any other exception, the
// boundary that caught it, with the exception's text when it has one.
PanicInfo panic_info(const std::exception_ptr& error, const std::source_location& boundary);

// "panicked at {file}:{line}:{column}", then ":\n" and the message when there
// is one; no trailing newline.
std::string crash_text(const PanicInfo& info);

// Replaces "crash.txt" in the log directory, readable by the user alone. When
// it cannot be written (or there is no log directory), the text goes to
// standard error, so the panic is never lost without a trace.
void write_crash_file(const std::filesystem::path& log_dir, const PanicInfo& info);

}  // namespace kavro::app
