// POST /v1/hosts/forward, GET /v1/hosts/forwards, POST /v1/hosts/unforward.
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <set>

#include "forwards/forwards.hpp"
#include "forwards/os_ops.hpp"
#include "forwards/request_body.hpp"
#include "forwards/tunnel_names.hpp"
#include "http/route_table.hpp"

namespace zorvi::bridge::forwards {

namespace {

// 1 MiB. A larger body is answered like malformed JSON, with a 400.
constexpr std::size_t kMaxBody = 1024 * 1024;

// Built outside the coroutines: gcc 12 miscompiles braced lists in them.
nlohmann::json ok_result() { return {{"ok", true}}; }

// Deadlines are points in time, so steps that pass one along share a single budget instead of each
// starting a new one.
Deadline in(std::chrono::seconds s) { return std::chrono::steady_clock::now() + s; }

// Port, pid and ssh name must agree in one fresh lsof entry. When lsof fails the answer is false,
// so no process is signalled on a guess.
asio::awaitable<bool> ssh_listener_matches(int port, int pid, Deadline deadline) {
  auto listeners = co_await list_listening_ports(deadline);
  if (!listeners) co_return false;
  for (const auto& l : *listeners)
    if (l.port == port && l.pid == pid && is_ssh_tunnel_listener(l.process)) co_return true;
  co_return false;
}

// Starts from the registry's own forwards and adds ssh listeners found by lsof, whose pid lets a
// client stop them later. When lsof fails, the registry's forwards are still returned.
asio::awaitable<std::vector<HostForward>> tunnel_snapshot(hosts::HostRegistry& registry, TunnelNameResolver& names,
                                                         Deadline deadline) {
  auto list = co_await active_forwards(registry);
  std::set<int> noted;
  for (const auto& f : list) noted.insert(f.port);
  if (auto listeners = co_await list_listening_ports(deadline)) {
    for (const auto& l : *listeners) {
      if (!is_ssh_tunnel_listener(l.process) || noted.contains(l.port)) continue;
      noted.insert(l.port);
      auto line = co_await process_command_line(deadline, l.pid);
      // The target is empty when ps fails or names no host. The entry stays in the list, and the
      // naming loop below passes over it.
      list.push_back({ssh_tunnel_target(line), l.port, l.pid, ""});
    }
  }
  for (auto& f : list)
    if (!f.host.empty()) f.name = co_await names.resolve(f.host, deadline);
  sort_forwards(list);
  co_return list;
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  boost::system::error_code ec;
  co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

// The tunnel is another process's: stop it when it is an ssh listener on the
// port, then wait up to 2 s for the port to come free.
asio::awaitable<void> unforward_by_process(HttpExchange& ex, hosts::HostRegistry& registry, int port, std::int64_t pid,
                                           Deadline deadline) {
  // A free port means the tunnel is already gone. This is success whatever the pid, so repeating
  // an unforward does no harm.
  if (local_port_free(port)) {
    co_await persist_forward_state(registry);
    co_await ex.write_json(http::status::ok, ok_result());
    co_return;
  }
  // Held before the match: if the pid is reused after the listing, the
  // handle still names the process that was matched, or none.
  auto process = ProcessHandle::open(pid);
  // Stays false when no handle could be opened, so a vanished process gets the same 400 as one
  // that does not match.
  bool matches = false;
  // The cast keeps the value, since open() refuses pids above INT32_MAX.
  if (process) matches = co_await ssh_listener_matches(port, static_cast<int>(pid), deadline);
  if (!matches) {
    co_await ex.write_json_error(http::status::bad_request, "pid " + std::to_string(pid) +
                                                                " is not an ssh tunnel listening on port " +
                                                                std::to_string(port));
    co_return;
  }
  if (auto err = process->terminate(); !err.empty()) {
    co_await ex.write_json_error(http::status::bad_gateway, err);
    co_return;
  }
  // SIGTERM only asks the process to stop, so the port is polled: 20 rounds of 100 ms. A port
  // freed after 250 ms is seen at about 300 ms, on the fourth check.
  for (int i = 0; i < 20; ++i) {
    if (local_port_free(port)) {
      co_await persist_forward_state(registry);
      co_await ex.write_json(http::status::ok, ok_result());
      co_return;
    }
    co_await sleep_for(std::chrono::milliseconds(100));
  }
  co_await ex.write_json_error(http::status::bad_gateway,
                               "port " + std::to_string(port) + " is still in use after stopping the tunnel");
}

// The whole request is checked before anything is opened, so one bad port in the list means that
// no port is forwarded. Client mistakes give 400, and a failure of the forwarding itself gives
// 502.
asio::awaitable<void> handle_host_forward(hosts::HostRegistry& hosts, HttpExchange& ex) {
  if (ex.method() != http::verb::post) {
    co_await ex.write_json_error(http::status::method_not_allowed, "method not allowed");
    co_return;
  }
  auto body = co_await read_json_body(ex, kMaxBody);
  auto req = body ? decode_forward_request(*body) : std::nullopt;
  if (!req) {
    co_await ex.write_json_error(http::status::bad_request, "invalid JSON body");
    co_return;
  }
  if (req->ports.empty() || req->ports.size() > kMaxPortsPerRequest) {
    co_await ex.write_json_error(http::status::bad_request,
                                 "ports must list 1-" + std::to_string(kMaxPortsPerRequest) + " ports");
    co_return;
  }
  std::vector<int> ports;
  // Narrowed to int only after the range check on the 64-bit value.
  for (auto p : req->ports) {
    if (!valid_port(p)) {
      co_await ex.write_json_error(http::status::bad_request, "invalid port " + std::to_string(p));
      co_return;
    }
    ports.push_back(static_cast<int>(p));
  }
  auto* b = hosts.bridge(req->host);
  if (!b) {
    co_await ex.write_json_error(http::status::bad_request, "invalid ssh host " + req->host);
    co_return;
  }
  auto err = co_await forward_ports(hosts, *b, ports, in(std::chrono::seconds(30)));
  if (!err.empty()) {
    co_await ex.write_json_error(http::status::bad_gateway, err);
    co_return;
  }
  // Saved before the answer goes out, so the client hears of success after the save step has
  // finished.
  co_await persist_forward_state(hosts);
  co_await ex.write_json(http::status::ok, ok_result());
}

asio::awaitable<void> handle_host_forwards(hosts::HostRegistry& hosts, TunnelNameResolver& names, HttpExchange& ex) {
  if (ex.method() != http::verb::get) {
    co_await ex.write_json_error(http::status::method_not_allowed, "method not allowed");
    co_return;
  }
  // These 10 s cover lsof, each ps call and the name lookups together.
  auto list = co_await tunnel_snapshot(hosts, names, in(std::chrono::seconds(10)));
  // Without tunnels the answer is {"forwards": []}, since to_json yields an array even for an
  // empty list.
  nlohmann::json answer = nlohmann::json::object();
  answer["forwards"] = to_json(list);
  co_await ex.write_json(http::status::ok, answer);
}

// Has two ways to stop a tunnel: cancelling it through the host's bridge, or signalling the
// process with the given pid. The bridge is tried first, and the pid is the fallback when there is
// no usable host or the cancel fails.
asio::awaitable<void> handle_host_unforward(hosts::HostRegistry& hosts, HttpExchange& ex) {
  if (ex.method() != http::verb::post) {
    co_await ex.write_json_error(http::status::method_not_allowed, "method not allowed");
    co_return;
  }
  auto body = co_await read_json_body(ex, kMaxBody);
  auto req = body ? decode_unforward_request(*body) : std::nullopt;
  if (!req) {
    co_await ex.write_json_error(http::status::bad_request, "invalid JSON body");
    co_return;
  }
  // An absent port decodes as 0 and is refused here.
  if (!valid_port(req->port)) {
    co_await ex.write_json_error(http::status::bad_request, "invalid port " + std::to_string(req->port));
    co_return;
  }
  int port = static_cast<int>(req->port);
  hosts::HostBridge* b = req->host.empty() ? nullptr : hosts.bridge(req->host);
  // An unusable host is tolerated as long as a pid is given.
  if (!b && req->pid <= 0) {
    co_await ex.write_json_error(http::status::bad_request, "need a valid ssh host or the tunnel's pid");
    co_return;
  }
  // Shared by the cancel and the fallback, so a slow cancel leaves less time for the lsof check.
  auto deadline = in(std::chrono::seconds(15));
  if (b) {
    auto err = co_await cancel_forward(*b, port, deadline);
    if (err.empty()) {
      co_await persist_forward_state(hosts);
      co_await ex.write_json(http::status::ok, ok_result());
      co_return;
    }
    // The cancel's error is reported only when there is no pid to fall back on; otherwise the
    // second way decides the answer.
    if (req->pid < 1) {
      co_await ex.write_json_error(http::status::bad_gateway, err);
      co_return;
    }
  }
  // The pid is at least 1 on every path that gets here.
  co_await unforward_by_process(ex, hosts, port, req->pid, deadline);
}

}  // namespace

// The handlers keep references, so the registry and the resolver must outlive the route table's
// use of them.
void add_routes(RouteTable& routes, hosts::HostRegistry& hosts, TunnelNameResolver& names) {
  routes.add("/v1/hosts/forward", [&hosts](HttpExchange& ex) { return handle_host_forward(hosts, ex); });
  routes.add("/v1/hosts/forwards",
             [&hosts, &names](HttpExchange& ex) { return handle_host_forwards(hosts, names, ex); });
  routes.add("/v1/hosts/unforward", [&hosts](HttpExchange& ex) { return handle_host_unforward(hosts, ex); });
}

}  // namespace zorvi::bridge::forwards
