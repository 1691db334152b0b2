/*
 * Builds the one command string that ssh hands to the remote side. remoteMuxCommand chooses the
 * words, and remoteCommandLine joins them, quoting each for a POSIX shell unless the OS is
 * windows.
 */
#include "remote_command.hpp"

namespace hostproxy {

bool validMuxSession(std::string_view session) {
  return session.find_first_of(" \t\n;|&$`") == std::string_view::npos;
}

std::vector<std::string> remoteMuxCommand(const std::string& path, const std::string& os,
                                          const std::vector<std::string>& args) {
  std::vector<std::string> out;
  bool space = path.find(' ') != std::string::npos;
  if (os == "windows") {
    // Quoted here because remoteCommandLine adds no quotes for windows.
    out = {"cmd", "/c", space ? "\"" + path + "\"" : path};
  } else {
    // Quoted as a whole word later, like every other word.
    out = {path};
  }
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

std::string shellQuote(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      // A quote cannot be escaped inside single quotes: close, add \', reopen.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

std::string remoteCommandLine(const std::string& os, const std::vector<std::string>& words) {
  std::string line;
  for (const auto& w : words) {
    if (!line.empty()) line += ' ';
    line += os == "windows" ? w : shellQuote(w);
  }
  return line;
}

}  // namespace hostproxy
