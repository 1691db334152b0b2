// Forwards and cancels through the target's ssh control master.
#include "forwards/forwards.hpp"
#include "hosts/ssh_command.hpp"

namespace zorvi::bridge::forwards {

namespace asio = boost::asio;

asio::awaitable<std::string> forward_ports(hosts::HostBridge& b, const std::vector<int>& ports, Deadline deadline) {
  if (b.control_dir.empty()) co_return std::string("port forwarding needs ssh ControlMaster, unavailable on this platform");
  auto lock = co_await b.forward_mu.lock();

  // Named vectors: gcc 12 miscompiles braced lists of literals in coroutine calls.
  std::vector<std::string> check_args = {"-O", "check"};
  auto check = co_await hosts::run_ssh(deadline, b.name, b.control_dir, check_args);
  if (!check.error.empty()) {
    b.forwarded.clear();
    // The forwards live in this master, so it stays until the bridge closes
    // it rather than lapsing after an idle spell.
    std::vector<std::string> master_args = {"-f", "-N"};
    auto master = co_await hosts::run_ssh(deadline, b.name, b.control_dir, master_args, "yes");
    if (!master.error.empty())
      co_return "ssh bridge to " + b.name + " failed: " + hosts::ssh_failure_detail(master.output, master.error);
  }

  for (int port : ports) {
    if (b.forwarded.contains(port)) continue;
    std::string spec = forward_spec(port);
    std::string p = std::to_string(port);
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
    b.forwarded.insert(port);
  }
  co_return std::string();
}

asio::awaitable<std::string> cancel_forward(hosts::HostBridge& b, int port, Deadline deadline) {
  auto lock = co_await b.forward_mu.lock();
  std::vector<std::string> cancel_args = {"-O", "cancel", "-L", forward_spec(port)};
  co_await hosts::run_ssh(deadline, b.name, b.control_dir, cancel_args);
  b.forwarded.erase(port);
  if (local_port_free(port)) co_return std::string();
  auto p = std::to_string(port);
  co_return "port " + p + " is still in use after cancelling the tunnel \u2014 something else is listening on it";
}

asio::awaitable<std::vector<HostForward>> active_forwards(hosts::HostRegistry& registry) {
  std::vector<HostForward> out;
  for (auto* b : registry.list()) {
    auto lock = co_await b->forward_mu.lock();
    std::erase_if(b->forwarded, [](int port) { return local_port_free(port); });
    for (int port : b->forwarded) out.push_back({b->name, port, 0, ""});
  }
  sort_forwards(out);
  co_return out;
}

}  // namespace zorvi::bridge::forwards
