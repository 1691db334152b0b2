#pragma once
#include <filesystem>
#include <string>

namespace zorvi::shell {

struct ShellState;

// Writes `message` to standard error and appends it as one line to
// "shell.log" (folder made when missing, 0777/0666 before the umask).
// Never fails: file errors are ignored, standard error always gets the line.
void append_shell_log(const ShellState& state, std::string message);
void append_log_line(const std::filesystem::path& log_path, std::string message);

}  // namespace zorvi::shell
