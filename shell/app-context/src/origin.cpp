/*
 * Parses URLs into scheme, host and port and compares them. Scheme and host are lower-cased and a
 * known default port is filled in, so same_origin can use plain equality on Origin. Path, query
 * and fragment play no part.
 */
#include "zorvi/app_context/origin.hpp"

#include <boost/url/parse.hpp>

namespace zorvi::shell::app_context {

std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::optional<Origin> origin_of(std::string_view text) {
  auto url = boost::urls::parse_uri(text);
  if (!url) return std::nullopt;
  Origin origin;
  origin.scheme = to_lower(url->scheme());
  if (url->has_authority()) origin.host = to_lower(url->encoded_host());
  // A colon with no digits after it counts as no port, so an http URL written that way gets 80.
  if (url->has_port() && !url->port().empty()) origin.port = url->port_number();
  else origin.port = default_port(origin.scheme);
  return origin;
}

bool same_origin(std::string_view a, std::string_view b) {
  auto oa = origin_of(a);
  auto ob = origin_of(b);
  return oa && ob && *oa == *ob;
}

bool is_app_origin(std::string_view url) {
  auto origin = origin_of(url);
  // The zorvi scheme has no default port, so a URL with an explicit port differs from kAppOrigin.
  return origin && origin->scheme == "zorvi" && origin->host == "localhost" && same_origin(url, kAppOrigin);
}

}  // namespace zorvi::shell::app_context
