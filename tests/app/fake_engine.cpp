// A stand-in for doc-engine that the application's tests script. It is started
// like the engine (argument 1 in the place of the PDFium directory, argument 2
// the private directory), so the script travels as argument 1: groups of
// actions separated by ';', one group per request, actions separated by ','.
// Each group first reads one request frame (end of input ends the program with
// status 0); once the script is used up every request is answered "Done".
//
//   done          reply JSON "Done"
//   json=TEXT     reply JSON TEXT (no ',' or ';' in it)
//   raw=N         reply N raw bytes 'x'
//   echo          reply the request body as raw bytes
//   header=N      write a bare 4-byte length N
//   byte=B        write one byte of value B
//   garbage=N     write N bytes 'g'
//   sleep=MS      sleep MS milliseconds
//   stall         sleep until killed
//   exit=N        end with status N
//   signal=N      raise signal N
//   stderr=TEXT   write TEXT and a line feed on standard error
//   env / args / fds / sid   reply raw: the environment, the arguments, the
//                 open descriptors (one per line), "1" when this process leads
//                 its own session
//   opened=N      reply JSON Opened with N pages of 612 x 792, not locked
//   sizes=KEY     reply JSON Sizes [the request's integer member KEY, 0]
//   fonts=N       reply JSON Fonts with the N names "F0", "F1", ...
//   copy          copy the document (the path of the last Open or Reopen) to
//                 the request's "out" or "dest"; only its first "end" bytes
//                 when the request has "end"
//   exitif=PATH   end with status 3 when PATH exists
//   record=PATH   append the request body and a line feed to PATH
//   file=PATH     reply JSON: the text of PATH (for replies with ',' or ';')
//
// A script that starts with '@' is chosen by request instead: groups
// "Kind:actions" separated by ';', each request running the group of its
// variant name ("Open", "Render", ...), or of "*", else answered "Done". Every
// engine started with it behaves the same, whatever it was asked before.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

bool read_exact(char* out, std::size_t size) {
  std::size_t have = 0;
  while (have < size) {
    const ssize_t got = ::read(0, out + have, size - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    have += static_cast<std::size_t>(got);
  }
  return true;
}

std::string length_bytes(std::uint32_t n) {
  return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF), static_cast<char>((n >> 16) & 0xFF),
          static_cast<char>((n >> 24) & 0xFF)};
}

void reply(std::uint8_t kind, std::string_view payload) {
  std::string frame = length_bytes(static_cast<std::uint32_t>(payload.size() + 1));
  frame.push_back(static_cast<char>(kind));
  frame.append(payload);
  write_all(1, frame);
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::string open_descriptors() {
  std::string out;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return out;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == std::to_string(own)) continue;
    out += name + "\n";
  }
  ::closedir(dir);
  return out;
}

// The text of the string member `key` of a request (no escapes but \" and
// \\ are expected in test paths); empty when absent.
std::string string_member(const std::string& request, const std::string& key) {
  const std::size_t at = request.find("\"" + key + "\":\"");
  if (at == std::string::npos) return {};
  std::string out;
  for (std::size_t i = at + key.size() + 4; i < request.size() && request[i] != '"'; ++i) {
    if (request[i] == '\\' && i + 1 < request.size()) ++i;
    out.push_back(request[i]);
  }
  return out;
}

// The document as the engine would hold it: the file of the last Open or Reopen.
std::string source_path;

void copy_source(const std::string& request) {
  std::string dest = string_member(request, "out");
  if (dest.empty()) dest = string_member(request, "dest");
  std::ifstream in(source_path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (const std::size_t at = request.find("\"end\":"); at != std::string::npos) {
    bytes.resize(std::min<std::size_t>(bytes.size(), std::strtoull(request.c_str() + at + 6, nullptr, 10)));
  }
  std::ofstream(dest, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void run(const std::string& action, const std::string& request, int argc, char** argv) {
  const std::size_t eq = action.find('=');
  const std::string name = action.substr(0, eq);
  const std::string value = eq == std::string::npos ? "" : action.substr(eq + 1);
  const auto number = [&] { return std::strtoull(value.c_str(), nullptr, 10); };
  if (name == "done") {
    reply(0, "\"Done\"");
  } else if (name == "json") {
    reply(0, value);
  } else if (name == "raw") {
    reply(1, std::string(number(), 'x'));
  } else if (name == "echo") {
    reply(1, request);
  } else if (name == "header") {
    write_all(1, length_bytes(static_cast<std::uint32_t>(number())));
  } else if (name == "byte") {
    write_all(1, std::string(1, static_cast<char>(number())));
  } else if (name == "garbage") {
    write_all(1, std::string(number(), 'g'));
  } else if (name == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(number()));
  } else if (name == "stall") {
    for (;;) ::pause();
  } else if (name == "exit") {
    ::_exit(static_cast<int>(number()));
  } else if (name == "signal") {
    std::signal(static_cast<int>(number()), SIG_DFL);
    ::raise(static_cast<int>(number()));
  } else if (name == "stderr") {
    write_all(2, value + "\n");
  } else if (name == "env") {
    std::string out;
    for (char** item = environ; *item != nullptr; ++item) out += std::string(*item) + "\n";
    reply(1, out);
  } else if (name == "args") {
    std::string out;
    for (int i = 0; i < argc; ++i) out += std::string(argv[i]) + "\n";
    reply(1, out);
  } else if (name == "fds") {
    reply(1, open_descriptors());
  } else if (name == "sid") {
    reply(1, ::getsid(0) == ::getpid() ? "1" : "0");
  } else if (name == "opened") {
    std::string pages;
    for (std::uint64_t i = 0; i < number(); ++i) pages += i == 0 ? "[612,792]" : ",[612,792]";
    reply(0, "{\"Opened\":{\"pages\":[" + pages + "],\"locked\":false}}");
  } else if (name == "sizes") {
    const std::size_t at = request.find("\"" + value + "\":");
    const auto member =
        at == std::string::npos ? 0 : std::strtoull(request.c_str() + at + value.size() + 3, nullptr, 10);
    reply(0, "{\"Sizes\":[" + std::to_string(member) + ",0]}");
  } else if (name == "fonts") {
    std::string names;
    for (std::uint64_t i = 0; i < number(); ++i) names += (i == 0 ? "\"F" : ",\"F") + std::to_string(i) + "\"";
    reply(0, "{\"Fonts\":[" + names + "]}");
  } else if (name == "copy") {
    copy_source(request);
  } else if (name == "exitif") {
    if (::access(value.c_str(), F_OK) == 0) ::_exit(3);
  } else if (name == "record") {
    std::ofstream(value, std::ios::binary | std::ios::app) << request << '\n';
  } else if (name == "file") {
    std::ifstream in(value, std::ios::binary);
    reply(0, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  } else {
    write_all(2, "fake engine: unknown action " + name + "\n");
    ::_exit(70);
  }
}

// The variant name of a request body: its first key, or the whole string of
// a request without fields ("SystemFonts").
std::string request_kind(const std::string& request) {
  if (request.size() > 1 && request.front() == '"') return request.substr(1, request.find('"', 1) - 1);
  if (!request.starts_with("{\"")) return {};
  return request.substr(2, request.find('"', 2) - 2);
}

// The actions of a script chosen by request kind.
std::string group_for_kind(const std::vector<std::string>& groups, const std::string& kind) {
  std::string fallback = "done";
  for (const std::string& group : groups) {
    const std::size_t colon = group.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = group.substr(0, colon);
    if (key == kind) return group.substr(colon + 1);
    if (key == "*") fallback = group.substr(colon + 1);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::string script = argc > 1 ? argv[1] : "";
  const bool by_kind = script.starts_with('@');
  const std::vector<std::string> groups =
      script.empty() ? std::vector<std::string>{} : split(by_kind ? script.substr(1) : script, ';');
  for (std::size_t served = 0;; ++served) {
    char header[4];
    if (!read_exact(header, 4)) return 0;
    const std::uint32_t length = static_cast<std::uint8_t>(header[0]) |
                                 (static_cast<std::uint32_t>(static_cast<std::uint8_t>(header[1])) << 8) |
                                 (static_cast<std::uint32_t>(static_cast<std::uint8_t>(header[2])) << 16) |
                                 (static_cast<std::uint32_t>(static_cast<std::uint8_t>(header[3])) << 24);
    std::string request(length, '\0');
    if (!read_exact(request.data(), length)) return 0;
    if (request.starts_with("{\"Open\":") || request.starts_with("{\"Reopen\":")) {
      source_path = string_member(request, "path");
    }
    if (by_kind) {
      for (const std::string& action : split(group_for_kind(groups, request_kind(request)), ',')) {
        run(action, request, argc, argv);
      }
      continue;
    }
    if (served >= groups.size() || groups[served].empty()) {
      reply(0, "\"Done\"");
      continue;
    }
    for (const std::string& action : split(groups[served], ',')) run(action, request, argc, argv);
  }
}
