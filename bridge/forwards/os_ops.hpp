#pragma once
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "forwards/forwards.hpp"

namespace zorvi::bridge::forwards {

// The machine's listening TCP sockets, from lsof (found on PATH); nullopt
// when lsof cannot run or fails. lsof's exit 1 with no output means nothing
// listens.
boost::asio::awaitable<std::optional<std::vector<ListeningPort>>> list_listening_ports(Deadline deadline);

// `ps -p PID -o command=`, trimmed; "" on failure.
boost::asio::awaitable<std::string> process_command_line(Deadline deadline, int pid);

// `tailscale status --json` when tailscale is on PATH; nullopt on any failure.
boost::asio::awaitable<std::optional<std::string>> tailscale_status(Deadline deadline);

// A process held by a pidfd, so a signal can never reach a later process
// that reused the pid.
class ProcessHandle {
 public:
  // nullopt when no such process exists.
  static std::optional<ProcessHandle> open(long pid);
  ProcessHandle(ProcessHandle&&) noexcept;
  ProcessHandle& operator=(ProcessHandle&&) = delete;
  ~ProcessHandle();
  // SIGTERM; the error text, empty on success.
  std::string terminate();

 private:
  explicit ProcessHandle(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace zorvi::bridge::forwards
