#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace zorvi::bridge::terminal {

// A session name must not carry the characters a remote shell treats as
// word or command separators.
bool valid_mux_session(std::string_view session);

// The multiplexer's words when the remote daemon named its executable.
std::vector<std::string> remote_mux_command(const std::string& path, const std::string& os,
                                            const std::vector<std::string>& args);

// One POSIX shell word that stands for exactly `word`.
std::string shell_quote(std::string_view word);

// The remote command line ssh hands to the remote shell. Every word is
// single-quoted so names reach the program literally; a Windows host's cmd
// gets the words as `remote_mux_command` made them.
std::string remote_command_line(const std::string& os, const std::vector<std::string>& words);

}  // namespace zorvi::bridge::terminal
