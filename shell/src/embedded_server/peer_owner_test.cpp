// Owner lookups of loopback peers, one connection or many in a round trip.
#include "embedded_server/peer_owner.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "zorvi/common/unique_fd.hpp"

namespace zorvi::shell {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = port;
  return a;
}

// A listener and the connections made to it, both ends held.
struct Connections {
  common::UniqueFd listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  sockaddr_in local = loopback(0);
  std::vector<common::UniqueFd> clients, accepted;
  std::vector<sockaddr_in> peers;

  Connections() {
    socklen_t length = sizeof local;
    EXPECT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    EXPECT_EQ(::listen(listener.get(), 64), 0);
    EXPECT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&local), &length), 0);
  }
  void add() {
    common::UniqueFd c(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::connect(c.get(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    accepted.emplace_back(::accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
    clients.push_back(std::move(c));
    peers.push_back(peer);
  }
};

TEST(PeerOwners, ManyPeersInOneRoundTripEachGetTheirOwnAnswer) {
  PeerOwners owners;
  ASSERT_TRUE(owners.usable());
  Connections connections;
  for (int i = 0; i < 6; ++i) connections.add();
  connections.clients[3].reset();  // closed by its process: only the kernel holds it

  // Live peers, a closed one and addresses nobody holds, interleaved, in a
  // batch as large as one round trip takes.
  std::vector<sockaddr_in> asked;
  std::vector<int> which;  // index into peers, or -1 for nobody's address
  for (std::size_t i = 0; asked.size() < PeerOwners::kBatch; ++i) {
    if (i % 3 == 2) {
      asked.push_back(loopback(htons(static_cast<std::uint16_t>(1 + i))));  // ports below 100: unused here
      which.push_back(-1);
    } else {
      int peer = static_cast<int>(i % connections.peers.size());
      asked.push_back(connections.peers[peer]);
      which.push_back(peer);
    }
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::optional<PeerSocket>> found(asked.size());
    owners.lookup(connections.local, asked, found);
    for (std::size_t i = 0; i < asked.size(); ++i) {
      SCOPED_TRACE(i);
      if (which[i] < 0) {
        EXPECT_FALSE(found[i]);
        continue;
      }
      ASSERT_TRUE(found[i]);
      EXPECT_EQ(found[i]->uid, ::getuid());
      EXPECT_EQ(found[i]->orphaned, which[i] == 3);
    }
    // A single lookup between rounds must not take a batch's answers.
    auto one = owners.lookup(connections.local, connections.peers[0]);
    ASSERT_TRUE(one);
    EXPECT_FALSE(one->orphaned);
  }
}

}  // namespace
}  // namespace zorvi::shell
