#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <string>

#include "../internal/hostproxy/desktop_bridge.hpp"

namespace desktopbridge {

// "/tmp/zorvi-desktop-ssh-<real uid>"; "/tmp" is literal, TMPDIR is not read.
std::string DefaultControlDir();

// The bridge for one process: a host registry over `controlDir` and the
// front door holding `token`. Never fails.
std::unique_ptr<hostproxy::DesktopBridge> New(boost::asio::any_io_executor ex, const std::string& token,
                                              const std::string& controlDir);

}  // namespace desktopbridge
