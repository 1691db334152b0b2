#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace zorvi::bridge::terminal {

// A session name must not carry the characters a remote shell treats as
// word or command separators.
bool valid_mux_session(std::string_view session);

// valid_mux_session, and for a Windows host (os "windows") also none of the
// characters cmd.exe would act on ("&|<>()^%!" and the double quote).
bool valid_mux_session_on(std::string_view os, std::string_view session);

// True when cmd.exe reads the path literally as `remote_mux_command` writes
// it (double-quoted when it holds a space, bare otherwise).
bool cmd_safe_path(std::string_view path);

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
