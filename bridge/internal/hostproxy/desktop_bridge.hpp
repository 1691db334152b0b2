#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "host_registry.hpp"
#include "server.hpp"

namespace hostproxy {

// The bridge's front door: checks the token, removes one "/gateway/" prefix,
// admits only the routes that serve remote hosts and hands them to Server.
class DesktopBridge {
 public:
  DesktopBridge(std::unique_ptr<hostRegistry> hosts, std::string token);

  asio::awaitable<void> ServeHTTP(HttpExchange& ex);
  // First call only: closes the host registry within 3 s; later calls return at once.
  asio::awaitable<void> Close();
  // Drops what holds I/O objects (idle ssh pipes) before the loop goes away.
  void releaseIO() { hosts_->closeIdle(); }

 private:
  std::unique_ptr<hostRegistry> hosts_;
  Server server_;
  std::string token_;
  bool closed_ = false;
};

// True when `got` equals `want` (non-empty), in time independent of where
// the first difference lies.
bool tokenMatches(std::string_view want, std::string_view got);

// Is the working path one of the remote-host routes the front door admits?
bool admitted(std::string_view path, const HttpExchange& ex);

std::unique_ptr<DesktopBridge> NewDesktopBridge(std::unique_ptr<hostRegistry> hosts, std::string token);

}  // namespace hostproxy
