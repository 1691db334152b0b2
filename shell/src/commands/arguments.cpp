/*
 * Decodes a page command's JSON arguments into C++ values and tells whether the caller is trusted.
 * The getters for required keys find the value first and then check its JSON type; every mismatch
 * ends in fail, which throws, so no code after it runs.
 */
#include <limits>

#include "commands/command_call.hpp"
#include "navigation/navigation.hpp"

namespace zorvi::shell::commands {

bool CommandCall::caller_trusted() const { return is_trusted_caller(*state, invocation.caller_url); }

void Arguments::fail(const std::string& key, const std::string& reason) const {
  throw ArgumentError("invalid args `" + key + "` for command `" + command_ + "`: " + reason);
}

const nlohmann::json& Arguments::required(const std::string& key) const {
  auto found = args_.find(key);
  if (found == args_.end()) fail(key, "command " + command_ + " missing required key " + key);
  return *found;
}

const nlohmann::json& Arguments::value(const std::string& key) const { return required(key); }

std::string Arguments::text(const std::string& key) const {
  const auto& v = required(key);
  if (!v.is_string()) fail(key, "expected a string");
  return v.get<std::string>();
}

std::optional<std::string> Arguments::optional_text(const std::string& key) const {
  auto found = args_.find(key);
  // Looks the key up itself, because required would throw on an absent one.
  if (found == args_.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) fail(key, "expected a string or null");
  return found->get<std::string>();
}

std::int64_t Arguments::integer(const std::string& key) const {
  const auto& v = required(key);
  if (v.is_number_unsigned()) {
    // The JSON library keeps large positive numbers unsigned. 9223372036854775807 passes, while
    // one more would turn negative in the cast and is refused.
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      fail(key, "integer out of the signed 64-bit range");
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  if (!v.is_number_integer()) fail(key, "expected an integer");
  return v.get<std::int64_t>();
}

std::uint64_t Arguments::unsigned_integer(const std::string& key) const {
  const auto& v = required(key);
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // A non-negative number may still be stored as signed when the JSON was built from a C++ int, so
  // the sign is checked separately. A float such as 1000.0 is refused even though it is whole.
  if (!v.is_number_integer()) fail(key, "expected a non-negative integer");
  if (v.get<std::int64_t>() < 0) fail(key, "expected a non-negative integer");
  return static_cast<std::uint64_t>(v.get<std::int64_t>());
}

double Arguments::number(const std::string& key) const {
  const auto& v = required(key);
  if (!v.is_number()) fail(key, "expected a number");
  return v.get<double>();
}

}  // namespace zorvi::shell::commands
