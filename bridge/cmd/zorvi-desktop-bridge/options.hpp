#pragma once
#include <string>
#include <vector>

// Flag-style options: "-name" or "--name", value after "=" or as the next
// argument; parsing stops at the first non-option or at "--".
struct BridgeOptions {
  std::string listen = "127.0.0.1:0";
  std::string token;
  std::string controlDir;
};

struct ParseOutcome {
  enum Kind { ok, help, error } kind = ok;
  std::string message;  // for errors: the parser's complaint
};

ParseOutcome parseBridgeOptions(const std::vector<std::string>& args, BridgeOptions& options);
std::string bridgeUsage(const std::string& program, const BridgeOptions& defaults);
