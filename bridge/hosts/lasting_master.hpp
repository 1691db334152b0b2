#pragma once
#include <sys/types.h>

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/host_registry.hpp"

namespace zorvi::bridge::hosts {

// The pid in `ssh -O check`'s answer ("Master running (pid=N)").
std::optional<pid_t> master_pid_in(std::string_view check_output);

// Does `argv` (NUL-separated, as /proc shows it) run ssh with exactly
// `args` as its last arguments? A wrapper may have put options before them.
bool runs_ssh_with(std::string_view argv, const std::vector<std::string>& args);

// A master that lasts until it is told to exit: started by `ssh -f -N` with
// ControlPersist=yes, so it kept those arguments (a master that a stream's
// ssh forked renames itself and lapses after its persist time).
bool is_lasting_master(std::string_view argv);

struct LastingMaster {
  std::string error;     // empty on success
  bool started = false;  // a new master: whatever the old one carried is gone
};

// Makes sure the target's control socket is served by a lasting master, so
// forwards made through it hold their ports until cancelled or the bridge
// ends. A master that would lapse is told to stop listening (its streams go
// on) and a lasting one takes the socket over. The first use of a socket
// runs under the registry's lock for it; an `ssh -f -N` that lost the socket
// to another connection anyway is ended, never left running on its own.
boost::asio::awaitable<LastingMaster> ensure_lasting_master(HostRegistry& registry, HostBridge& bridge,
                                                            std::chrono::steady_clock::time_point deadline);

}  // namespace zorvi::bridge::hosts
