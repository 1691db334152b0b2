#pragma once
// The web-content process as /proc shows it: its footprint, and a kill that
// only reaches our own web process.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace zorvi::shell::watchdog {

// Name the kernel gives WebKit's web process (15 characters at most).
inline constexpr std::string_view kWebProcessName = "WebKitWebProces";

// Anonymous resident memory plus swap (RssAnon + VmSwap of the status file)
// in bytes; nothing when unreadable.
std::optional<std::uint64_t> read_footprint(int pid, const std::filesystem::path& proc = "/proc");

// SIGKILL through a pidfd, sent only when `pid` is still a child of this
// process with the given name; false when not sent.
bool kill_own_child(int pid, std::string_view name = kWebProcessName);

}  // namespace zorvi::shell::watchdog
