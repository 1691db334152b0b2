/*
 * Finds the desktop URL override in the arguments or the environment and parses it as an absolute
 * URI. The resolver takes both sources as parameters and returns any warning as text, so it can be
 * tested without touching the process; the wrapper supplies the real values and prints the
 * warning.
 */
#include "navigation/url_override.hpp"

#include <glib.h>
#include <unistd.h>

#include <boost/url/parse.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "update/restart.hpp"
#include "zorvi/common/log_line.hpp"

namespace zorvi::shell {
namespace {

bool valid_utf8(const std::string& s) { return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr); }

}  // namespace

std::string debug_quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

UrlOverride resolve_desktop_url_override(const std::vector<std::string>& args, const char* env_value) {
  std::optional<std::string> value;
  for (const auto& arg : args) {
    if (valid_utf8(arg) && arg.starts_with("--url=")) {
      // 6 is the length of "--url=", so a bare "--url=" gives an empty value that still counts as
      // given.
      value = arg.substr(6);
      break;
    }
  }
  if (!value) {
    // Runs only when no usable "--url=" argument was found anywhere, which is why that form wins
    // even when it comes later.
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (valid_utf8(args[i]) && args[i] == "--url") {
        if (i + 1 < args.size() && valid_utf8(args[i + 1])) value = args[i + 1];
        break;
      }
    }
  }
  if (!value && env_value && valid_utf8(env_value)) value = std::string(env_value);
  if (!value) return {};
  // A scheme is required, so "x" or an empty value ends in a warning.
  auto parsed = boost::urls::parse_uri(*value);
  if (!parsed) return {std::nullopt, "Ignoring invalid desktop URL " + debug_quote(*value) + ": " + parsed.error().message()};
  return {std::string(parsed->buffer()), std::nullopt};
}

std::optional<std::string> desktop_url_override() {
  auto result = resolve_desktop_url_override(process_arguments(), std::getenv("ZORVI_DESKTOP_URL"));
  if (result.warning) common::log::write_line(STDERR_FILENO, *result.warning);
  return result.url;
}

}  // namespace zorvi::shell
