#include "engine/engine_main.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "engine/confine.h"
#include "engine/loop.h"
#include "fonts/font_dirs.h"
#include "pdf/engine_library.h"

namespace kavro::engine {
namespace {

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Parent directory as a path library sees it: trailing slashes do not count,
// and neither the empty text nor "/" has a parent.
std::string parent_of(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || path == "/") return {};
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  std::string parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  return parent.empty() ? "/" : parent;
}

std::optional<std::string> existing_directory(const char* path) {
  struct stat info {};
  if (path == nullptr || ::stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
  return std::string(path);
}

// Replies get a private copy of descriptor 1, and descriptor 1 then points at
// standard error, so no library can write into the reply stream.
int take_reply_descriptor() {
  const int replies = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (replies >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
  return replies;
}

}  // namespace

EnginePaths derive_engine_paths(const std::string& pdfium_dir) {
  EnginePaths paths;
  paths.library = join_path(pdfium_dir, "libpdfium.so");
  paths.base = parent_of(pdfium_dir);
  paths.ocr_dir = join_path(paths.base, "ocr");
  paths.fonts_dir = join_path(paths.base, "fonts");
  return paths;
}

int engine_main(int argc, char** argv, void (*confined)()) {
  const int reply_fd = take_reply_descriptor();
  (void)std::signal(SIGPIPE, SIG_IGN);
  // What the engine writes is a document's content, read back only by the
  // window (which gives the user's file its own mode): the owner's alone.
  (void)::umask(077);

  const std::string pdfium_dir = argc > 1 ? argv[1] : "";
  const auto private_dir = existing_directory(argc > 2 ? argv[2] : nullptr);
  confine_process(private_dir);
  if (confined != nullptr) confined();

  const EnginePaths paths = derive_engine_paths(pdfium_dir);
  std::string reason;
  if (!pdf::load_engine_library(paths.library, reason)) {
    (void)std::fprintf(stderr, "bibliothèque PDFium introuvable (%s) [dossier reçu : %s]\n", reason.c_str(),
                       pdfium_dir.c_str());
    return 3;
  }
  if (reply_fd < 0) {
    pdf::release_engine_library();
    return 0;
  }

  fonts::set_font_dirs({paths.fonts_dir});
  ipc::FdSource input(STDIN_FILENO);
  ipc::FdSink output(reply_fd);
  EngineState state;
  state.ocr.dir = paths.ocr_dir;
  serve_requests(input, output, state);
  // Every reply has been written: tearing a large document down object by
  // object would only delay the exit the application waits for.
  std::_Exit(0);
}

}  // namespace kavro::engine
