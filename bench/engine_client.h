// A bare client of the real doc-engine for the benchmarks: starts it from a
// staged tree, sends framed requests and reads the replies, with nothing of
// the application in between.
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "app/client/engine_process.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] inline void die(const std::string& why) {
  std::fprintf(stderr, "bench: %s\n", why.c_str());
  std::exit(1);
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) die("write " + path);
  if (std::fclose(file) != 0) die("close " + path);
}

class Engine {
 public:
  Engine(const std::string& stage, const std::string& private_dir) {
    int to_engine[2], from_engine[2];
    if (::pipe(to_engine) != 0 || ::pipe(from_engine) != 0) die("pipe");
    pid_ = ::fork();
    if (pid_ < 0) die("fork");
    if (pid_ == 0) {
      ::dup2(to_engine[0], 0);
      ::dup2(from_engine[1], 1);
      ::close(to_engine[0]);
      ::close(to_engine[1]);
      ::close(from_engine[0]);
      ::close(from_engine[1]);
      std::string program = stage + "/bin/doc-engine";
      std::string pdfium = stage + "/share/pdf-kavro/pdfium";
      std::string dir = private_dir;
      char* argv[] = {program.data(), pdfium.data(), dir.data(), nullptr};
      // The allocator setting the application starts every engine with.
      std::string setting(kavro::app::kEngineMallocSetting);
      ::putenv(setting.data());
      ::execv(program.c_str(), argv);
      ::_exit(127);
    }
    ::close(to_engine[0]);
    ::close(from_engine[1]);
    in_ = to_engine[1];
    out_ = from_engine[0];
  }

  ~Engine() { finish(); }

  pid_t pid() const { return pid_; }

  // What the process used, as wait4 reports it.
  struct Usage {
    long peak_kib = 0;  // peak resident memory
    double cpu_ms = 0;  // user and system time
  };

  // Closes the engine's input and waits for it; its usage (zero once already
  // finished).
  Usage finish() {
    if (pid_ < 0) return {};
    ::close(in_);
    ::close(out_);
    const Usage used = wait_for(pid_);
    pid_ = -1;
    return used;
  }

  static Usage wait_for(pid_t pid) {
    rusage usage{};
    ::wait4(pid, nullptr, 0, &usage);
    const auto ms = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return {usage.ru_maxrss, ms(usage.ru_utime) + ms(usage.ru_stime)};
  }

  // Sends one request and returns the reply's kind byte and payload.
  std::pair<int, std::string> request(const std::string& body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string frame = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                         static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
    frame += body;
    write_all(frame);
    unsigned char header[4];
    read_all(reinterpret_cast<char*>(header), 4);
    const std::uint32_t length = header[0] | header[1] << 8 | header[2] << 16 | std::uint32_t{header[3]} << 24;
    if (length == 0) die("empty reply");
    std::string reply(length, '\0');
    read_all(reply.data(), length);
    return {static_cast<unsigned char>(reply[0]), reply.substr(1)};
  }

 private:
  void write_all(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = ::write(in_, bytes.data() + done, bytes.size() - done);
      if (put <= 0) die("the engine stopped reading");
      done += static_cast<std::size_t>(put);
    }
  }
  void read_all(char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t got = ::read(out_, out + done, size - done);
      if (got <= 0) die("the engine stopped answering");
      done += static_cast<std::size_t>(got);
    }
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

inline std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

inline std::string open_request(const std::string& file) {
  return "{\"Open\":{\"path\":" + json_string(file) + ",\"password\":null}}";
}

// One Save measured: its time, the engine's peak memory (its Open included)
// and the size of the file written.
struct SaveRun {
  double ms = 0;
  long peak_kib = 0;
  long long bytes = 0;
  double cpu_ms = 0;  // the engine's user and system time, its Open included
};

// Opens `file` in a new engine, saves it with the annotations `add` (a JSON
// list) and nothing else to OUT_DIR/saved.pdf, and ends the engine; stops
// the benchmark on any failure.
inline SaveRun save_with(const std::string& stage, const std::string& file, const std::string& out_dir,
                         const std::string& add) {
  const std::string out = out_dir + "/saved.pdf";
  Engine engine(stage, out_dir);
  if (engine.request(open_request(file)).second.rfind("{\"Opened\":", 0) != 0) die("open failed");
  const auto start = Clock::now();
  const auto reply = engine.request("{\"Save\":{\"out\":" + json_string(out) + ",\"add\":" + add +
                                    R"(,"remove":[],"fields":[],"images":[],"texts":[]})" + "}");
  SaveRun run;
  run.ms = ms_since(start);
  if (reply.second != "\"Done\"") die("save: " + reply.second);
  const Engine::Usage used = engine.finish();
  run.peak_kib = used.peak_kib;
  run.cpu_ms = used.cpu_ms;
  struct stat info {};
  ::stat(out.c_str(), &info);
  run.bytes = static_cast<long long>(info.st_size);
  return run;
}

// The number of pages an Opened reply lists:
// {"Opened":{"pages":[[w,h],[w,h]...],...}, one "[" per page after the list's own.
inline int page_count_of(const std::string& json) {
  const std::size_t list = json.find("\"pages\":[");
  if (list == std::string::npos) return 0;
  int pages = 0;
  for (std::size_t at = list + 9; at < json.size() && json[at] != ']'; at = json.find(']', at) + 1) {
    if (json[at] == ',') ++at;
    if (json[at] != '[') break;
    ++pages;
  }
  return pages;
}

}  // namespace bench
