/*
 * Prepares the environment for multiplexer children by copying the process's own entries,
 * filtering out those of an enclosing multiplexer, and adding a character type when no locale is
 * set.
 */
#include "terminal/mux_env.hpp"

#include <unistd.h>

#include "hosts/ssh_command.hpp"

extern char** environ;

namespace zorvi::bridge::terminal {

std::vector<std::string> mux_client_env_from(const std::vector<std::string>& env) {
  std::vector<std::string> out;
  for (const auto& e : env) {
    // The config path is the one such entry kept.
    if (e.starts_with("HERDR_") && !e.starts_with("HERDR_CONFIG_PATH=")) continue;
    if (e.starts_with("TMUX") || e.starts_with("ZELLIJ")) continue;
    out.push_back(e);
  }
  return out;
}

std::vector<std::string> mux_client_env() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  return mux_client_env_from(env);
}

std::vector<std::string> with_utf8_locale(std::vector<std::string> env) {
  for (const auto& e : env) {
    for (std::string_view key : {"LC_ALL=", "LC_CTYPE=", "LANG="}) {
      // An entry without a value, such as "LANG=", does not count as a locale.
      if (e.starts_with(key) && !hosts::trim_space(std::string_view(e).substr(key.size())).empty()) return env;
    }
  }
  env.push_back("LC_CTYPE=UTF-8");
  return env;
}

}  // namespace zorvi::bridge::terminal
