#include "peer_owner.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace zorvi::shell {

PeerOwners::PeerOwners() : netlink_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}

std::optional<PeerSocket> PeerOwners::lookup(const sockaddr_in& local, const sockaddr_in& remote) {
  if (!netlink_) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.body.sdiag_family = AF_INET;
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = ~0u;
  // The peer's socket: its own address is our remote one, and back.
  request.body.id.idiag_sport = remote.sin_port;
  request.body.id.idiag_dport = local.sin_port;
  request.body.id.idiag_src[0] = remote.sin_addr.s_addr;
  request.body.id.idiag_dst[0] = local.sin_addr.s_addr;
  request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent;
  do sent = ::sendto(netlink_.get(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
  while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(sizeof request)) return std::nullopt;

  alignas(nlmsghdr) char answer[8192];
  ssize_t got;
  do got = ::recv(netlink_.get(), answer, sizeof answer, 0);
  while (got < 0 && errno == EINTR);
  if (got < 0) return std::nullopt;
  auto* message = reinterpret_cast<nlmsghdr*>(answer);
  std::size_t left = static_cast<std::size_t>(got);
  for (; NLMSG_OK(message, left); message = NLMSG_NEXT(message, left)) {
    if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;  // NLMSG_ERROR: no such socket
    if (message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
    // A listener on the peer's port could stand in for a peer that is gone.
    if (found->idiag_state == TCP_LISTEN || found->id.idiag_dport != local.sin_port ||
        found->id.idiag_sport != remote.sin_port)
      return std::nullopt;
    return PeerSocket{found->idiag_uid, found->idiag_inode == 0};
  }
  return std::nullopt;
}

}  // namespace zorvi::shell
