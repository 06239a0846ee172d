// Work spread over a few threads, sized by the cores this process may use and
// by how many of them other tasks leave idle.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace kavro::base {

// The cores this process may run on (its affinity), at least 1.
int usable_cores();

// Of the usable cores, those no other runnable task is using right now, from
// the kernel's count of runnable tasks; 0 on a busy machine or when unknown.
int idle_cores();

// `loadavg` is the text of /proc/loadavg: its fourth field counts the
// runnable tasks, the reader among them. `online` is the cores of the machine.
int idle_cores_from(std::string_view loadavg, int usable, int online);

// Calls `task` once for each index below `count`, on up to `threads` threads,
// the caller's among them, and returns when all calls have. Indices are handed
// out in increasing order; when no thread can be started the caller does all.
void for_each_index(std::size_t count, int threads, const std::function<void(std::size_t)>& task);

}  // namespace kavro::base
