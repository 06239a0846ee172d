#include "app/client/temp_root.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "base/io.h"
#include "base/utf8.h"

namespace kavro::app {
namespace {

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

// SipHash-1-3 of whole 64-bit words (the message here is always 24 bytes).
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, const std::uint64_t* words, std::size_t count) {
  std::uint64_t v0 = k0 ^ 0x736f6d6570736575ULL;
  std::uint64_t v1 = k1 ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = k0 ^ 0x6c7967656e657261ULL;
  std::uint64_t v3 = k1 ^ 0x7465646279746573ULL;
  for (std::size_t i = 0; i < count; ++i) {
    v3 ^= words[i];
    sip_round(v0, v1, v2, v3);
    v0 ^= words[i];
  }
  const std::uint64_t last = static_cast<std::uint64_t>(count * 8) << 56;
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

struct ThreadKeys {
  std::uint64_t k0 = 0, k1 = 0;
  ThreadKeys() {
    std::uint64_t keys[2] = {0, 0};
    auto* bytes = reinterpret_cast<unsigned char*>(keys);
    std::size_t have = 0;
    while (have < sizeof keys) {
      const ssize_t got = base::retry_interrupted([&] { return ::getrandom(bytes + have, sizeof keys - have, 0); });
      if (got < 0) break;  // the counter and the clock still make each name distinct
      have += static_cast<std::size_t>(got);
    }
    k0 = keys[0];
    k1 = keys[1];
  }
};

std::atomic<std::uint64_t> g_hex_counter{0};

// The root of this process: set once, never changed, never released.
std::mutex g_root_mutex;
std::optional<TempRoot>* g_root = nullptr;

bool is_stale(const struct stat& info, std::chrono::system_clock::time_point now, std::chrono::seconds age) {
  if (info.st_mtim.tv_nsec < 0 || info.st_mtim.tv_nsec > 999'999'999) return false;
  const auto modified =
      std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
  if (modified > now) return false;
  return now - modified > age;
}

enum class RootLock : std::uint8_t { held, free, none };

// Whether another process holds the root's lock, nobody does, or the root
// has none. A free lock is kept (`held`) for the time of the removal.
RootLock root_lock(const std::filesystem::path& root, UniqueFd& held) {
  UniqueFd fd(::open((root / kRootLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return errno == ENOENT ? RootLock::none : RootLock::held;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return RootLock::held;
  held = std::move(fd);
  return RootLock::free;
}

}  // namespace

std::string random_hex() {
  thread_local ThreadKeys keys;
  const std::uint64_t k0 = keys.k0++;
  const std::uint64_t count = g_hex_counter.fetch_add(1, std::memory_order_relaxed);
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos =
      since_epoch.count() < 0
          ? std::uint64_t{0}
          : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  // The counter, then the time as a 128-bit little-endian number (words are
  // taken little-endian on this platform).
  const std::uint64_t words[3] = {count, nanos, 0};
  const std::uint64_t hash = siphash13(k0, keys.k1, words, 3);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 0; i < 16; ++i) out[static_cast<std::size_t>(15 - i)] = kDigits[(hash >> (4 * i)) & 0xF];
  return out;
}

std::optional<std::string> unusable_tmpdir() {
  const char* value = std::getenv("TMPDIR");
  if (value == nullptr || *value == '\0') return std::nullopt;
  struct stat info {};
  const bool usable = ::stat(value, &info) == 0 && S_ISDIR(info.st_mode) && ::access(value, W_OK | X_OK) == 0;
  if (usable) return std::nullopt;
  return std::string(value);
}

std::filesystem::path system_temp_dir() {
  if (unusable_tmpdir()) return "/tmp";
  const char* value = std::getenv("TMPDIR");
  if (value == nullptr || *value == '\0') return "/tmp";
  return value;
}

std::expected<TempRoot, ipc::EngineError> TempRoot::create(const std::filesystem::path& parent) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    std::filesystem::path path = parent / ("pdfkavro-" + random_hex());
    if (::mkdir(path.c_str(), 0700) != 0) continue;
    // Without the lock the root still works; it is then protected by its age
    // alone, and holds no lock file (a free one says its run has ended).
    UniqueFd lock(::open((path / kRootLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lock && ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
      lock.reset();
      ::unlink((path / kRootLockName).c_str());
    }
    return TempRoot(std::move(path), std::move(lock));
  }
  return std::unexpected(ipc::EngineError::of(ipc::ErrorCode::io));
}

std::expected<std::filesystem::path, ipc::EngineError> session_temp_root() {
  {
    std::lock_guard lock(g_root_mutex);
    if (g_root != nullptr && g_root->has_value()) return (*g_root)->path();
  }
  auto made = TempRoot::create(system_temp_dir());
  if (!made) return std::unexpected(made.error());
  std::lock_guard lock(g_root_mutex);
  if (g_root == nullptr) g_root = new std::optional<TempRoot>();  // never freed: the lock lives with the process
  if (!g_root->has_value()) {
    g_root->emplace(std::move(*made));
  } else {
    // Another thread stored its root first; ours goes (it is empty but for the lock file).
    std::error_code ignored;
    std::filesystem::remove_all(made->path(), ignored);
  }
  return (*g_root)->path();
}

std::optional<std::filesystem::path> session_temp_root_if_created() {
  std::lock_guard lock(g_root_mutex);
  if (g_root == nullptr || !g_root->has_value()) return std::nullopt;
  return (*g_root)->path();
}

std::size_t clean_stale_roots(const std::filesystem::path& parent, const std::optional<std::filesystem::path>& own_root,
                              std::chrono::system_clock::time_point now) {
  DIR* dir = ::opendir(parent.c_str());
  if (dir == nullptr) return 0;
  const uid_t me = ::geteuid();
  std::size_t examined = 0;
  std::size_t removed = 0;
  while (examined < kStaleScanEntries) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;  // the end, or a listing that cannot go on
    ++examined;
    const std::string name = base::lossy_utf8(entry->d_name);
    if (name.compare(0, 9, "pdfkavro-") != 0) continue;
    const std::filesystem::path path = parent / entry->d_name;
    if (own_root && path.native() == own_root->native()) continue;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    if (!S_ISDIR(info.st_mode) || info.st_uid != me) continue;
    // A root whose lock nobody holds belongs to a run that ended, a crashed
    // window's too: it goes once it is a minute old (a root being made takes
    // its lock at once). One that took no lock is judged by its age alone.
    UniqueFd held;
    const RootLock lock = root_lock(path, held);
    if (lock == RootLock::held || !is_stale(info, now, lock == RootLock::free ? kUnlockedRootAge : kStaleRootAge)) {
      continue;
    }
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    if (!ignored) ++removed;
  }
  ::closedir(dir);
  return removed;
}

void stale_temp_cleanup() {
  // sleep_for continues after interruptions with the remaining time.
  std::this_thread::sleep_for(kStaleCleanupDelay);
  clean_stale_roots(system_temp_dir(), session_temp_root_if_created(), std::chrono::system_clock::now());
}

}  // namespace kavro::app
