#pragma once
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zorvi::shell::platform {

// A member named twice in one object. `top_key` is the member of the
// outermost object under which it sits (empty when it is that object's own).
struct DuplicateMember : std::runtime_error {
  DuplicateMember(std::string name, std::string top_key)
      : std::runtime_error("duplicate field `" + name + "`"), name(std::move(name)), top_key(std::move(top_key)) {}
  std::string name;
  std::string top_key;
};

// Parses JSON text like nlohmann::json::parse, but refuses an object that
// names a member twice instead of keeping the last one. Throws
// DuplicateMember, or std::invalid_argument for text that is not JSON.
nlohmann::json parse_json_strict(std::string_view text);

}  // namespace zorvi::shell::platform
