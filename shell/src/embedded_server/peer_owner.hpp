#pragma once
#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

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
  // The most connections one round trip to the kernel asks about.
  static constexpr std::size_t kBatch = 16;

  PeerOwners();

  // False when the kernel's socket diagnostics cannot be reached at all.
  bool usable() const noexcept { return static_cast<bool>(netlink_); }

  // `local` is this side of the connection, `remote` the peer's address.
  // Nothing when the kernel knows no such socket (it is gone) or cannot be
  // asked.
  std::optional<PeerSocket> lookup(const sockaddr_in& local, const sockaddr_in& remote);

  // The same for up to kBatch peers of connections to `local` in one round
  // trip: `found[i]` answers for `remotes[i]`.
  void lookup(const sockaddr_in& local, std::span<const sockaddr_in> remotes,
              std::span<std::optional<PeerSocket>> found);

 private:
  // Room for one answer: the socket's record and the few attributes the
  // kernel adds unasked. A longer one is cut short, which leaves the record
  // whole.
  struct Answer {
    alignas(4) char bytes[1024];
  };

  common::UniqueFd netlink_;
  std::uint32_t sequence_ = 0;
  Answer answers_[kBatch];
};

// Whether the far end of a connected IPv4 loopback socket belongs to this
// process's user: "only this user" holds in both directions, so a listener
// of another local account on the daemon's port is no daemon. False when the
// owner cannot be told.
bool far_end_is_own_user(int connected_fd, PeerOwners& owners);

}  // namespace zorvi::shell
