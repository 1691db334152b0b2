// main: the bridge program itself: command-line options, the listen address and main().
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zorvi::bridge {

// Flag-style options: "-name" or "--name", value after "=" or as the next
// argument; parsing stops at the first non-option or at "--".
struct BridgeOptions {
  std::string listen = "127.0.0.1:0";
  std::string token;
  std::string control_dir;
};

struct ParseOutcome {
  enum Kind { ok, help, error } kind = ok;
  std::string message;  // for errors: the parser's complaint
};

ParseOutcome parse_bridge_options(const std::vector<std::string>& args, BridgeOptions& options);
std::string bridge_usage(const std::string& program, const BridgeOptions& defaults);

// The head's time limit from ZORVI_BRIDGE_HEAD_TIMEOUT_MS (whole milliseconds,
// 1..600000), so tests need not wait out the 5 s default; absent (null) means
// the default. nullopt for a value that is not such a number.
std::optional<std::chrono::milliseconds> head_timeout_setting(const char* value,
                                                              std::chrono::milliseconds fallback);

// "/tmp/zorvi-desktop-ssh-<real uid>"; "/tmp" is literal, TMPDIR is not read.
std::string default_control_dir();

}  // namespace zorvi::bridge
