// Renders every page of one PDF through the real doc-engine, as the page view
// does: one Render request per page at a fixed width, timed from the request
// to the last byte of the JPEG reply.
//
//   engine_render_bench STAGE_DIR WIDTH FILE.pdf [OUT_DIR]
//
// Prints "open <ms>", then "page <n> <ms> <bytes>" per page (n from 1), then
// "total <ms>" (start of the engine to the last reply). With OUT_DIR the
// JPEGs are kept as OUT_DIR/e-<n>.jpg.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "engine_render_bench: %s\n", why.c_str());
  std::exit(1);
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
      ::execv(program.c_str(), argv);
      ::_exit(127);
    }
    ::close(to_engine[0]);
    ::close(from_engine[1]);
    in_ = to_engine[1];
    out_ = from_engine[0];
  }

  ~Engine() {
    ::close(in_);
    ::close(out_);
    ::waitpid(pid_, nullptr, 0);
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

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) die("usage: engine_render_bench STAGE_DIR WIDTH FILE.pdf [OUT_DIR]");
  const std::string stage = argv[1];
  const int width = std::atoi(argv[2]);
  const std::string file = argv[3];
  const std::string out_dir = argc > 4 ? argv[4] : "";

  char dir[] = "/tmp/kavro-render-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr) die("mkdtemp");

  const auto start = Clock::now();
  {
    Engine engine(stage, dir);
    const auto opened = engine.request("{\"Open\":{\"path\":" + json_string(file) + ",\"password\":null}}");
    if (opened.second.rfind("{\"Opened\":", 0) != 0) die("open: " + opened.second);
    std::printf("open %.3f\n", ms_since(start));
    // {"Opened":{"pages":[[w,h],[w,h]...],...}: one "[" per page after the list's own.
    const std::string& json = opened.second;
    const std::size_t list = json.find("\"pages\":[");
    int pages = 0;
    for (std::size_t at = list + 9; at < json.size() && json[at] != ']'; at = json.find(']', at) + 1) {
      if (json[at] == ',') ++at;
      if (json[at] != '[') break;
      ++pages;
    }

    for (int page = 0; page < pages; ++page) {
      const auto asked = Clock::now();
      const auto reply = engine.request("{\"Render\":{\"index\":" + std::to_string(page) +
                                        ",\"width\":" + std::to_string(width) + "}}");
      const double ms = ms_since(asked);
      if (reply.first != 1) die("page " + std::to_string(page + 1) + ": " + reply.second);
      std::printf("page %d %.3f %zu\n", page + 1, ms, reply.second.size());
      if (!out_dir.empty()) {
        std::ofstream(out_dir + "/e-" + std::to_string(page + 1) + ".jpg", std::ios::binary) << reply.second;
      }
    }
    engine.request("\"Close\"");
  }
  std::printf("total %.3f\n", ms_since(start));
  const std::string cleanup = "rm -rf '" + std::string(dir) + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
