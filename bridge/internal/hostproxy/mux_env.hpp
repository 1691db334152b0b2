#pragma once
#include <string>
#include <vector>

namespace hostproxy {

// This process's environment without the multiplexer variables that would
// make a child think it already runs inside tmux, herdr or zellij.
std::vector<std::string> muxClientEnv();
std::vector<std::string> muxClientEnvFrom(const std::vector<std::string>& environ);
// Adds "LC_CTYPE=UTF-8" unless some locale entry already has a value.
std::vector<std::string> WithUTF8Locale(std::vector<std::string> env);

}  // namespace hostproxy
