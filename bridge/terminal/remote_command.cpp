#include "terminal/remote_command.hpp"

namespace zorvi::bridge::terminal {

bool valid_mux_session(std::string_view session) {
  return session.find_first_of(" \t\n;|&$`") == std::string_view::npos;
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
