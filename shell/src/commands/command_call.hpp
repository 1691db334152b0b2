#pragma once
// The shell's page commands: one page call as the bodies see it, argument
// decoding, and one body per command.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/app.hpp"
#include "state/shell_state.hpp"

namespace zorvi::shell::commands {

// One call of a page command. The body answers through `reply` exactly once,
// or moves it into a task that answers later.
struct CommandCall {
  platform::Invocation& invocation;
  platform::Responder& reply;
  std::shared_ptr<ShellState> state;
  platform::Application& app;

  const std::string& name() const { return invocation.command; }
  platform::Window& window() const { return *invocation.window; }
  // The data folder (that of "shell.log"), where the stores live.
  std::filesystem::path data_folder() const { return state->log_path.parent_path(); }
  // The calling page has the origin of the URL override or of the embedded server.
  bool caller_trusted() const;
};

// A malformed call: a missing key, a value of the wrong type or out of
// range. The body has not run; the text names the command and the key.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a call's JSON arguments; every getter throws ArgumentError.
class Arguments {
 public:
  explicit Arguments(const CommandCall& call) : command_(call.name()), args_(call.invocation.args) {}
  Arguments(std::string command, const nlohmann::json& args) : command_(std::move(command)), args_(args) {}

  std::string text(const std::string& key) const;
  // Null and absent both mean no value.
  std::optional<std::string> optional_text(const std::string& key) const;
  // Any integer that fits signed 64 bits.
  std::int64_t integer(const std::string& key) const;
  // A non-negative integer.
  std::uint64_t unsigned_integer(const std::string& key) const;
  double number(const std::string& key) const;
  // The raw value of a required key (the body decodes it further).
  const nlohmann::json& value(const std::string& key) const;

  [[noreturn]] void fail(const std::string& key, const std::string& reason) const;

 private:
  const nlohmann::json& required(const std::string& key) const;
  std::string command_;
  const nlohmann::json& args_;
};

}  // namespace zorvi::shell::commands
