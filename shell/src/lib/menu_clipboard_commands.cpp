/*
 * Answers four page commands by name and returns false for any other. Small helpers decode one
 * argument each and throw ArgumentError, which the dispatcher turns into a rejection. Arguments
 * are decoded before the caller's URL is checked, so a malformed call gets the decoding message
 * whoever sent it. The clipboard bodies get a callback, so their answer may come after the
 * dispatcher has returned.
 */
#include "menu_clipboard_commands.hpp"

#include <limits>
#include <memory>

#include "app_menu.hpp"
#include "clipboard_commands.hpp"
#include "navigation.hpp"
#include "zorvi/app_context/app_context.hpp"
#include "zorvi/app_context/build_settings.hpp"

namespace zorvi::shell {
namespace {

using nlohmann::json;

// A call whose arguments do not decode; the body never runs.
struct ArgumentError {
  std::string text;
};

ArgumentError argument_error(const platform::Invocation& call, const char* key, const std::string& reason) {
  return {"invalid args `" + std::string(key) + "` for command `" + call.command + "`: " + reason};
}

const json& required(const platform::Invocation& call, const char* key) {
  // An explicit null is treated like a missing key. The reference returned below points into
  // `call.args`, so it is good only while the call lives.
  auto it = call.args.find(key);
  if (it == call.args.end() || it->is_null())
    throw argument_error(call, key, "command " + call.command + " missing required key " + key);
  return *it;
}

std::int64_t signed_integer(const platform::Invocation& call, const char* key) {
  const json& v = required(call, key);
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  // The JSON parser stores a plain 5 as unsigned, so it is accepted here, while -5 takes the line
  // above. 9223372036854775808 is one past the signed maximum and is refused, where a bare cast
  // would turn it negative.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  throw argument_error(call, key, "expected a signed 64-bit integer");
}

std::uint64_t unsigned_integer(const platform::Invocation& call, const char* key) {
  const json& v = required(call, key);
  // Parsed text gives an unsigned value only for whole numbers without a minus sign: 3 passes, -1
  // and 3.0 do not.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  throw argument_error(call, key, "expected a non-negative integer");
}

double number(const platform::Invocation& call, const char* key) {
  const json& v = required(call, key);
  if (v.is_number()) return v.get<double>();
  throw argument_error(call, key, "expected a number");
}

MenuSpec menu_spec(const platform::Invocation& call) {
  try {
    return decode_menu_spec(required(call, "spec"));
  } catch (const MenuDecodeError& e) {
    // Only the decoder's own error is reworded here; the ArgumentError for a missing `spec` passes
    // through unchanged.
    throw argument_error(call, "spec", e.what());
  }
}

// The answer of a command whose body may finish later.
std::shared_ptr<platform::Responder> keep(platform::Responder& reply) {
  // Shared ownership lets a callback be copied and keeps the responder alive until the last copy
  // is gone. The caller's `reply` is moved from, so nothing may answer through it afterwards.
  return std::make_shared<platform::Responder>(std::move(reply));
}

}  // namespace

bool dispatch_menu_and_clipboard_command(platform::Invocation& call, platform::Responder& reply, ShellState& state,
                                         platform::Application& app) {
  const std::string& name = call.command;
  if (name != "set_app_menu" && name != "show_app_menu" && name != "clipboard_files" && name != "clipboard_file")
    return false;
  try {
    if (name == "set_app_menu") {
      MenuSpec spec = menu_spec(call);
      // The comma rejects first and then returns true: a refused command still counts as taken.
      if (!is_trusted_caller(state, call.caller_url)) return reply.reject("Untrusted menu request"), true;
      static const std::string app_name = app_context::AppContext().product_name;
      auto error = set_app_menu(app, spec, app_name, app_context::kPackageVersion);
      if (error) reply.reject(*error);
      else reply.resolve(nullptr);
    } else if (name == "show_app_menu") {
      unsigned_integer(call, "index");
      number(call, "x");
      number(call, "y");
      reply.reject("Invalid menu request");
    } else if (name == "clipboard_files") {
      if (!is_trusted_caller(state, call.caller_url)) return reply.reject("Untrusted clipboard request"), true;
      clipboard_files([reply = keep(reply)](ListingAnswer answer) {
        if (auto* failure = std::get_if<CommandFailure>(&answer)) reply->reject(failure->text);
        else reply->resolve(std::get<json>(answer));
      });
    } else {
      const std::int64_t change_count = signed_integer(call, "changeCount");
      const std::uint64_t index = unsigned_integer(call, "index");
      if (!is_trusted_caller(state, call.caller_url)) return reply.reject("Untrusted clipboard request"), true;
      clipboard_file(change_count, index, [reply = keep(reply)](BytesAnswer answer) {
        if (auto* failure = std::get_if<CommandFailure>(&answer)) reply->reject(failure->text);
        else reply->resolve_bytes(std::move(std::get<std::vector<std::uint8_t>>(answer)));
      });
    }
  } catch (const ArgumentError& e) {
    reply.reject(e.text);
  }
  return true;
}

}  // namespace zorvi::shell
