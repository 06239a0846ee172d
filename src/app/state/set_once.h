// A cell written once during start-up (the engine's paths, where the recent
// list lives) and read without a lock afterwards.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>

namespace kavro::app {

template <class T>
class SetOnce {
 public:
  // False (and the first value kept) when the cell was already set.
  bool set(T value) {
    std::lock_guard lock(write_);
    if (ready_.load(std::memory_order_relaxed)) return false;
    value_ = std::move(value);
    ready_.store(true, std::memory_order_release);
    return true;
  }

  // Null while unset.
  const T* get() const { return ready_.load(std::memory_order_acquire) ? &value_ : nullptr; }

 private:
  std::mutex write_;
  std::atomic<bool> ready_{false};
  T value_{};
};

}  // namespace kavro::app
