#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace zorvi::shell::platform {
namespace {

// The socket file when its path fits sun_path; else an abstract name derived
// from the path (connections are still checked for our uid).
socklen_t make_address(const std::filesystem::path& path, sockaddr_un& addr) {
  std::string text = path.string();
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (text.size() < sizeof(addr.sun_path)) {
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    return sizeof addr;
  }
  std::string name = "zorvi-instance-" + std::to_string(::getuid()) + "-" +
                     std::to_string(std::hash<std::string>{}(text));
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// The first instance may still be between taking the lock and listening.
void wake_running_instance(const std::filesystem::path& socket_path) {
  sockaddr_un addr;
  const socklen_t len = make_address(socket_path, addr);
  for (int attempt = 0; attempt < 40; ++attempt) {
    common::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return;
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) == 0) {
      static const char kWake[] = "wake\n";
      // The first instance may have taken the connection and closed it
      // already: that must not end this process with SIGPIPE.
      [[maybe_unused]] auto n = ::send(fd.get(), kWake, sizeof kWake - 1, MSG_NOSIGNAL);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

std::optional<SingleInstance> SingleInstance::acquire(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  SingleInstance instance;
  instance.socket_path_ = folder / ".instance.sock";
  instance.lock_ = common::UniqueFd(::open((folder / ".instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!instance.lock_) return instance;  // no lock possible: run unguarded rather than not at all
  if (::flock(instance.lock_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      wake_running_instance(instance.socket_path_);
      return std::nullopt;
    }
    return instance;
  }
  return instance;
}

void SingleInstance::listen(std::function<void()> on_wake) {
  sockaddr_un addr;
  if (!lock_) return;
  const socklen_t len = make_address(socket_path_, addr);
  if (addr.sun_path[0]) ::unlink(socket_path_.c_str());  // a stale socket of an ended instance; we hold the lock
  common::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd.get(), 8) != 0)
    return;
  if (addr.sun_path[0]) ::chmod(socket_path_.c_str(), 0600);
  listener_ = std::move(fd);
  on_wake_ = new std::function<void()>(std::move(on_wake));
  source_ = g_unix_fd_add(
      listener_.get(), G_IO_IN,
      [](int fd, GIOCondition, gpointer data) -> gboolean {
        common::UniqueFd peer(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (!peer) return G_SOURCE_CONTINUE;
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid())
          (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_CONTINUE;
      },
      on_wake_);
}

SingleInstance::SingleInstance(SingleInstance&& other) noexcept
    : lock_(std::move(other.lock_)),
      listener_(std::move(other.listener_)),
      socket_path_(std::move(other.socket_path_)),
      source_(std::exchange(other.source_, 0)),
      on_wake_(std::exchange(other.on_wake_, nullptr)) {}

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept {
  if (this != &other) {
    this->~SingleInstance();
    new (this) SingleInstance(std::move(other));
  }
  return *this;
}

SingleInstance::~SingleInstance() {
  if (source_) g_source_remove(source_);
  delete on_wake_;
  if (listener_) ::unlink(socket_path_.c_str());
}

}  // namespace zorvi::shell::platform
