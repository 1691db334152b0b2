/*
 * Hands out three packed scripts by reference, each copied into a string on its first call and
 * kept for later ones.
 */
#include "page_scripts/page_scripts.hpp"

namespace zorvi::shell {

const std::string& chrome_script() {
  static const std::string script(page_script("chrome.js"));
  return script;
}

const std::string& theme_script() {
  static const std::string script(page_script("theme.js"));
  return script;
}

const std::string& preview_frame_script() {
  static const std::string script(page_script("preview_frame.js"));
  return script;
}

}  // namespace zorvi::shell
