#pragma once
#include <string>
#include <string_view>

namespace zorvi::shell::platform {

// The page a view shows once its content process has ended too often, in
// `language` (one of the web client's language codes; English for any
// other), with a Reload link to `address`, the page that stopped.
std::string stopped_page_html(std::string_view language, std::string_view address);

}  // namespace zorvi::shell::platform
