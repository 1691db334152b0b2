/*
 * Builds the bridge by creating a host registry over the control folder and moving it, with the
 * token, into the front door that then owns it.
 */
#include "desktopbridge.hpp"

#include <unistd.h>

namespace desktopbridge {

std::string DefaultControlDir() { return "/tmp/zorvi-desktop-ssh-" + std::to_string(::getuid()); }

std::unique_ptr<hostproxy::DesktopBridge> New(boost::asio::any_io_executor ex, const std::string& token,
                                              const std::string& controlDir) {
  auto hosts = std::make_unique<hostproxy::hostRegistry>(std::move(ex), controlDir);
  return hostproxy::NewDesktopBridge(std::move(hosts), token);
}

}  // namespace desktopbridge
