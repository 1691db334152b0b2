#pragma once
#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zorvi/common/unique_fd.hpp"

namespace zorvi::common {

enum class Stdio { inherit, null, pipe };

struct PtySize {
  unsigned short rows = 32;
  unsigned short cols = 120;
};

struct SpawnOptions {
  // argv[0] without a "/" is looked up in the PATH of `env` (or of this process).
  std::vector<std::string> argv;
  // Complete environment of the child; empty optional means this process's own.
  std::optional<std::vector<std::string>> env;
  std::string cwd;  // empty: this process's folder
  Stdio in = Stdio::null;
  Stdio out = Stdio::inherit;
  Stdio err = Stdio::inherit;
  // Standard error goes wherever standard output goes (`err` is ignored).
  bool err_to_out = false;
  // When set, the child gets a new session with the pseudo-terminal's slave as
  // its controlling terminal on fds 0-2, and `in/out/err` are ignored.
  std::optional<PtySize> pty;
  bool new_session = false;
  // When not 0, the child gets this signal as soon as this process ends, by
  // whatever means. Such children are forked by a thread that lives as long
  // as the process, since the kernel ties the signal to the forking thread.
  int parent_death_signal = 0;
};

// A started child process. The destructor kills and reaps a child that has
// not been reaped yet, so no child outlives its owner.
class ChildProcess {
 public:
  // Throws std::system_error when the program cannot be found or started.
  // The calling thread waits until the child has executed its program.
  static ChildProcess spawn(const SpawnOptions& options);
  // Returns as soon as the child exists, without waiting for it to run:
  // `async_started` tells whether its program started. Throws only when the
  // program cannot be found or no process can be made.
  static ChildProcess launch(const SpawnOptions& options);
  // After `launch`: completes once the program runs; when it could not be
  // executed, reaps the child and throws std::system_error. At once for a
  // child from `spawn`.
  boost::asio::awaitable<void> async_started();

  ChildProcess() = default;
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  pid_t pid() const noexcept { return pid_; }
  int pidfd() const noexcept { return pidfd_.get(); }
  bool running() const noexcept { return pid_ > 0 && !status_; }

  UniqueFd& stdin_fd() noexcept { return stdin_; }
  UniqueFd& stdout_fd() noexcept { return stdout_; }
  UniqueFd& stderr_fd() noexcept { return stderr_; }
  UniqueFd& pty_master() noexcept { return pty_master_; }

  // Sends a signal unless the child was already reaped; false if not sent.
  bool signal(int sig) noexcept;
  // Reaps the child when it has exited; returns its wait status then.
  std::optional<int> try_wait() noexcept;
  // Blocks until the child exits; returns its wait status.
  int wait() noexcept;
  // SIGKILL (when still running) then reap.
  int kill_and_wait() noexcept;
  std::optional<int> status() const noexcept { return status_; }

 private:
  pid_t pid_ = -1;
  UniqueFd pidfd_;
  UniqueFd stdin_, stdout_, stderr_, pty_master_;
  std::optional<int> status_;
  UniqueFd exec_report_;
  std::string program_;
  // What a launched child reads until it executes; freed once it has.
  std::shared_ptr<void> exec_memory_;

  static ChildProcess start(const SpawnOptions& options, bool wait_for_exec);
};

// Starts a child without holding up the event loop while it is scheduled and
// executes; throws std::system_error as `spawn` does.
boost::asio::awaitable<ChildProcess> async_spawn(SpawnOptions options);

// Waits without blocking the loop (the pidfd becomes readable on exit), then
// reaps; returns the wait status. The child must outlive the wait.
boost::asio::awaitable<int> async_wait_exit(ChildProcess& child);

// Exit code for a normal exit, 128+signal for a killed child.
int exit_code_of(int wait_status) noexcept;

// "exit status 3", "signal: killed": how a finished child ended, in words.
std::string describe_wait_status(int wait_status);

// Resolves `name` against a PATH value the way execvp would; empty when absent.
std::string find_in_path(const std::string& name, const std::string& path_value);

}  // namespace zorvi::common
