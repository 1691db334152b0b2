/*
 * Checks which process titles count as ssh control masters of one folder, running a table of
 * command lines through `is_control_master_title`.
 */
#include "hosts/host_registry.hpp"

#include <gtest/gtest.h>

namespace zorvi::bridge::hosts {
namespace {

// Near misses matter because `control_masters_in` uses this match to choose the processes that
// shutdown signals; a failing case prints its command line.
TEST(ControlMasterTitle, OnlyMastersOfTheGivenFolder) {
  const std::string dir = "/tmp/zorvi-desktop-ssh-0";
  struct Case {
    std::string cmdline;
    bool master;
  } cases[] = {
      {"ssh: /tmp/zorvi-desktop-ssh-0/d8daca1c90ef5f8ab0e79b7369e0d0eddc66ab31 [mux]", true},
      {"ssh: /tmp/zorvi-desktop-ssh-01/d8daca1c [mux]", false},      // another folder sharing a prefix
      {"ssh: /tmp/zorvi-desktop-ssh-0/sub/d8daca1c [mux]", false},   // not directly inside
      {"ssh: /tmp/zorvi-desktop-ssh-0/d8daca1c", false},
      {"ssh -O exit -- host", false},
      {"sshd: root@notty", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_control_master_title(c.cmdline, dir), c.master) << c.cmdline;
}

}  // namespace
}  // namespace zorvi::bridge::hosts
