/*
 * Converts paths between decoded and percent-encoded form, and cuts prefixes off a raw path
 * without losing its escapes. Both cutting functions decode what they kept and compare it with the
 * decoded rest; on a mismatch they re-encode that rest, so the result still stands for the same
 * path.
 */
#include "http/path_escape.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/pct_string_view.hpp>
#include <boost/url/rfc/pchars.hpp>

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

std::string escape_path(std::string_view decoded) {
  // A path segment's own characters, and "/" between segments.
  static constexpr auto kPathChars = boost::urls::pchars + '/';
  return boost::urls::encode(decoded, kPathChars);
}

std::optional<std::string> decode_path(std::string_view s) { return percent_decode(s, false); }
std::optional<std::string> decode_query_component(std::string_view s) { return percent_decode(s, true); }

bool has_control_bytes(std::string_view s) {
  // Unsigned, or bytes from 0x80 up could be negative and count as control bytes.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

std::string strip_raw_prefix(std::string_view raw_path, std::string_view prefix, std::string_view decoded_rest) {
  // "/gateway%2Fhosts/h/x" does not spell "/gateway/", so it falls through to the re-encoded
  // "/hosts/h/x".
  if (raw_path.starts_with(prefix)) {
    auto rest = raw_path.substr(prefix.size());
    auto decoded = decode_path(rest);
    if (decoded && *decoded == decoded_rest) return "/" + std::string(rest);
  }
  return "/" + escape_path(decoded_rest);
}

std::string raw_remainder(std::string_view raw_path, std::string_view prefix, std::string_view target,
                          std::string_view decoded_rest) {
  if (raw_path.starts_with(prefix)) {
    auto rest = raw_path.substr(prefix.size());
    // The target ends at the first literal "/": "h%2Fx/y" has the segment "h/x", which is not the
    // target "h", so the fallback answers.
    auto slash = rest.find('/');
    if (slash != std::string_view::npos) {
      auto seg = decode_path(rest.substr(0, slash));
      auto tail = rest.substr(slash + 1);
      auto decoded_tail = decode_path(tail);
      if (seg && *seg == target && decoded_tail && *decoded_tail == decoded_rest) return std::string(tail);
    }
  }
  return escape_path(decoded_rest);
}

}  // namespace zorvi::bridge
