// main: the bridge program itself: command-line options, the listen address and main().
#pragma once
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

// "/tmp/zorvi-desktop-ssh-<real uid>"; "/tmp" is literal, TMPDIR is not read.
std::string default_control_dir();

}  // namespace zorvi::bridge
