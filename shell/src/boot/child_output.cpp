#include "boot/child_output.hpp"

#include <unistd.h>

#include <cerrno>
#include <thread>

#include "zorvi/common/log_line.hpp"
#include "zorvi/common/utf8.hpp"

namespace zorvi::shell {
namespace {

void emit(const std::string& name, int dest_fd, std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  zorvi::common::log::write_line(dest_fd, "[" + name + "] " + common::to_valid_utf8(line));
}

}  // namespace

void copy_child_lines(const std::string& name, int pipe_fd, int dest_fd, std::string pending) {
  char buf[8192];
  for (;;) {
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      emit(name, dest_fd, std::string_view(pending).substr(0, nl));
      pending.erase(0, nl + 1);
    }
    ssize_t n = ::read(pipe_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<size_t>(n));
  }
  if (!pending.empty()) emit(name, dest_fd, pending);
}

void forward_child_output(std::string name, common::UniqueFd pipe, int dest_fd, std::string already_read) {
  std::thread([name = std::move(name), pipe = std::move(pipe), dest_fd, rest = std::move(already_read)]() mutable {
    copy_child_lines(name, pipe.get(), dest_fd, std::move(rest));
  }).detach();
}

}  // namespace zorvi::shell
