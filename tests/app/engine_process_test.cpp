// Engine processes: start-up in a private directory with a cleared
// environment, no inherited descriptors, the standard-error tail, the end of
// an engine, the temporary root and the removal of stale roots.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "app/client/supervision.h"
#include "app/client/temp_root.h"
#include "base/utf8.h"
#include "engine_fakes.h"
#include "state_support.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;

// Descriptor number to what it refers to ("pipe:[123]", a path, ...).
std::map<std::string, std::string> open_descriptors(const std::string& proc_dir) {
  std::map<std::string, std::string> fds;
  for (const auto& entry : fs::directory_iterator(proc_dir + "/fd")) {
    std::error_code error;
    fds[entry.path().filename().string()] = fs::read_symlink(entry.path(), error).string();
  }
  return fds;
}

std::string raw_reply(app::EngineProcess& engine) {
  auto frame = app::engine_exchange(engine, "\"Info\"", app::kMaxOtherReply, 30);
  if (!frame) return "<" + std::string(ipc::wire_code(frame.error().code)) + ">";
  return frame->payload;
}

bool is_hex16(const std::string& text) {
  return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(EngineStart, PrivateDirectoryLivesAndGoesWithTheRecord) {
  fs::path private_dir, working_copy;
  pid_t pid = 0;
  {
    auto engine = spawn_real();
    pid = pid_of(engine);
    private_dir = engine.private_dir;
    const auto root = app::session_temp_root();
    ASSERT_TRUE(root);
    EXPECT_EQ(private_dir.parent_path(), *root);
    const std::string name = private_dir.filename().string();
    EXPECT_EQ(name.substr(0, 2), "w-");
    EXPECT_TRUE(is_hex16(name.substr(2)));
    EXPECT_TRUE(fs::is_directory(private_dir));
    EXPECT_EQ(raw_reply(engine).substr(0, 7), "{\"Err\":");  // Info without a document

    working_copy = *root / ("doc-" + app::random_hex() + ".pdf");
    write_file(working_copy.string(), "copie");
    engine.working_copy = working_copy;
    EXPECT_TRUE(engine.path.empty());
    EXPECT_EQ(engine.page_total, 0u);
    EXPECT_FALSE(engine.locked || engine.password || engine.stamp);
  }
  EXPECT_FALSE(fs::exists(private_dir));
  EXPECT_FALSE(fs::exists(working_copy));
  EXPECT_EQ(::kill(pid, 0), -1);  // killed and reaped, not a zombie
  EXPECT_EQ(errno, ESRCH);
}

TEST(EngineStart, ChildrenInheritNoDescriptors) {
  // Descriptors the application holds without close-on-exec, such as a
  // window-system connection, must not reach an engine.
  const ScratchDir scratch;
  const std::string bait_path = scratch.path + "/bait";
  write_file(bait_path, "x");
  app::UniqueFd bait(::open(bait_path.c_str(), O_RDONLY));
  ASSERT_TRUE(bait);
  auto first = spawn_real();
  auto second = spawn_real();
  std::vector<std::map<std::string, std::string>> fds;
  for (auto* engine : {&first, &second}) {
    ASSERT_EQ(raw_reply(*engine).substr(0, 7), "{\"Err\":");
    fds.push_back(open_descriptors("/proc/" + std::to_string(pid_of(*engine))));
    for (const char* standard : {"0", "1", "2"}) {
      ASSERT_TRUE(fds.back().count(standard));
      EXPECT_EQ(fds.back().at(standard).substr(0, 5), "pipe:");
    }
  }
  // Whatever else an engine holds it opened itself: neither the bait nor any
  // pipe of the other engine.
  for (std::size_t i = 0; i < 2; ++i) {
    std::set<std::string> other;
    for (const auto& [fd, target] : fds[1 - i]) other.insert(target);
    for (const auto& [fd, target] : fds[i]) {
      EXPECT_NE(target, bait_path) << fd;
      EXPECT_FALSE(other.count(target)) << "engine " << i << ": " << fd << " -> " << target;
    }
  }
  // The fake engine, which opens nothing, holds exactly the three.
  auto fake = spawn_fake("fds");
  EXPECT_EQ(raw_reply(fake), "0\n1\n2\n");
}

TEST(EngineStart, ClearedEnvironmentArgumentsAndOwnSession) {
  auto engine = spawn_fake("env;args;sid");
  const std::string dir = engine.private_dir.string();
  const std::string env = raw_reply(engine);
  std::string expected;
  for (const char* name : {"HOME", "LOCALAPPDATA", "WINDIR", "XDG_DATA_HOME"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && base::lossy_utf8(value) == value) expected += std::string(name) + "=" + value + "\n";
  }
  expected += "TEMP=" + dir + "\nTMP=" + dir + "\nTMPDIR=" + dir + "\n";
  if (!app::host_reserves_huge_pages()) expected += std::string(app::kEngineMallocSetting) + "\n";
  EXPECT_EQ(env, expected);
  EXPECT_EQ(raw_reply(engine), fake_engine_path() + "\nenv;args;sid\n" + dir + "\n");
  EXPECT_EQ(raw_reply(engine), "1");
}

TEST(EngineStart, EnvironmentTable) {
  const char* parent[] = {"PATH=/usr/bin", "XDG_DATA_HOME=/d", "HOME=/h\xFF",       "WINDIR=C:",         "HOME=/second",
                          "HOMEX=/x",      "DISPLAY=:0",       "TMPDIR=/elsewhere", "LOCALAPPDATA=/été", nullptr};
  EXPECT_EQ(app::engine_environment("/r/w-1", parent),
            (std::vector<std::string>{"LOCALAPPDATA=/été", "WINDIR=C:", "XDG_DATA_HOME=/d", "TEMP=/r/w-1", "TMP=/r/w-1",
                                      "TMPDIR=/r/w-1", "MIMALLOC_LARGE_OS_PAGES=1"}));
  // The allocator's setting would take the host's reserved huge pages.
  EXPECT_EQ(app::engine_environment("/r/w-1", parent, true),
            (std::vector<std::string>{"LOCALAPPDATA=/été", "WINDIR=C:", "XDG_DATA_HOME=/d", "TEMP=/r/w-1", "TMP=/r/w-1",
                                      "TMPDIR=/r/w-1"}));
}

TEST(EngineStart, HostsThatReserveHugePages) {
  const fs::path root = temp_folder() / "hugepages";
  const auto size = [&](const char* name, const char* reserved, const char* on_demand) {
    fs::create_directories(root / name);
    write_at(root / name / "nr_hugepages", reserved);
    if (on_demand != nullptr) write_at(root / name / "nr_overcommit_hugepages", on_demand);
  };
  EXPECT_FALSE(app::host_reserves_huge_pages(root));  // no huge pages at all
  size("hugepages-2048kB", "0\n", "0\n");
  size("hugepages-1048576kB", "0\n", "0\n");
  EXPECT_FALSE(app::host_reserves_huge_pages(root));
  size("hugepages-1048576kB", "0\n", "2\n");
  EXPECT_TRUE(app::host_reserves_huge_pages(root));  // on demand
  size("hugepages-1048576kB", "0\n", "0\n");
  size("hugepages-2048kB", "512\n", "0\n");
  EXPECT_TRUE(app::host_reserves_huge_pages(root));
  fs::remove_all(root);
  size("hugepages-2048kB", "0\n", nullptr);
  EXPECT_TRUE(app::host_reserves_huge_pages(root));  // a figure that cannot be read: assumed so
  fs::remove_all(root.parent_path());
}

TEST(EngineStart, Failures) {
  const auto root = app::session_temp_root();
  ASSERT_TRUE(root);
  const auto entries = [&] { return std::distance(fs::directory_iterator(*root), fs::directory_iterator()); };
  const auto before = entries();
  auto missing = app::spawn_engine("/nonexistent/doc-engine", pdfium_dir());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ipc::ErrorCode::internal);
  EXPECT_EQ(missing.error().detail, "lancement du worker : No such file or directory");
  EXPECT_EQ(entries(), before);  // the private directory went again

  auto unset = app::spawn_engine_for_paths({std::nullopt, pdfium_dir()});
  ASSERT_FALSE(unset);
  EXPECT_EQ(unset.error(), ipc::EngineError::internal("chemins du worker"));

  auto no_root = app::spawn_engine_in("/nonexistent/root", engine_path(), pdfium_dir());
  ASSERT_FALSE(no_root);
  EXPECT_EQ(no_root.error(), ipc::EngineError::of(ipc::ErrorCode::io));
  auto no_tmp = app::TempRoot::create("/nonexistent/tmp");
  ASSERT_FALSE(no_tmp);
  EXPECT_EQ(no_tmp.error(), ipc::EngineError::of(ipc::ErrorCode::io));
}

TEST(EngineEnd, PoisonedChildLockLeavesTheProcessAlone) {
  pid_t pid = 0;
  {
    auto engine = spawn_fake("");
    pid = pid_of(engine);
    try {
      auto guard = engine.child->lock();
      throw std::runtime_error("a holder unwinds");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_EQ(::kill(pid, 0), 0);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST(StderrTail, KeepsTheLastBytesAtACharacterBoundary) {
  std::string tail;
  app::append_stderr_chunk(tail, std::string(5000, 'a'));
  EXPECT_EQ(tail, std::string(4096, 'a'));

  // "é" is two bytes; the cut at length - 4096 falls on its second byte.
  tail.clear();
  app::append_stderr_chunk(tail, "x\xC3\xA9" + std::string(4095, 'b'));
  EXPECT_EQ(tail, std::string(4095, 'b'));

  // A character split between two reads becomes replacement characters.
  tail.clear();
  app::append_stderr_chunk(tail, "\xE2\x82");
  app::append_stderr_chunk(tail, "\xAC!");
  EXPECT_EQ(tail, "\xEF\xBF\xBD\xEF\xBF\xBD!");
}

TEST(StderrTail, CapturesTheEnginesStandardError) {
  auto engine = spawn_fake("stderr=première ligne,stderr=seconde,done");
  EXPECT_EQ(raw_reply(engine), "\"Done\"");
  std::string text;
  for (int i = 0; i < wait_ms(2000) / 10 && text.find("seconde") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    text = **engine.stderr_tail->lock();
  }
  EXPECT_EQ(text, "première ligne\nseconde\n");
}

TEST(LossyString, ReplacesEachMaximalInvalidSequence) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain / é € 𝄞", "plain / é € 𝄞"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // cut short: one replacement
      {"\xE2\x82"
       "A",
       "\xEF\xBF\xBD"
       "A"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base::lossy_utf8(in), out);
}

TEST(RandomHex, SixteenDigitsNewEveryCallOnEveryThread) {
  std::vector<std::vector<std::string>> made(4);
  std::vector<std::thread> threads;
  for (auto& list : made) {
    threads.emplace_back([&list] {
      for (int i = 0; i < 2000; ++i) list.push_back(app::random_hex());
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> all;
  for (const auto& list : made) {
    for (const auto& hex : list) {
      EXPECT_TRUE(is_hex16(hex)) << hex;
      all.insert(hex);
    }
  }
  EXPECT_EQ(all.size(), 8000u);
}

TEST(FileStamp, SizeTimeAndFingerprint) {
  const ScratchDir scratch;
  const std::string& dir = scratch.path;
  const std::string file = dir + "/f.pdf";
  write_file(file, std::string(1234, 'x'));
  const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  ASSERT_EQ(::symlink(file.c_str(), (dir + "/link").c_str()), 0);
  const auto stamp = app::file_mtime(dir + "/link");  // links are followed
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->size, 1234u);
  EXPECT_EQ(stamp->modified, (app::FileTime{1'700'000'000, 123}));
  EXPECT_EQ(app::file_fingerprint(*stamp), "1234-1700000000");
  EXPECT_EQ(app::file_fingerprint({1234, std::nullopt}), "1234-0");
  EXPECT_EQ(app::file_fingerprint({5, app::FileTime{-20, 0}}), "5-0");
  EXPECT_FALSE(app::file_mtime(dir + "/missing"));
}

TEST(TempRoot, SessionRootIsMadeOnceAndLocked) {
  const auto first = app::session_temp_root();
  const auto second = app::session_temp_root();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(first->parent_path(), app::system_temp_dir());
  EXPECT_EQ(first->filename().string().substr(0, 9), "pdfkavro-");
  EXPECT_TRUE(is_hex16(first->filename().string().substr(9)));
  struct stat info {};
  ASSERT_EQ(::stat(first->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  app::UniqueFd lock(::open((*first / app::kRootLockName).c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(lock);
  EXPECT_NE(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);  // held for the life of the process
}

TEST(TempRoot, AnUnusableTmpdirFallsBackToTmp) {
  const std::string dir = make_temp_dir();
  write_file(dir + "/file", "x");
  for (const std::string& bad : {dir + "/missing", dir + "/file"}) {
    test::ScopedEnv tmpdir("TMPDIR", bad);
    EXPECT_EQ(app::unusable_tmpdir(), bad);
    EXPECT_EQ(app::system_temp_dir(), "/tmp");
  }
  for (const std::optional<std::string>& good : {std::optional<std::string>(dir), std::optional<std::string>()}) {
    test::ScopedEnv tmpdir("TMPDIR", good);
    EXPECT_FALSE(app::unusable_tmpdir());
    EXPECT_EQ(app::system_temp_dir(), good.value_or("/tmp"));
  }
}

void set_mtime(const fs::path& path, std::chrono::system_clock::time_point when) {
  const auto since = when.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(seconds.count()),
       static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(TempRoot, StaleRootsGoLiveOnesStay) {
  using namespace std::chrono_literals;
  const ScratchDir scratch;
  const fs::path tmp = scratch.path;
  const auto now = std::chrono::system_clock::now();
  const auto old = now - 3600s - 500ms;

  // Another instance that still runs: its root is old but its lock is held.
  auto live = app::TempRoot::create(tmp);
  ASSERT_TRUE(live);
  fs::create_directory(live->path() / "w-0123456789abcdef");
  // Instances that have ended, one of them a window that crashed two minutes
  // ago: their locks went with them. One that ended ten seconds ago (or is
  // being made) waits a little longer.
  fs::path ended, crashed, just;
  for (fs::path* root : {&ended, &crashed, &just}) {
    auto gone = app::TempRoot::create(tmp);
    ASSERT_TRUE(gone);
    *root = gone->path();
    fs::create_directory(gone->path() / "w-0123456789abcdef");
  }
  struct Case {
    std::string name;
    std::chrono::system_clock::time_point modified;
    bool removed;
  };
  const Case dirs[] = {
      {"pdfkavro-old", old, true},  {"pdfkavro-exact", now - 3600s, false}, {"pdfkavro-future", now + 100s, false},
      {"pdfkavro-own", old, false}, {"pdfkavro-stranger", old, false},      {"other-old", old, false},
  };
  for (const auto& c : dirs) fs::create_directory(tmp / c.name);
  // Only root can give a directory away; otherwise it stands in for one that
  // another user made and could not remove here anyway.
  if (::chown((tmp / "pdfkavro-stranger").c_str(), 65534, 65534) != 0) fs::remove(tmp / "pdfkavro-stranger");
  write_file((tmp / "pdfkavro-file").string(), "x");
  fs::create_directory(tmp / "target");
  fs::create_directory_symlink(tmp / "target", tmp / "pdfkavro-link");
  for (const auto& c : dirs) {
    if (fs::exists(tmp / c.name)) set_mtime(tmp / c.name, c.modified);
  }
  for (const char* name : {"pdfkavro-file", "pdfkavro-link", "target"}) set_mtime(tmp / name, old);
  set_mtime(live->path(), old);
  set_mtime(ended, old);
  set_mtime(crashed, now - 120s);
  set_mtime(just, now - 10s);

  EXPECT_EQ(app::clean_stale_roots(tmp, tmp / "pdfkavro-own", now), 3u);
  for (const auto& c : dirs) {
    if (c.name == "pdfkavro-stranger" && ::geteuid() != 0) continue;
    EXPECT_EQ(fs::exists(tmp / c.name), !c.removed) << c.name;
  }
  EXPECT_TRUE(fs::exists(live->path() / "w-0123456789abcdef"));
  EXPECT_FALSE(fs::exists(ended));
  EXPECT_FALSE(fs::exists(crashed));
  EXPECT_TRUE(fs::exists(just / "w-0123456789abcdef"));
  for (const char* name : {"pdfkavro-file", "pdfkavro-link", "target"}) EXPECT_TRUE(fs::exists(tmp / name)) << name;
}

}  // namespace
}  // namespace kavro::test
