#include "peer_owner.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace zorvi::shell {
namespace {

struct Request {
  nlmsghdr header;
  inet_diag_req_v2 body;
};

}  // namespace

PeerOwners::PeerOwners() : netlink_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}

std::optional<PeerSocket> PeerOwners::lookup(const sockaddr_in& local, const sockaddr_in& remote) {
  std::optional<PeerSocket> found;
  lookup(local, std::span(&remote, 1), std::span(&found, 1));
  return found;
}

void PeerOwners::lookup(const sockaddr_in& local, std::span<const sockaddr_in> remotes,
                        std::span<std::optional<PeerSocket>> found) {
  const std::size_t count = std::min({remotes.size(), found.size(), kBatch});
  for (auto& f : found) f.reset();
  if (!netlink_ || count == 0) return;

  // Every request is its own netlink message in one datagram; the kernel
  // answers each with a message of its own carrying the request's sequence
  // number, so an answer left over from an earlier round is never taken for
  // one of these.
  std::array<Request, kBatch> requests{};
  const std::uint32_t first = sequence_ + 1;
  sequence_ += static_cast<std::uint32_t>(count);
  for (std::size_t i = 0; i < count; ++i) {
    Request& r = requests[i];
    r.header.nlmsg_len = sizeof(Request);
    r.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    r.header.nlmsg_flags = NLM_F_REQUEST;
    r.header.nlmsg_seq = first + static_cast<std::uint32_t>(i);
    r.body.sdiag_family = AF_INET;
    r.body.sdiag_protocol = IPPROTO_TCP;
    r.body.idiag_states = ~0u;
    // The peer's socket: its own address is our remote one, and back.
    r.body.id.idiag_sport = remotes[i].sin_port;
    r.body.id.idiag_dport = local.sin_port;
    r.body.id.idiag_src[0] = remotes[i].sin_addr.s_addr;
    r.body.id.idiag_dst[0] = local.sin_addr.s_addr;
    r.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    r.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  }

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  const std::size_t length = count * sizeof(Request);
  ssize_t sent;
  do sent = ::sendto(netlink_.get(), requests.data(), length, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
  while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(length)) return;

  // The kernel has answered by the time sendto returns: take the answers
  // queued, without ever waiting for one that does not come.
  std::array<iovec, kBatch> vectors{};
  std::array<mmsghdr, kBatch> messages{};
  constexpr std::size_t kRecord = NLMSG_LENGTH(sizeof(inet_diag_msg));
  for (std::size_t answered = 0; answered < count;) {
    for (std::size_t i = 0; i < count; ++i) {
      vectors[i] = {answers_[i].bytes, sizeof answers_[i].bytes};
      messages[i] = {};
      messages[i].msg_hdr.msg_iov = &vectors[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    int got = ::recvmmsg(netlink_.get(), messages.data(), static_cast<unsigned>(count - answered), MSG_DONTWAIT,
                         nullptr);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    for (int m = 0; m < got; ++m) {
      const auto* message = reinterpret_cast<const nlmsghdr*>(answers_[m].bytes);
      if (messages[m].msg_len < sizeof(nlmsghdr)) continue;
      const std::uint32_t index = message->nlmsg_seq - first;
      if (index >= count) continue;  // left over from an earlier round
      ++answered;
      // NLMSG_ERROR (no such socket) and anything too short for a record
      // answer nothing.
      if (messages[m].msg_len < kRecord || message->nlmsg_len < kRecord || message->nlmsg_type != SOCK_DIAG_BY_FAMILY)
        continue;
      const auto* record = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
      // A listener on the peer's port could stand in for a peer that is gone.
      if (record->idiag_state == TCP_LISTEN || record->id.idiag_dport != local.sin_port ||
          record->id.idiag_sport != remotes[index].sin_port)
        continue;
      found[index] = PeerSocket{record->idiag_uid, record->idiag_inode == 0};
    }
  }
}

bool far_end_is_own_user(int fd, PeerOwners& owners) {
  sockaddr_in here{}, there{};
  socklen_t here_length = sizeof here, there_length = sizeof there;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&here), &here_length) != 0 || here.sin_family != AF_INET ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&there), &there_length) != 0)
    return false;
  auto found = owners.lookup(here, there);
  return found && found->uid == ::getuid();
}

}  // namespace zorvi::shell
