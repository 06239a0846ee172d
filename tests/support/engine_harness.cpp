#include "engine_harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ipc/json_writer.h"
#include "time_factor.h"

namespace kavro::test {

std::string stage_dir() { return KAVRO_STAGE_DIR; }
std::string pdfium_dir() { return stage_dir() + "/share/pdf-kavro/pdfium"; }
std::string engine_path() { return stage_dir() + "/bin/doc-engine"; }

int wait_ms(int base_ms) { return base_ms * time_factor(); }

std::string make_temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/kavro-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return pattern;
}

std::set<std::string> dir_entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(d);
  }
  return names;
}

std::vector<std::string> sorted_words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  std::sort(out.begin(), out.end());
  return out;
}

std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    ::pclose(pipe);
  }
  return out;
}

bool mount_small_disk(const std::string& dir, std::size_t bytes) {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  // Nothing mounted here reaches the namespace the tests run in.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string options = "size=" + std::to_string(bytes);
  return ::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

bool small_disks_possible() {
  const std::string dir = make_temp_dir();
  const pid_t child = ::fork();
  if (child == 0) ::_exit(mount_small_disk(dir, 4096) ? 0 : 1);
  int status = -1;
  if (child > 0) ::waitpid(child, &status, 0);
  ::rmdir(dir.c_str());
  return child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string json_quote(std::string_view text) {
  std::string out;
  ipc::append_json_string(out, text);
  return out;
}

std::string open_request(const std::string& path, const std::string& password) {
  return "{\"Open\":{\"path\":" + json_quote(path) +
         ",\"password\":" + (password.empty() ? std::string("null") : json_quote(password)) + "}}";
}

EngineProcess::EngineProcess(std::optional<std::vector<std::string>> args,
                             const std::function<bool(const std::string&)>& in_child) {
  if (!args) {
    private_dir_ = make_temp_dir();
    args = std::vector<std::string>{pdfium_dir(), private_dir_};
  }
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    if (in_child && !in_child(private_dir_)) ::_exit(126);
    std::vector<char*> argv;
    std::string program = engine_path();
    argv.push_back(program.data());
    for (auto& arg : *args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  in_ = in_pipe[1];
  out_ = out_pipe[0];
  err_ = err_pipe[0];
  ::fcntl(err_, F_SETFL, O_NONBLOCK);
}

EngineProcess::~EngineProcess() {
  if (in_ >= 0) ::close(in_);
  if (!exited_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
  if (!private_dir_.empty()) {
    const std::string command = "rm -rf '" + private_dir_ + "'";
    [[maybe_unused]] int ignored = std::system(command.c_str());
  }
}

bool EngineProcess::send_raw(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(in_, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

bool EngineProcess::send(std::string_view body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  const char header[4] = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                          static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
  return send_raw(std::string_view(header, 4)) && send_raw(body);
}

namespace {

bool read_exact(int fd, char* out, std::size_t size, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::size_t have = 0;
  while (have < size) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t got = ::read(fd, out + have, size - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    have += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::optional<Reply> EngineProcess::read_reply(int timeout_ms) {
  unsigned char header[4];
  if (!read_exact(out_, reinterpret_cast<char*>(header), 4, timeout_ms)) return std::nullopt;
  const std::uint32_t n =
      header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<std::uint32_t>(header[3]) << 24);
  if (n == 0) return std::nullopt;
  std::string body(n, '\0');
  if (!read_exact(out_, body.data(), n, timeout_ms)) return std::nullopt;
  return Reply{static_cast<std::uint8_t>(body[0]), body.substr(1)};
}

std::string EngineProcess::request(std::string_view body, int timeout_ms) {
  if (!send(body)) return "<send failed>";
  auto reply = read_reply(timeout_ms);
  if (!reply) return "<no reply>";
  if (reply->kind == 1) return "<raw " + std::to_string(reply->payload.size()) + ">";
  return reply->payload;
}

void EngineProcess::close_input() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

int EngineProcess::wait_exit(int timeout_ms) {
  if (exited_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exited_ = true;
      status_ = status;
      return status;
    }
    ::usleep(2000);
  }
  return -1;
}

std::string EngineProcess::stderr_text() {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(err_, buffer, sizeof buffer);
    if (got <= 0) break;
    err_text_.append(buffer, static_cast<std::size_t>(got));
  }
  return err_text_;
}

}  // namespace kavro::test
