/*
 * Lends engine processes and takes them back for reuse. A lease returns its engine on destruction,
 * and the pool keeps it idle or shuts it down. Shutdowns run after the mutex is released, so other
 * callers need not wait for them.
 */
#include "app/state/preview_engines.h"

namespace kavro::app {

// The emptied `pool_` keeps the moved-from lease from giving its slot back twice.
PreviewLease::PreviewLease(PreviewLease&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)),
      engine_(std::move(other.engine_)),
      generation_(other.generation_),
      keep_(other.keep_) {}

PreviewLease::~PreviewLease() {
  if (pool_ != nullptr) pool_->give_back(std::move(engine_), generation_, keep_);
}

PreviewEngines::~PreviewEngines() { clear(); }

PreviewLease PreviewEngines::acquire() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [&] { return !idle_.empty() || live_ < limit_; });
  if (!idle_.empty()) {
    auto engine = std::move(idle_.back());
    idle_.pop_back();
    return {*this, std::move(engine), generation_};
  }
  // Counted before an engine exists, so concurrent callers cannot overshoot `limit_`.
  ++live_;
  return {*this, nullptr, generation_};
}

void PreviewEngines::give_back(std::unique_ptr<EngineProcess> engine, std::uint64_t generation, bool keep) {
  std::unique_ptr<EngineProcess> ending;
  {
    const std::lock_guard lock(mutex_);
    // An engine lent at generation 3 is ended if `clear` has since made it 4.
    if (engine && keep && generation == generation_) {
      idle_.push_back(std::move(engine));
    } else {
      ending = std::move(engine);
      --live_;
    }
  }
  freed_.notify_one();
  if (ending) shutdown_engine(*ending);
}

void PreviewEngines::clear() {
  std::vector<std::unique_ptr<EngineProcess>> ending;
  {
    const std::lock_guard lock(mutex_);
    ++generation_;
    // Lent engines stay counted until `give_back`.
    live_ -= idle_.size();
    ending.swap(idle_);
  }
  freed_.notify_all();
  for (auto& engine : ending) shutdown_engine(*engine);
}

std::size_t PreviewEngines::live() const {
  const std::lock_guard lock(mutex_);
  return live_;
}

}  // namespace kavro::app
