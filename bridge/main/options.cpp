/*
 * Parses the bridge's command line and prints its usage from one table of options, so both agree
 * on names and fields. Parsing writes straight into the caller's options, which already hold the
 * defaults; whatever the arguments don't name keeps its value.
 */
#include "main/options.hpp"

#include <unistd.h>

#include <array>
#include <charconv>
#include <cstring>

namespace zorvi::bridge {

namespace {

// The member pointer lets the parser write, and the usage text read, the right string without a
// branch per option.
struct OptionDef {
  const char* name;
  const char* help;
  std::string BridgeOptions::*field;
};

const std::array<OptionDef, 3> kOptions = {{
    {"control-dir", "SSH ControlPath directory override", &BridgeOptions::control_dir},
    {"listen", "loopback listen address", &BridgeOptions::listen},
    {"token", "per-launch proxy token", &BridgeOptions::token},
}};

}  // namespace

std::optional<std::chrono::milliseconds> head_timeout_setting(const char* value,
                                                              std::chrono::milliseconds fallback) {
  if (!value) return fallback;
  long long ms = 0;
  const char* end = value + std::strlen(value);
  auto [stop, ec] = std::from_chars(value, end, ms);
  // The whole text must be the number: "5s" stops early, " 5" doesn't start with a digit, and an
  // overflowing value sets ec.
  if (ec != std::errc() || stop != end || stop == value || ms < 1 || ms > 600000) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

// Options before a faulty one have already been stored when an error returns, and a repeated
// option keeps its last value.
ParseOutcome parse_bridge_options(const std::vector<std::string>& args, BridgeOptions& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // first non-option ends the options
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) break;  // "--" terminator
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return {ParseOutcome::error, "bad flag syntax: " + arg};
    std::string value;
    bool has_value = false;
    // Only the first "=" splits, so "-token=a=b" sets the token to "a=b".
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    if (name == "h" || name == "help") return {ParseOutcome::help, ""};
    const OptionDef* def = nullptr;
    for (const auto& d : kOptions)
      if (name == d.name) def = &d;
    if (!def) return {ParseOutcome::error, "flag provided but not defined: -" + name};
    if (!has_value) {
      if (i + 1 >= args.size()) return {ParseOutcome::error, "flag needs an argument: -" + name};
      // The next argument is taken whatever it looks like: "--token --listen" makes the token
      // "--listen". The increment keeps it from being parsed again.
      value = args[++i];
    }
    options.*(def->field) = value;
  }
  return {};
}

std::string bridge_usage(const std::string& program, const BridgeOptions& defaults) {
  std::string out = "Usage of " + program + ":\n";
  for (const auto& d : kOptions) {
    out += "  -" + std::string(d.name) + " string\n    \t" + d.help;
    const std::string& def = defaults.*(d.field);
    if (!def.empty()) out += " (default \"" + def + "\")";
    out += "\n";
  }
  return out;
}

std::string default_control_dir() { return "/tmp/zorvi-desktop-ssh-" + std::to_string(::getuid()); }

}  // namespace zorvi::bridge
