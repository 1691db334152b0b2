#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "hosts/host_registry.hpp"
#include "server/server.hpp"

namespace zorvi::bridge {

// The bridge's front door: checks the token, removes one "/gateway/" prefix,
// admits only the routes that serve remote hosts and hands them to Server.
class DesktopBridge {
 public:
  DesktopBridge(std::unique_ptr<hosts::HostRegistry> registry, std::string token);

  asio::awaitable<void> serve_http(HttpExchange& ex);
  // First call only: ends the children of open streams, then closes the host
  // registry within 3 s; later calls return at once.
  asio::awaitable<void> close();
  // Drops what holds I/O objects (idle ssh pipes) before the loop goes away.
  void release_io() { hosts_->close_idle(); }

 private:
  std::unique_ptr<hosts::HostRegistry> hosts_;
  Server server_;
  std::string token_;
  bool closed_ = false;
};

// True when `got` equals `want` (non-empty), in time independent of where
// the first difference lies.
bool token_matches(std::string_view want, std::string_view got);

// Is the working path one of the remote-host routes the front door admits?
bool admitted(std::string_view path, const HttpExchange& ex);

// The bridge for one process: a host registry over `control_dir` and the
// front door holding `token`. Never fails.
std::unique_ptr<DesktopBridge> make_desktop_bridge(asio::any_io_executor ex, const std::string& token,
                                                   const std::string& control_dir);

}  // namespace zorvi::bridge
