#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "forwards/forwards.hpp"
#include "zorvi/common/async_mutex.hpp"

namespace zorvi::bridge::forwards {

// Lower-case HostName → the first Host alias (without wildcards) naming it.
std::map<std::string, std::string> parse_ssh_config_names(std::istream& in);
// Lower-case address, DNS name and short DNS name → tailscale machine name.
std::map<std::string, std::string> parse_tailscale_names(std::string_view status_json);
// The host of a target: after the last "@", one pair of brackets removed.
std::string ssh_target_host_part(std::string_view target);

// Friendlier names for tunnel hosts, from the user's ssh configuration
// (re-read when its modification time changes) and from tailscale (asked at
// most once a minute). One resolution runs at a time.
class TunnelNameResolver {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using StatusSource = std::function<boost::asio::awaitable<std::optional<std::string>>(Deadline)>;

  TunnelNameResolver(boost::asio::any_io_executor ex, StatusSource tailscale, Clock clock,
                     std::string ssh_config_path = "");

  // "" when no name is known, or the name would only repeat the host.
  boost::asio::awaitable<std::string> resolve(std::string_view host, Deadline deadline);

 private:
  void refresh_ssh();
  boost::asio::awaitable<void> refresh_tailscale(Deadline deadline);

  zorvi::common::AsyncMutex mu_;
  StatusSource tailscale_;
  Clock clock_;
  std::string ssh_config_path_;
  std::optional<std::filesystem::file_time_type> ssh_config_mtime_;
  std::optional<std::map<std::string, std::string>> ssh_names_;
  std::chrono::steady_clock::time_point tailscale_checked_at_{};
  std::optional<std::map<std::string, std::string>> tailscale_names_;
};

// A resolver bound to the real tailscale and clock.
std::unique_ptr<TunnelNameResolver> make_tunnel_name_resolver(boost::asio::any_io_executor ex);

}  // namespace zorvi::bridge::forwards
