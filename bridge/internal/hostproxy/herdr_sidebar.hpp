#pragma once
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

namespace hostproxy {

bool validHerdrSidebarMode(const std::string& mode);

// The configuration text with `[ui] sidebar_collapsed_mode` set to `mode`,
// everything else kept byte for byte.
std::string setHerdrSidebarMode(const std::string& config, const std::string& mode);

// Checks herdr's configuration, writes the mode into it (only when it
// changes, atomically), then has herdr reload it. nullopt on success, else the
// error's text. One change at a time in the process.
boost::asio::awaitable<std::optional<std::string>> applyHerdrSidebar(const std::string& herdrProgram,
                                                                    const std::string& mode,
                                                                    const std::string& session);

}  // namespace hostproxy
