// The engines that compute photo previews, kept between previews and shared
// by overlapping ones: at most `limit` exist at once, and a preview that
// finds them all busy waits for one, so fast clicking cannot start an
// unbounded number of engines.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "app/client/engine_process.h"

namespace kavro::app {

class PreviewEngines;

// One preview's hold on an engine place: the idle engine it took, or none
// (the holder starts one). The place is given back when the lease ends.
class PreviewLease {
 public:
  PreviewLease(PreviewLease&& other) noexcept;
  PreviewLease(const PreviewLease&) = delete;
  PreviewLease& operator=(const PreviewLease&) = delete;
  PreviewLease& operator=(PreviewLease&&) = delete;
  ~PreviewLease();

  std::unique_ptr<EngineProcess>& engine() { return engine_; }
  // The engine failed its exchange: it is shut down, not kept.
  void discard() { keep_ = false; }

 private:
  friend class PreviewEngines;
  PreviewLease(PreviewEngines& pool, std::unique_ptr<EngineProcess> engine, std::uint64_t generation)
      : pool_(&pool), engine_(std::move(engine)), generation_(generation) {}

  PreviewEngines* pool_;
  std::unique_ptr<EngineProcess> engine_;
  std::uint64_t generation_;
  bool keep_ = true;
};

class PreviewEngines {
 public:
  explicit PreviewEngines(std::size_t limit) : limit_(limit) {}
  PreviewEngines(const PreviewEngines&) = delete;
  PreviewEngines& operator=(const PreviewEngines&) = delete;
  ~PreviewEngines();

  // Waits until an idle engine or a free place exists.
  PreviewLease acquire();
  // Shuts the idle engines down; busy ones are shut down when they come back.
  void clear();
  // Engines alive or being started, idle ones included.
  std::size_t live() const;

 private:
  friend class PreviewLease;
  void give_back(std::unique_ptr<EngineProcess> engine, std::uint64_t generation, bool keep);

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<EngineProcess>> idle_;
  std::size_t live_ = 0;
  std::uint64_t generation_ = 0;  // bumped by clear
};

}  // namespace kavro::app
