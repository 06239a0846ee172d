// Runs the real doc-engine as a child process and speaks frames with it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::test {

std::string stage_dir();
std::string pdfium_dir();     // <stage>/share/pdf-kavro/pdfium
std::string engine_path();    // <stage>/bin/doc-engine
std::string make_temp_dir();  // a fresh directory under TMPDIR
std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
// The names in a directory, "." and ".." left out.
std::set<std::string> dir_entries(const std::string& dir);
// What a shell command writes on its standard output.
std::string command_output(const std::string& command);
// The words of a text (split at white space), sorted: text read in another
// order compares equal.
std::vector<std::string> sorted_words(const std::string& text);

// Mounts an empty file system of `bytes` on `dir` for the calling process
// alone (a mount namespace of its own): a disk that fills up. For a child
// process; false where the system does not allow it.
bool mount_small_disk(const std::string& dir, std::size_t bytes);
// Whether mount_small_disk works here, tried in a child.
bool small_disks_possible();

// Waiting limits of the tests: `base_ms` times KAVRO_TEST_TIME_FACTOR (time_factor.h), so a busy or
// small machine can stretch every limit at once.
int wait_ms(int base_ms);
// How long a request may take before the test gives up on it: generous, since recognition and
// conversions run for tens of seconds on a loaded 2-core machine.
inline constexpr int kReplyWaitMs = 180'000;

struct Reply {
  std::uint8_t kind = 0;  // 0 JSON, 1 raw
  std::string payload;
};

class EngineProcess {
 public:
  // Starts doc-engine with the given arguments (default: the staged PDFium
  // directory and a fresh private directory). `in_child` runs in the child
  // before the engine starts, given the private directory; the child ends
  // with status 126 when it returns false.
  explicit EngineProcess(std::optional<std::vector<std::string>> args = std::nullopt,
                         const std::function<bool(const std::string&)>& in_child = {});
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  const std::string& private_dir() const { return private_dir_; }
  pid_t pid() const { return pid_; }

  // Sends one request frame with this body.
  bool send(std::string_view body);
  // Sends raw bytes (for broken frames).
  bool send_raw(std::string_view bytes);
  // Reads one reply frame; nullopt when the stream ended or nothing came within `timeout_ms`.
  std::optional<Reply> read_reply(int timeout_ms = wait_ms(kReplyWaitMs));
  // Sends and reads; the JSON text of a JSON reply, or "<raw N>" for bytes.
  std::string request(std::string_view body, int timeout_ms = wait_ms(kReplyWaitMs));

  void close_input();
  // Waits for the exit; returns the status as from waitpid, or -1.
  int wait_exit(int timeout_ms = wait_ms(30'000));
  std::string stderr_text();

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string private_dir_;
  std::string err_text_;
  bool exited_ = false;
  int status_ = -1;
};

// A JSON string literal of `text` (for building request bodies).
std::string json_quote(std::string_view text);

// The body of an Open request; an empty password is sent as none.
std::string open_request(const std::string& path, const std::string& password = "");

}  // namespace kavro::test
