// The memory of the recognition runtime's tensors, shared by every session
// and thread of the process. Without it the runtime keeps an arena that grows
// by doubling and keeps the largest run's tensors for good (gigabytes for a
// large page).
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

namespace kavro::scan {

// Three sizes of blocks, each kept its own way:
//
// Large ones, a page's detection, get memory of their own in huge pages
// where the system allows (one page fault per 2 MiB instead of 512: faults
// cost seconds a page on a virtual machine). While a run is under way, a
// large block freed serves the next request of its size (a network's layers
// come in runs of equal shapes), or is resized for another, keeping its
// pages: mapping memory anew has the system clear it, a fifth of a page's
// time. Spare blocks are given back, oldest first, wherever keeping them
// would take the memory in use and spare past the most the runs have used at
// once, so the peak stays what it would be without them; the last run to end
// gives back the rest.
//
// Middle ones, the lines' recognition on several threads, are mapped in huge
// pages too and kept when freed, the smallest that fits serving each
// request, until give_back_kept. The C heap would keep them after the page
// in each line thread's own heap, in 4 KiB pages, under the next page's
// drawing and detection where the engine's memory peaks; given back from
// here they cost the next page a few faults of 2 MiB each.
//
// Small ones come from the C heap and are kept by size for the next run up
// to a bound: returning them each time would fault them in again and
// serialise the threads on the address-space lock.
class TensorMemory {
 public:
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  // Middle and large blocks take whole huge pages: from half of one, at most
  // half of a block is wasted.
  static constexpr std::size_t kKeptFrom = kHugePage / 2;
  static constexpr std::size_t kMappedFrom = 4 * kHugePage;
  // The alignment the runtime asks of a tensor.
  static constexpr std::size_t kAlignment = 64;

  TensorMemory() = default;
  TensorMemory(const TensorMemory&) = delete;
  TensorMemory& operator=(const TensorMemory&) = delete;
  // Frees what is kept; every block must have been released.
  ~TensorMemory();

  // nullptr when memory runs out. Threads may call both at once.
  void* allocate(std::size_t size);
  void release(void* pointer);

  // Around each run of a model.
  void begin_run();
  void end_run();

  // Gives back the middle blocks kept for later runs, to be called once a
  // page's lines are read. Blocks in use stay theirs and are kept again when
  // released.
  void give_back_kept();

  // Middle blocks kept, not in use, in bytes.
  [[nodiscard]] std::size_t kept_bytes() const;

 private:
  // Before each block: its length and how it was obtained, padded to the
  // alignment.
  static constexpr std::size_t kHeader = kAlignment;
  static constexpr std::size_t kCachedBytes = std::size_t{64} << 20;
  enum class Kind : unsigned char { heap, kept, mapped };
  struct Header {
    std::size_t length;
    Kind kind;
  };
  static constexpr int kStepsPerDoubling = 4;
  static constexpr int kClasses = 24 * kStepsPerDoubling;

  static int size_class(std::size_t length);
  static std::size_t class_length(int index);
  static std::size_t length_of(const void* block);
  static void* with_header(void* block, std::size_t length, Kind kind);
  static void unmap(const std::vector<void*>& blocks);

  void* map_block(std::size_t length);
  void unmap_block(void* block);
  void* kept_block(std::size_t length);
  void keep_block(void* block);
  void* heap_block(std::size_t length);
  void free_heap_block(void* block);

  mutable std::mutex mutex_;
  // Small blocks kept by size class.
  std::array<std::vector<void*>, kClasses> cached_;
  std::size_t cached_bytes_ = 0;
  // Middle blocks kept, by length.
  std::multimap<std::size_t, void*> kept_;
  std::size_t kept_bytes_ = 0;
  // Large blocks: in use, spare (oldest first) and the most in use at once
  // since the runs began.
  std::size_t used_ = 0, spare_bytes_ = 0, most_used_ = 0;
  std::vector<void*> spare_;
  int runs_ = 0;
};

// The process's, which every session's runs use.
TensorMemory& process_tensor_memory();

}  // namespace kavro::scan
