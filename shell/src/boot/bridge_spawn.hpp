#pragma once
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "embedded_server/bridge_endpoint.hpp"
#include "zorvi/common/child_process.hpp"

namespace zorvi::shell {

// 64 lower-case hex characters from 32 bytes of getentropy; nullopt and the
// error text in `error` when the entropy source fails.
std::optional<std::string> make_bridge_token(std::string& error);

// The address of a `BridgeStartup` line, or the error text for the boot
// failure ("invalid desktop bridge startup response: ..." or
// "invalid desktop bridge address ...").
struct StartupParse {
  std::optional<std::string> address;
  std::string error;
};
StartupParse parse_bridge_startup(const std::string& line);

struct StartedBridge {
  common::ChildProcess child;
  BridgeEndpoint endpoint;
  std::string error;  // empty on success; the child is then stopped and reaped
};

// Starts `bridge_path` with "--listen 127.0.0.1:0" in `home_dir`, handing it
// the token through the environment (never the command line), and reads its
// startup line within `startup_limit`. On success its output is being copied
// behind "[zorvi-desktop-bridge] " on `io`.
StartedBridge start_bridge_process(boost::asio::io_context& io, const std::string& bridge_path, const std::string& home_dir,
                                   std::chrono::milliseconds startup_limit = std::chrono::seconds(10));

}  // namespace zorvi::shell
