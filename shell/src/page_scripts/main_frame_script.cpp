/*
 * Builds the script text for the main window's pages and spells origins the way a page reports
 * them. The top-frame script joins the desktop global, the seed call, the chrome and the theme in
 * that order; the preview script stays separate because it goes into every frame. Values reach the
 * seed script as JSON literals.
 */
#include "page_scripts/page_scripts.hpp"
#include "zorvi/app_context/origin.hpp"

#include <nlohmann/json.hpp>

namespace zorvi::shell {
namespace {

#if defined(__x86_64__)
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
constexpr const char* kArch = "unknown";
#endif

// U+2028 and U+2029 are valid inside JSON strings; escaping them keeps the
// text valid in every JavaScript parser. They only occur inside strings.
std::string for_script(std::string json) {
  for (std::size_t at = 0; (at = json.find("\xE2\x80", at)) != std::string::npos;) {
    // The third byte decides: A8 and A9 are the two separators, while a dash such as E2 80 94
    // shares the prefix and stays as it is.
    if (at + 2 < json.size() && (json[at + 2] == '\xA8' || json[at + 2] == '\xA9')) {
      json.replace(at, 3, json[at + 2] == '\xA8' ? "\\u2028" : "\\u2029");
      // Steps over the six characters just written in place of the three bytes.
      at += 6;
    } else {
      at += 2;
    }
  }
  return json;
}

}  // namespace

std::string desktop_global_script(const std::string& version) {
  // The version is inserted as it stands, so it must not contain a quote, a backslash or a line
  // break.
  return std::string("window.__ZORVI_DESKTOP__ = { version: \"") + version + "\", glass: true, os: \"linux\", arch: \"" +
         kArch + "\" };";
}

std::string seed_script(const std::string& nonce, const std::optional<std::string>& seed,
                        const std::vector<std::string>& trusted_origins) {
  // A string literal compiles far faster than the object it holds, and is
  // parsed only on the load that seeds.
  return std::string(page_script("seed.js")) + "(" + nlohmann::json(nonce).dump() + ", " +
         for_script(nlohmann::json(trusted_origins).dump()) + ", " +
         (seed ? for_script(nlohmann::json(*seed).dump()) : std::string("null")) + ");";
}

std::string compose_main_frame_script(const std::string& version, const std::string& nonce,
                                      const std::optional<std::string>& seed,
                                      const std::vector<std::string>& trusted_origins) {
  // The line breaks also keep a script that ends in a line comment from swallowing the next one.
  return desktop_global_script(version) + "\n" + seed_script(nonce, seed, trusted_origins) + "\n" + chrome_script() +
         "\n" + theme_script();
}

std::vector<platform::PageScript> PageScriptSet::scripts(const std::vector<std::string>& trusted_origins) const {
  return {{compose_main_frame_script(version, nonce, seed, trusted_origins), false}, {preview_frame_script(), true}};
}

std::optional<std::string> serialized_origin(const std::string& url) {
  auto origin = app_context::origin_of(url);
  if (!origin || !origin->host) return std::nullopt;
  std::string text = origin->scheme + "://" + *origin->host;
  if (origin->port && origin->port != app_context::default_port(origin->scheme))
    text += ":" + std::to_string(*origin->port);
  return text;
}

}  // namespace zorvi::shell
