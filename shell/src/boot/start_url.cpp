/*
 * Chooses the first page from the stored settings: the saved session path, then the active host,
 * otherwise the base text unchanged. A result other than the base text is derived from the parsed
 * base, so scheme, host and port carry over.
 */
#include "boot/start_url.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace zorvi::shell {

std::string pick_start_url(const std::string& base_text, const nlohmann::ordered_json* settings) {
  if (!settings || !settings->is_object()) return base_text;
  auto base = boost::urls::parse_uri(base_text);
  if (!base) return base_text;

  auto path_it = settings->find("zorvi.desktop.lastSessionPath");
  if (path_it != settings->end() && path_it->is_string()) {
    const std::string& path = path_it->get_ref<const std::string&>();
    if (path.rfind("/session/", 0) == 0) {
      auto ref = boost::urls::parse_uri_reference(path);
      // A saved path with the right beginning that does not parse ends the choice here; the active
      // host is not tried.
      if (!ref) return base_text;
      boost::urls::url out;
      if (!boost::urls::resolve(*base, *ref, out)) return base_text;
      return std::string(out.buffer());
    }
  }
  auto host_it = settings->find("zorvi.activeHost");
  if (host_it != settings->end() && host_it->is_string() && !host_it->get_ref<const std::string&>().empty()) {
    boost::urls::url out(*base);
    out.set_encoded_path("/session/main");
    out.set_encoded_query("view=chat");
    return std::string(out.buffer());
  }
  return base_text;
}

}  // namespace zorvi::shell
