/*
 * Writes each message to stderr and then appends it to the log file, so it reaches stderr even
 * when the file cannot be opened. File errors are not reported to the caller.
 */
#include "shell_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "shell_state.hpp"
#include "zorvi/common/log_line.hpp"
#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell {

void append_log_line(const std::filesystem::path& log_path, std::string message) {
  log::write_line(STDERR_FILENO, message);
  std::error_code ec;
  if (log_path.has_parent_path()) std::filesystem::create_directories(log_path.parent_path(), ec);
  // O_APPEND puts each write at the current end of the file, whoever wrote last.
  UniqueFd fd(::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (!fd) return;
  // One write per line, so lines of concurrent writers never interleave.
  message += '\n';
  const char* p = message.data();
  std::size_t left = message.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), p, left);
    // An interrupted write is tried again; any other failure drops the rest of the line.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void append_shell_log(const ShellState& state, std::string message) {
  append_log_line(state.log_path, std::move(message));
}

}  // namespace zorvi::shell
