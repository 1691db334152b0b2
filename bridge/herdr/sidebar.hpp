// herdr: herdr's sidebar setting (here and through remote daemons), its configuration path, finding herdr.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

namespace zorvi::bridge::herdr {

bool valid_sidebar_mode(const std::string& mode);

// The configuration text with `[ui] sidebar_collapsed_mode` set to `mode`,
// everything else kept byte for byte.
std::string set_sidebar_mode(const std::string& config, const std::string& mode);

// Checks herdr's configuration, writes the mode into it (only when it
// changes, atomically), then has herdr reload it. nullopt on success, else the
// error's text. One change at a time in the process.
boost::asio::awaitable<std::optional<std::string>> apply_sidebar(const std::string& herdr_program,
                                                                 const std::string& mode,
                                                                 const std::string& session);

}  // namespace zorvi::bridge::herdr
