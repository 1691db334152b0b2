#include "state/shell_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "state/shell_state.hpp"
#include "zorvi/common/log_line.hpp"
#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell {

namespace {
// Set when a line did not reach the file whole: the next one starts with a
// line break, so a torn line never swallows the one after it.
std::atomic<bool> torn_line{false};
}  // namespace

void append_log_line(const std::filesystem::path& log_path, std::string message) {
  common::log::write_line(STDERR_FILENO, message);
  std::error_code ec;
  if (log_path.has_parent_path()) std::filesystem::create_directories(log_path.parent_path(), ec);
  common::UniqueFd fd(::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (!fd) return;
  message += '\n';
  if (torn_line.load()) message.insert(0, 1, '\n');
  // One write per line on an append descriptor, so lines of concurrent
  // writers never interleave; a short write is not continued, since the rest
  // would land after someone else's line.
  ssize_t n;
  do {
    n = ::write(fd.get(), message.data(), message.size());
  } while (n < 0 && errno == EINTR);
  torn_line.store(n != static_cast<ssize_t>(message.size()));
}

void append_shell_log(const ShellState& state, std::string message) {
  append_log_line(state.log_path, std::move(message));
}

}  // namespace zorvi::shell
