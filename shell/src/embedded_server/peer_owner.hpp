#pragma once
#include <netinet/in.h>
#include <sys/types.h>

#include <optional>

#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell {

// The socket at the other end of a loopback TCP connection, as the kernel
// reports it: who owns it, and whether any process still holds it.
struct PeerSocket {
  uid_t uid = 0;
  bool orphaned = false;  // closed by its process, only the kernel holds it
};

// Looks peer sockets up through the kernel's socket diagnostics (netlink
// sock_diag) by the connection's exact addresses, so the answer is about
// this connection and no other.
class PeerOwners {
 public:
  PeerOwners();

  // False when the kernel's socket diagnostics cannot be reached at all.
  bool usable() const noexcept { return static_cast<bool>(netlink_); }

  // `local` is this side of the connection, `remote` the peer's address.
  // Nothing when the kernel knows no such socket (it is gone) or cannot be
  // asked.
  std::optional<PeerSocket> lookup(const sockaddr_in& local, const sockaddr_in& remote);

 private:
  UniqueFd netlink_;
};

}  // namespace zorvi::shell
