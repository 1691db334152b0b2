#pragma once
#include <string>
#include <vector>

namespace zorvi::bridge::terminal {

// This process's environment without the multiplexer variables that would
// make a child think it already runs inside tmux, herdr or zellij.
std::vector<std::string> mux_client_env();
std::vector<std::string> mux_client_env_from(const std::vector<std::string>& environ);
// Adds "LC_CTYPE=UTF-8" unless some locale entry already has a value.
std::vector<std::string> with_utf8_locale(std::vector<std::string> env);

}  // namespace zorvi::bridge::terminal
