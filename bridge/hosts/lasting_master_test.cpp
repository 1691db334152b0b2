/*
 * Checks, one table at a time, the helpers that recognise an ssh master from text alone: the pid
 * inside the answer to a master check, and a process's argument string with its words separated by
 * NUL bytes. Every row pairs an input with the expected verdict, and a failing row prints its
 * input. No process is started or looked up, so the tables state the matching rules by themselves.
 */
#include "hosts/lasting_master.hpp"

#include <gtest/gtest.h>

namespace zorvi::bridge::hosts {
namespace {

using namespace std::string_literals;

// The digits must be followed by the closing parenthesis: "(pid=12" may be a number cut short, so
// it gives nullopt, as an empty one does. Pid 1 is refused although it is well formed. Text ahead
// of the answer, such as ssh's terminal warning, does no harm.
TEST(LastingMaster, PidOfTheCheckAnswer) {
  struct Case {
    std::string output;
    std::optional<pid_t> pid;
  } cases[] = {
      {"Master running (pid=4242)", 4242},
      {"Pseudo-terminal will not be allocated\nMaster running (pid=17)", 17},
      {"Master running (pid=)", std::nullopt},
      {"Master running (pid=12", std::nullopt},
      {"Master running (pid=1)", std::nullopt},
      {"Control socket connect(/tmp/x/abc): No such file or directory", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(master_pid_in(c.output), c.pid) << c.output;
}

// The s suffix on the literals matters: without it a string would end at its first NUL and hold
// just "ssh". Options ahead of the wanted arguments are accepted, but "root@host2" is not "host2"
// and "sshd" is not ssh.
TEST(LastingMaster, WhichProcessesRunTheseArguments) {
  const std::vector<std::string> args = {"-o", "ControlPersist=yes", "-f", "-N", "--", "host2"};
  struct Case {
    std::string argv;
    bool runs;
  } cases[] = {
      {"ssh\0-o\0ControlPersist=yes\0-f\0-N\0--\0host2"s, true},
      {"/usr/bin/ssh\0-F\0/lab/ssh_config\0-o\0ControlPersist=yes\0-f\0-N\0--\0host2"s, true},  // a wrapper's options first
      {"ssh\0-o\0ControlPersist=yes\0-f\0-N\0--\0root@host2"s, false},
      {"ssh\0-f\0-N\0--\0host2"s, false},
      {"sshd\0-o\0ControlPersist=yes\0-f\0-N\0--\0host2"s, false},
      {"ssh: /tmp/zorvi-ssh-0/abc [mux]", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(runs_ssh_with(c.argv, args), c.runs) << c.argv;
}

// A limited ControlPersist fails even with -f and -N, and ControlPersist=yes fails when the
// command line opens a terminal session instead.
TEST(LastingMaster, OnlyADetachedPersistingMasterLasts) {
  struct Case {
    std::string argv;
    bool lasting;
  } cases[] = {
      {"ssh\0-o\0ControlPersist=yes\0-f\0-N\0--\0host2"s, true},
      {"ssh\0-o\0ControlPersist=10m\0-f\0-N\0--\0host2"s, false},
      {"ssh\0-o\0ControlPersist=yes\0-t\0--\0host2\0tmux attach"s, false},
      {"ssh: /tmp/zorvi-ssh-0/abc [mux]", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_lasting_master(c.argv), c.lasting) << c.argv;
}

// ssh expands %C itself, so its arguments still carry the two characters as written. The option
// value has to match to its end: a folder that merely shares the prefix fails, and so does another
// socket name in the right folder.
TEST(LastingMaster, SweepFindsEverySshOfTheFolder) {
  const std::string dir = "/tmp/zorvi-ssh-0";
  struct Case {
    std::string argv;
    bool found;
  } cases[] = {
      {"ssh\0-o\0ControlPath=/tmp/zorvi-ssh-0/%C\0-f\0-N\0--\0host2"s, true},
      {"/usr/bin/ssh\0-F\0cfg\0-o\0ControlPath=/tmp/zorvi-ssh-0/%C\0-T\0--\0h"s, true},
      {"ssh\0-o\0ControlPath=/tmp/zorvi-ssh-01/%C\0-N\0--\0h"s, false},  // another folder sharing a prefix
      {"ssh\0-o\0ControlPath=/tmp/zorvi-ssh-0/other\0-N\0--\0h"s, false},
      {"vim\0ControlPath=/tmp/zorvi-ssh-0/%C"s, false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(uses_control_dir(c.argv, dir), c.found) << c.argv;
}

}  // namespace
}  // namespace zorvi::bridge::hosts
