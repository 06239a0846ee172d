// Process confinement of the engine: resource limits, no dumps, no
// capabilities (for an engine started by root), no new privileges, Landlock (writes only in the private directory and
// /dev/null) and a seccomp filter. Best effort; failed steps are named on stderr.
#pragma once

#include <linux/filter.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavro::engine {

// Runs before any thread exists and before PDFium is loaded. Also offers the
// engine to the OOM killer first, so memory pressure ends an engine rather
// than the application.
void confine_process(const std::optional<std::string>& private_dir);

// The same steps with the kernel's Landlock ABI taken as at most
// `landlock_abi_cap`, so tests can stand in for an older kernel. Nothing in
// the engine reaches this; it always runs confine_process.
void confine_process_with_abi_cap(const std::optional<std::string>& private_dir, int landlock_abi_cap);

// Landlock file-system rights the ruleset handles (and grants on the private
// directory) for a kernel ABI version, and the rights granted on /dev/null.
// Both are 0 below ABI 1.
std::uint64_t landlock_handled_rights(int abi);
std::uint64_t landlock_dev_null_rights(int abi);

// The x86-64 seccomp program, built for the engine's own process id: kills
// other architectures and x32 calls, limits clone to threads, signals and
// scheduling calls to the engine itself, refuses the calls below and lets
// everything else through. Empty if the program could not be laid out.
std::vector<sock_filter> build_seccomp_filter(pid_t pid);

// System calls (x86-64 numbers) refused with EPERM whatever their arguments.
const std::vector<std::uint32_t>& denied_syscalls();

}  // namespace kavro::engine
