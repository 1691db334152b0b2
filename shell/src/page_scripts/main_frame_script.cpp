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
    if (at + 2 < json.size() && (json[at + 2] == '\xA8' || json[at + 2] == '\xA9')) {
      json.replace(at, 3, json[at + 2] == '\xA8' ? "\\u2028" : "\\u2029");
      at += 6;
    } else {
      at += 2;
    }
  }
  return json;
}

}  // namespace

std::string desktop_global_script(const std::string& version) {
  return std::string("window.__ZORVI_DESKTOP__ = { version: \"") + version + "\", glass: true, os: \"linux\", arch: \"" +
         kArch + "\" };";
}

std::string seed_script(const std::string& nonce, const std::optional<std::string>& seed,
                        const std::vector<std::string>& trusted_origins) {
  // The seed text stays inside this closure; untrusted pages get nothing.
  return "(() => {\n"
         "  const nonce = " + nlohmann::json(nonce).dump() + ";\n"
         "  const trusted = " + for_script(nlohmann::json(trusted_origins).dump()) + ";\n"
         // A string literal compiles far faster than the object it holds,
         // and is parsed only on the load that seeds.
         "  const seedText = " + (seed ? for_script(nlohmann::json(*seed).dump()) : std::string("null")) + ";\n" +
         R"JS(  try {
    if (seedText === null || !trusted.includes(window.location.origin)) return;
    const store = window.localStorage;
    if (store.getItem('zorvi.desktop.launch') === nonce) return;
    const seed = JSON.parse(seedText);
    // What the shell would never have stored is not wiped: the store cannot
    // give it back.
    const utf8 = (s) => {
      let n = 0;
      for (let i = 0; i < s.length; i++) {
        const c = s.charCodeAt(i);
        if (c < 0x80) n += 1;
        else if (c < 0x800) n += 2;
        else if (c >= 0xd800 && c < 0xdc00 && (s.charCodeAt(i + 1) & 0xfc00) === 0xdc00) { n += 4; i++; }
        else n += 3;
      }
      return n;
    };
    const storable = (key, value) => key === 'zorvi.desktop.launch' ||
      (utf8(key) <= 256 && (value === null || value.length <= 87381 || utf8(value) <= 262144));
    for (let i = store.length - 1; i >= 0; i--) {
      const key = store.key(i);
      if (key !== null && key.startsWith('zorvi.') && storable(key, store.getItem(key))) store.removeItem(key);
    }
    // A setting over the origin's storage quota is skipped; the nonce is
    // still set, or every later load of this launch would wipe again what
    // the page wrote since.
    for (const key of Object.keys(seed)) {
      if (typeof seed[key] !== 'string') continue;
      try { store.setItem(key, seed[key]); } catch (_) {}
    }
    store.setItem('zorvi.desktop.launch', nonce);
  } catch (_) {}
})();)JS";
}

std::string compose_main_frame_script(const std::string& version, const std::string& nonce,
                                      const std::optional<std::string>& seed,
                                      const std::vector<std::string>& trusted_origins) {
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
