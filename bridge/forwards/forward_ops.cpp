// Forwards and cancels through the target's ssh control master.
#include "forwards/forwards.hpp"
#include "hosts/lasting_master.hpp"
#include "hosts/ssh_command.hpp"

namespace zorvi::bridge::forwards {

namespace asio = boost::asio;

// Works through the ports in order and stops at the first failure; ports forwarded before it stay
// open and recorded, so a retry skips them.
asio::awaitable<std::string> forward_ports(hosts::HostRegistry& registry, hosts::HostBridge& b,
                                          const std::vector<int>& ports, Deadline deadline) {
  if (b.control_dir.empty()) co_return std::string("port forwarding needs ssh ControlMaster, unavailable on this platform");
  // Held across every co_await below, so no other forward or cancel on this host can run between
  // the port check and the record.
  auto lock = co_await b.forward_mu.lock();

  auto master = co_await hosts::ensure_lasting_master(registry, b, deadline);
  // A master started just now carries none of the earlier forwards. The records must go before
  // holds_forward is asked, or those ports would be skipped without a tunnel.
  if (master.started) b.forget_forwards();
  if (!master.error.empty()) co_return master.error;

  for (int port : ports) {
    if (b.holds_forward(port)) continue;
    std::string spec = forward_spec(port);
    std::string p = std::to_string(port);
    // The port is taken though not on record, perhaps by a forward the master still holds. The
    // cancel's own result is ignored, since the second check decides.
    if (!local_port_free(port)) {
      std::vector<std::string> cancel_args = {"-O", "cancel", "-L", spec};
      co_await hosts::run_ssh(deadline, b.name, b.control_dir, cancel_args);
      if (!local_port_free(port))
        co_return "can't tunnel the remote :" + p + " here \u2014 local port " + p +
            " is already in use; stop whatever is listening on it and retry";
    }
    std::vector<std::string> forward_args = {"-O", "forward", "-L", spec};
    auto fwd = co_await hosts::run_ssh(deadline, b.name, b.control_dir, forward_args);
    if (!fwd.error.empty())
      co_return "forwarding port " + p + " to " + b.name + " failed: " + hosts::ssh_failure_detail(fwd.output, fwd.error);
    b.add_forward(port);
  }
  co_return std::string();
}

// The ssh result is not looked at: success means that the port can be bound again. The record is
// dropped even when something else still holds the port.
asio::awaitable<std::string> cancel_forward(hosts::HostBridge& b, int port, Deadline deadline) {
  auto lock = co_await b.forward_mu.lock();
  std::vector<std::string> cancel_args = {"-O", "cancel", "-L", forward_spec(port)};
  co_await hosts::run_ssh(deadline, b.name, b.control_dir, cancel_args);
  b.forget_forward(port);
  if (local_port_free(port)) co_return std::string();
  auto p = std::to_string(port);
  co_return "port " + p + " is still in use after cancelling the tunnel \u2014 something else is listening on it";
}

asio::awaitable<std::vector<HostForward>> active_forwards(hosts::HostRegistry& registry) {
  std::vector<HostForward> out;
  for (auto* b : registry.list())
    for (int port : b->prune_forwards([](int port) { return local_port_free(port); }))
      out.push_back({b->name, port, 0, ""});
  sort_forwards(out);
  co_return out;
}

}  // namespace zorvi::bridge::forwards
