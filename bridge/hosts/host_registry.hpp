// hosts: remote hosts over ssh: targets, host registry, ssh arguments and -W pipes, daemon requests, /hosts/ proxy.
#pragma once
#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "hosts/ssh_pipe.hpp"
#include "zorvi/common/async_mutex.hpp"

namespace zorvi::bridge::hosts {

// The HTTP transport of one target: connections are `ssh -W` pipes to the
// remote daemon, kept idle for reuse. As many stay as the clients of a busy
// moment hand back (at most `max_idle`), so concurrent clients do not each
// start a new ssh per request; the first `lasting_idle` are closed after
// `idle_timeout`, the surplus sooner, after `surplus_idle_timeout`.
class SshTransport {
 public:
  struct Options {
    std::size_t max_idle = 32;
    std::size_t lasting_idle = 4;
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(60);
    std::chrono::milliseconds surplus_idle_timeout = std::chrono::seconds(10);
    std::chrono::milliseconds response_header_timeout = std::chrono::seconds(25);
  };

  SshTransport(asio::any_io_executor ex, std::function<std::shared_ptr<SshPipeConn>()> dial, Options options);
  ~SshTransport();

  // An idle connection, or a new one (throws what dial throws).
  std::shared_ptr<SshPipeConn> get(bool& reused);
  // Back to the idle pool, or closed when the pool is full.
  void put(std::shared_ptr<SshPipeConn> conn);
  void close_idle();
  const Options& options() const { return options_; }

 private:
  struct Idle {
    std::shared_ptr<SshPipeConn> conn;
    std::shared_ptr<asio::steady_timer> timer;
  };
  asio::any_io_executor ex_;
  std::function<std::shared_ptr<SshPipeConn>()> dial_;
  Options options_;
  std::deque<Idle> idle_;
};

// One remote host as the bridge reaches it through ssh. The bridge runs
// every request on one event-loop thread: host state takes no locks, and
// only `forward_mu` is held across waits.
struct HostBridge {
  HostBridge(asio::any_io_executor ex, std::string name, std::string control_dir, std::string gateway,
             SshTransport::Options transport_options);

  const std::string name;
  const std::string control_dir;
  const std::string gateway;
  SshTransport transport;

  std::string last_error();
  void set_last_error(std::string line);

  // `ssh -W gateway`, its last error line recorded when it exits.
  std::shared_ptr<SshPipeConn> dial_ssh(asio::any_io_executor ex);

  // Held across a whole forward or cancel ssh sequence of this target.
  zorvi::common::AsyncMutex forward_mu;

  // Local ports this bridge forwarded through the target's control master.
  // No call waits, so a listing or the forwards file never waits for
  // another target's ssh.
  std::set<int> forwarded_ports();
  bool holds_forward(int port);
  void add_forward(int port);
  void forget_forward(int port);
  void forget_forwards();
  // Drops the ports `gone` says are no longer bound; returns the rest.
  std::set<int> prune_forwards(const std::function<bool(int)>& gone);

  // The socket path ssh makes of the control path for this target (as
  // `ssh -G` expands it); targets naming one host share it. Empty until known.
  std::string control_socket;

 private:
  std::string last_error_;
  std::set<int> forwarded_;
};

// ssh control masters whose socket lies in `control_dir`, found by the
// title a ControlPersist master gives itself ("ssh: <path> [mux]") among
// this user's processes.
bool is_control_master_title(std::string_view cmdline, std::string_view control_dir);
// Any ssh whose arguments (`argv`, as /proc shows them, NUL-separated) use a
// control path in `control_dir`: a master that kept its arguments, or one
// that lost the race for the socket and runs on without it.
bool uses_control_dir(std::string_view argv, std::string_view control_dir);
// This user's processes with their arguments (NUL-separated, as /proc
// shows them, without trailing NULs).
std::vector<std::pair<pid_t, std::string>> own_processes();
// This user's processes that are either of the above.
std::vector<pid_t> control_masters_in(const std::string& control_dir);

// True when `path` itself (no symlink followed) is a folder with mode 0700
// owned by this process's real user.
bool owned_private_dir(const std::string& path);

// Why `dir` cannot hold ssh control sockets, empty when it can. It is made
// first when missing; an existing folder of ours that nobody else could
// write to is made private (0700) rather than turned down.
std::string control_dir_problem(const std::string& dir);

// Picks the control folder: the given one, or $TMPDIR and /tmp with
// "zorvi-ssh-<uid>"; empty when none is usable (said once at WARN).
std::string choose_control_dir(const std::string& given);

// Every remote target used since start, each with its ssh state.
class HostRegistry {
 public:
  HostRegistry(asio::any_io_executor ex, const std::string& control_dir,
               SshTransport::Options transport_options = {});

  // The target's bridge, made on first use; nullptr for an invalid target.
  HostBridge* bridge(const std::string& target);
  std::vector<HostBridge*> list();
  const std::string& control_dir() const { return control_dir_; }
  asio::any_io_executor executor() const { return ex_; }
  std::string forwards_file_path() const;
  // One lock per control socket: the first use of a socket by a forward
  // runs alone, whichever target names its host.
  zorvi::common::AsyncMutex& master_lock(const std::string& control_socket);

  // "-O exit" for every host bridge with a control folder, all at once; a
  // master of the control folder still there near the deadline is ended by
  // its pid; then the forwards file removed. The whole run ends by `deadline`.
  asio::awaitable<void> close(std::chrono::steady_clock::time_point deadline);
  // Drops idle connections (their children are killed); for process end.
  void close_idle();

 private:
  asio::any_io_executor ex_;
  std::string control_dir_;
  SshTransport::Options transport_options_;
  std::map<std::string, std::unique_ptr<HostBridge>> bridges_;
  std::map<std::string, std::unique_ptr<zorvi::common::AsyncMutex>> master_locks_;
};

}  // namespace zorvi::bridge::hosts
