#include "terminal/remote_command.hpp"

namespace zorvi::bridge::terminal {

bool valid_mux_session(std::string_view session) {
  return session.find_first_of(" \t\n;|&$`") == std::string_view::npos;
}

namespace {

// What cmd.exe acts on outside double quotes; "%" and "!" expand even inside
// them, and no escape is reliable across both, so these are refused, not quoted.
constexpr std::string_view kCmdSpecial = "&|<>()^%!\"";
constexpr std::string_view kCmdSpecialInQuotes = "%!\"";

bool has_control(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

bool valid_mux_session_on(std::string_view os, std::string_view session) {
  if (!valid_mux_session(session)) return false;
  if (os != "windows") return true;
  return session.find_first_of(kCmdSpecial) == std::string_view::npos && !has_control(session);
}

bool cmd_safe_path(std::string_view path) {
  return path.find_first_of(path.find(' ') != std::string_view::npos ? kCmdSpecialInQuotes : kCmdSpecial) ==
             std::string_view::npos &&
         !has_control(path);
}

std::vector<std::string> remote_mux_command(const std::string& path, const std::string& os,
                                            const std::vector<std::string>& args) {
  std::vector<std::string> out;
  bool space = path.find(' ') != std::string::npos;
  if (os == "windows") {
    out = {"cmd", "/c", space ? "\"" + path + "\"" : path};
  } else {
    // Quoted as a whole word later, like every other word.
    out = {path};
  }
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

std::string shell_quote(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

std::string remote_command_line(const std::string& os, const std::vector<std::string>& words) {
  std::string line;
  for (const auto& w : words) {
    if (!line.empty()) line += ' ';
    line += os == "windows" ? w : shell_quote(w);
  }
  return line;
}

}  // namespace zorvi::bridge::terminal
