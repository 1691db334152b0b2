#include "watchdog/web_process.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell::watchdog {
namespace {

// "1234 kB" after a status label, in bytes.
std::optional<std::uint64_t> kilobytes(const std::string& rest) {
  std::istringstream in(rest);
  std::uint64_t value = 0;
  std::string unit;
  if (!(in >> value >> unit) || unit != "kB") return std::nullopt;
  return value * 1024;
}

// Name and parent pid from /proc/<pid>/stat (the name may hold spaces and
// parentheses: it ends at the last ')').
std::optional<std::pair<std::string, int>> name_and_parent(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  const auto open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  std::istringstream rest(stat.substr(close + 1));
  char state = 0;
  int parent = 0;
  if (!(rest >> state >> parent)) return std::nullopt;
  return std::pair{stat.substr(open + 1, close - open - 1), parent};
}

}  // namespace

std::optional<std::uint64_t> read_footprint(int pid, const std::filesystem::path& proc) {
  std::ifstream in(proc / std::to_string(pid) / "status");
  if (!in) return std::nullopt;
  std::optional<std::uint64_t> anon;
  std::uint64_t swap = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("RssAnon:")) {
      anon = kilobytes(line.substr(8));
      if (!anon) return std::nullopt;
    } else if (line.starts_with("VmSwap:")) {
      const auto value = kilobytes(line.substr(7));
      if (!value) return std::nullopt;
      swap = *value;
    }
  }
  if (!anon) return std::nullopt;
  return *anon + swap;
}

bool kill_own_child(int pid, std::string_view name) {
  if (pid <= 0) return false;
  // The pidfd pins the process: if the pid is reused after this, the signal
  // below fails instead of reaching the newcomer.
  common::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) return false;
  const auto seen = name_and_parent(pid);
  if (!seen || seen->first != name || seen->second != ::getpid()) return false;
  return ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0) == 0;
}

}  // namespace zorvi::shell::watchdog
