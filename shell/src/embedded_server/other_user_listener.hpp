#pragma once
// For tests: a listener on 127.0.0.1 owned by another user (nobody), in a
// child process, that answers any request head with 200 and reports how many
// bytes each connection brought. Needs root to change the child's user.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>

namespace zorvi::shell::testing {

class OtherUserListener {
 public:
  static constexpr uid_t kNobody = 65534;

  OtherUserListener() {
    int ports[2], counts[2];
    if (::pipe2(ports, O_CLOEXEC) != 0 || ::pipe2(counts, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ports[0]);
      ::close(counts[0]);
      serve(ports[1], counts[1]);
      ::_exit(0);
    }
    ::close(ports[1]);
    ::close(counts[1]);
    counts_ = counts[0];
    std::uint16_t port = 0;
    if (::read(ports[0], &port, sizeof port) == sizeof port) port_ = port;
    ::close(ports[0]);
  }
  ~OtherUserListener() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (counts_ >= 0) ::close(counts_);
  }
  OtherUserListener(const OtherUserListener&) = delete;
  OtherUserListener& operator=(const OtherUserListener&) = delete;

  // 0 when the child could not listen as the other user.
  std::uint16_t port() const { return port_; }
  // Bytes of the next finished connection, or nothing within `limit_ms`.
  std::optional<std::uint32_t> next_connection(int limit_ms) {
    pollfd readable{counts_, POLLIN, 0};
    if (::poll(&readable, 1, limit_ms) != 1) return std::nullopt;
    std::uint32_t bytes = 0;
    if (::read(counts_, &bytes, sizeof bytes) != sizeof bytes) return std::nullopt;
    return bytes;
  }

 private:
  // In the child: system calls only, nothing that allocates.
  static void serve(int port_out, int counts_out) {
    std::uint16_t port = 0;
    int fd = -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The socket is the other user's only when made after the change.
    bool ok = ::setresgid(kNobody, kNobody, kNobody) == 0 && ::setresuid(kNobody, kNobody, kNobody) == 0 &&
              (fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 16) == 0 &&
              ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (ok) port = ntohs(address.sin_port);
    if (::write(port_out, &port, sizeof port) != sizeof port || !ok) return;
    static const char kAnswer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    for (;;) {
      int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      char buffer[4096];
      std::uint32_t total = 0;
      bool answered = false;
      for (ssize_t n; (n = ::read(client, buffer, sizeof buffer)) > 0;) {
        total += static_cast<std::uint32_t>(n);
        if (!answered) {
          answered = true;
          if (::write(client, kAnswer, sizeof kAnswer - 1) < 0) break;
          ::shutdown(client, SHUT_WR);
        }
      }
      ::close(client);
      if (::write(counts_out, &total, sizeof total) != sizeof total) return;
    }
  }

  pid_t pid_ = -1;
  int counts_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace zorvi::shell::testing
