// Asking a remote host's daemon to change herdr's sidebar.
#include "herdr/sidebar.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include "hosts/daemon_request.hpp"

namespace zorvi::bridge::herdr {

// Status 0 is daemon_request's mark for a failed exchange, and its error text already names the
// cause. For other failures the daemon's own message is preferred when the body holds one.
asio::awaitable<std::optional<std::string>> apply_remote_sidebar(hosts::HostRegistry& hosts, const std::string& host,
                                                                 const std::string& mode,
                                                                 const std::string& session) {
  hosts::HostBridge* bridge = hosts.bridge(host);
  if (!bridge) co_return "invalid ssh host " + host;
  boost::urls::encoding_opts opts;
  opts.space_as_plus = true;
  // A plus sign in a value is escaped, as a bare one stands for a space: "a b+c" becomes
  // "a+b%2Bc".
  auto esc = [&](std::string_view v) { return boost::urls::encode(v, boost::urls::unreserved_chars, opts); };
  std::string query = "mode=" + esc(mode);
  if (!session.empty()) query += "&muxSession=" + esc(session);
  // Longer than the 15 seconds that apply_sidebar allows its herdr commands, which leaves time for
  // an error from the other side to arrive.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto res = co_await hosts::daemon_request(*bridge, http::verb::post, "/v1/herdr/sidebar?" + query, deadline, 4096);
  if (res.status == 0) co_return res.error;
  if (res.status == 204) co_return std::nullopt;
  if (res.status == 404) co_return "zorvi-hook on " + host + " is too old to change the Herdr sidebar; update it";
  if (res.body_complete) {
    // Exceptions are off: text that is not JSON gives a discarded value, which is no object, and
    // the general message is used.
    auto body = nlohmann::json::parse(res.body, nullptr, false);
    if (body.is_object()) {
      auto it = body.find("error");
      if (it != body.end() && it->is_string() && !it->get<std::string>().empty()) co_return it->get<std::string>();
    }
  }
  co_return "Herdr sidebar update on " + host + " failed (" + std::to_string(res.status) + ")";
}

}  // namespace zorvi::bridge::herdr
