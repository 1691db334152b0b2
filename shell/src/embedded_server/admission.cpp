/*
 * Decides from a request's head alone whether the server answers it. The two make_ functions build
 * the admitted hosts and origins in lower case, and refusal_for lower-cases what the client sent,
 * so plain string comparison is enough. refusal_for reads the header lines in one pass and then
 * reports the first failed check, in the order host, origin, site.
 */
#include "admission.hpp"

#include <algorithm>
#include <boost/url/parse.hpp>

#include "request_head.hpp"

namespace zorvi::shell {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::optional<std::string> origin_of(std::string_view url) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return std::nullopt;
  std::string scheme = common::ascii_lower(parsed->scheme());
  std::string origin = scheme + "://" + common::ascii_lower(parsed->encoded_host_and_port());
  std::string_view port = parsed->port();
  bool default_port = (scheme == "http" && port == "80") || (scheme == "https" && port == "443");
  if (default_port || (parsed->has_port() && port.empty())) origin.resize(origin.rfind(':'));
  return origin;
}

AdmissionPolicy make_admission_policy(std::uint16_t port, std::string_view app_origin,
                                      std::string_view override_url) {
  AdmissionPolicy policy;
  for (std::string_view name : {"127.0.0.1", "localhost"}) {
    std::string host = std::string(name) + ":" + std::to_string(port);
    policy.origins.push_back("http://" + host);
    policy.hosts.push_back(std::move(host));
  }
  if (auto app = origin_of(app_origin)) policy.origins.push_back(*app);
  if (auto extra = origin_of(override_url)) policy.origins.push_back(*extra);
  return policy;
}

AdmissionPolicy make_previews_admission_policy(std::uint16_t port) {
  // One name only: "localhost:3000" is a page the permission table trusts,
  // and the system may pick that port for this listener.
  AdmissionPolicy policy;
  policy.hosts = {"127.0.0.1:" + std::to_string(port)};
  // Derived from hosts[0], so hosts has to be filled first.
  policy.origins = {"http://" + policy.hosts[0]};
  policy.framed_by_site = true;
  return policy;
}

std::optional<std::string> refusal_for(const AdmissionPolicy& policy, std::string_view head) {
  int hosts = 0;
  bool host_ok = true;
  bool origin_ok = true;
  int site = 0;  // the farthest any line says: 0 same origin or none, 1 same site, 2 beyond
  bool navigation = false;
  for_each_header(head, [&](std::string_view name, std::string_view value) {
    if (common::iequals_ascii(name, "host")) {
      ++hosts;
      host_ok = host_ok && contains(policy.hosts, common::ascii_lower(value));
    } else if (common::iequals_ascii(name, "origin")) {
      auto origin = origin_of(value);
      origin_ok = origin_ok && origin && contains(policy.origins, *origin) && common::ascii_lower(value) == *origin;
    } else if (common::iequals_ascii(name, "sec-fetch-site")) {
      // Browsers send no Origin on cross-site GETs from <img> or no-cors
      // fetches, but they always say where the request came from here.
      std::string said = common::ascii_lower(value);
      // Unknown values count as 2, and max keeps a later "same-origin" from hiding an earlier
      // "cross-site".
      site = std::max(site, said == "same-origin" || said == "none" ? 0 : said == "same-site" ? 1 : 2);
    } else if (common::iequals_ascii(name, "sec-fetch-mode")) {
      navigation = common::ascii_lower(value) == "navigate";
    }
  });
  // The count refuses a head without Host and also one with two equal Host lines.
  if (hosts != 1 || !host_ok) return "forbidden: host not allowed";
  if (!origin_ok) return "forbidden: origin not allowed";
  // A head without Sec-Fetch-Site leaves site at 0 and passes here.
  bool same_site = site == 0 || (site == 1 && policy.framed_by_site && navigation);
  if (!same_site) return "forbidden: cross-site request";
  return std::nullopt;
}

}  // namespace zorvi::shell
