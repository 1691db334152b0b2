#include "http/json_escape.hpp"

#include <boost/url/pct_string_view.hpp>

namespace zorvi::bridge {
namespace {

// Boost.URL checks the escapes; a malformed one refuses the whole text.
std::optional<std::string> percent_decode(std::string_view s, bool plus_is_space) {
  auto checked = boost::urls::make_pct_string_view(s);
  if (!checked) return std::nullopt;
  boost::urls::encoding_opts opts;
  opts.space_as_plus = plus_is_space;
  return checked->decode(opts);
}

}  // namespace

std::string escape_html_in_json(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else if (c == '\xe2' && i + 2 < json.size() && json[i + 1] == '\x80' && (json[i + 2] == '\xa8' || json[i + 2] == '\xa9')) {
      out += json[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else out += c;
  }
  return out;
}

std::optional<std::string> decode_query_component(std::string_view s) { return percent_decode(s, true); }
std::optional<std::string> decode_path(std::string_view s) { return percent_decode(s, false); }

}  // namespace zorvi::bridge
