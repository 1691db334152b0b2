/*
 * Covers the path from a target string to the ssh argument list, and the choice of the folder for
 * ssh's control sockets. Target and argument tests compare plain values, while the ControlDir
 * tests create real folders and read their modes back. Those need a writable temporary directory,
 * and one part of them needs root.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "hosts/host_registry.hpp"
#include "hosts/ssh_command.hpp"
#include "hosts/ssh_target.hpp"

using namespace zorvi::bridge::hosts;

TEST(SshTarget, ValidationTable) {
  struct Case {
    std::string target;
    bool valid;
    std::string destination, port, gateway;
  };
  // Refused rows leave the last three fields empty, as the loop moves on once validity is checked.
  // Some fail on syntax, such as "-host", others on range alone, such as "host:70000".
  const Case cases[] = {
      {"host", true, "host", "", "127.0.0.1:24543"},
      {"user@host", true, "user@host", "", "127.0.0.1:24543"},
      {"user@host:2222", true, "user@host", "2222", "127.0.0.1:24543"},
      {"host#24600", true, "host", "", "127.0.0.1:24600"},
      {"user@host:2222#24600", true, "user@host", "2222", "127.0.0.1:24600"},
      {"h:0022#02460", true, "h", "0022", "127.0.0.1:02460"},  // digits kept as written
      {":22", false},
      {"-host", false},
      {"-oProxyCommand=x", false},
      {"user@host:0", false},
      {"host:70000", false},
      {"host#0", false},
      {"host#65536", false},
      {"[::1]", false},
      {"ho st", false},
      {"host\nx", false},
      {"host;id", false},
      {"", false},
      {std::string(60000, 'a') + " ", false},
  };
  for (const auto& c : cases) {
    auto parsed = parse_ssh_target(c.target);
    // The message is cut to 40 characters because one row is 60,001 long.
    ASSERT_EQ(parsed.has_value(), c.valid) << c.target.substr(0, 40);
    if (!parsed) continue;
    EXPECT_EQ(parsed->destination, c.destination) << c.target;
    EXPECT_EQ(parsed->port, c.port) << c.target;
    EXPECT_EQ(parsed->gateway, c.gateway) << c.target;
  }
  EXPECT_TRUE(parse_ssh_target(std::string(60000, 'a')).has_value());  // long but well-formed is fine
}

// The order is part of the contract: fixed options, port, sharing options, the caller's extras,
// then "--" and the destination. The "#24600" of the target leaves no trace of its own; the
// address after -W comes from the caller.
TEST(SshTarget, ArgumentListInOrder) {
  std::vector<std::string> want = {"-o", "BatchMode=yes",         "-o", "ServerAliveInterval=30",
                                   "-o", "ServerAliveCountMax=3",  "-o", "ConnectTimeout=10",
                                   "-p", "2222",                   "-o", "ControlMaster=auto",
                                   "-o", "ControlPath=/tmp/d/%C",  "-o", "ControlPersist=10m",
                                   "-W", "127.0.0.1:24600",        "--", "user@host"};
  EXPECT_EQ(ssh_args("user@host:2222#24600", "/tmp/d", {"-W", "127.0.0.1:24600"}), want);
  // Without a port and a control folder, both "-p" and the three sharing options disappear.
  std::vector<std::string> bare = {"-o", "BatchMode=yes", "-o", "ServerAliveInterval=30", "-o",
                                   "ServerAliveCountMax=3", "-o", "ConnectTimeout=10", "-T", "--", "h"};
  EXPECT_EQ(ssh_args("h", "", {"-T"}), bare);
}

TEST(SshTarget, FailureDetail) {
  EXPECT_EQ(ssh_failure_detail("", "exit status 255"), "exit status 255");
  EXPECT_EQ(ssh_failure_detail("a\nlast line  ", "exit status 255"), "last line");
}

// The process id in the name keeps test processes running at the same time out of each other's
// folders. Everything below it is removed after each test.
class ControlDir : public ::testing::Test {
 protected:
  void SetUp() override {
    base = std::filesystem::temp_directory_path() / ("zcd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(base);
  }
  void TearDown() override { std::filesystem::remove_all(base); }
  std::filesystem::path base;
};

TEST_F(ControlDir, LengthLimitLeavesRoomForSSHsSocketName) {
  // 49 bytes is the longest folder whose "/<40 hex>" plus ssh's 17-byte
  // temporary suffix still fits a 108-byte socket path.
  auto pad = [&](size_t len) {
    std::string p = base.string() + "/";
    // The base path and its slash must be shorter than `len`, as the subtraction is unsigned.
    // "/tmp/zcd-12345/" has 15 characters, so 34 are added to reach 49.
    p += std::string(len - p.size(), 'x');
    return p;
  };
  // 49 + 1 + 40 + 17 = 107 bytes, and the closing NUL makes 108. One byte more in the folder no
  // longer fits.
  EXPECT_EQ(choose_control_dir(pad(49)), pad(49));
  EXPECT_EQ(choose_control_dir(pad(50)), "");
  // A 58-byte folder would hold the final name, 58 + 41 = 99, but not the temporary one at 116.
  // The refusal shows that the suffix is counted.
  EXPECT_EQ(choose_control_dir(pad(58)), "");
  struct stat st {};
  // Nothing in the test made this folder, so the successful stat shows that choose_control_dir
  // creates it, with access for the owner alone.
  ASSERT_EQ(::stat(pad(49).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// A folder of our own is taken when neither group nor others may write to it, and its mode then
// becomes 0700, even from 0500. Others may have put files into a writable one already, so
// tightening it would come too late; it is refused and its mode left as it was.
TEST_F(ControlDir, OwnFoldersNobodyElseCouldWriteAreMadePrivateOthersRefused) {
  struct Case {
    const char* name;
    mode_t mode;
    bool used;
    mode_t mode_after;
  };
  const Case cases[] = {
      {"private", 0700, true, 0700},
      {"readable", 0755, true, 0700},
      {"owner-only-read", 0500, true, 0700},
      {"group-writable", 0770, false, 0770},
      {"world-writable", 0777, false, 0777},
      {"sticky-tmp-like", 01777, false, 01777},
  };
  for (const auto& c : cases) {
    auto dir = base / c.name;
    std::filesystem::create_directory(dir);
    // The mode is set in a separate step because the umask would take bits away at creation.
    ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
    EXPECT_EQ(choose_control_dir(dir.string()), c.used ? dir.string() : "") << c.name;
    // This runs after choose_control_dir, so for accepted rows it sees a folder already at 0700.
    EXPECT_EQ(control_dir_problem(dir.string()).empty(), c.used) << c.name;
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // The mask keeps the sticky bit, without which 01777 would read as 0777.
    EXPECT_EQ(st.st_mode & 07777, c.mode_after) << c.name;
  }

  auto priv = base / "private";
  auto link = base / "link";
  // The link points to a folder accepted just above, so the refusal is due to the link itself.
  std::filesystem::create_directory_symlink(priv, link);
  EXPECT_EQ(choose_control_dir(link.string()), "");
  EXPECT_NE(control_dir_problem(link.string()), "");

  auto other = base / "other";
  std::filesystem::create_directory(other);
  ::chmod(other.c_str(), 0755);
  // Giving a folder away takes root, so other users skip this part. At 0755 a folder of our own
  // would be changed to 0700; finding 0755 afterwards shows that ownership is settled before any
  // change.
  if (::getuid() == 0) {
    ASSERT_EQ(::chown(other.c_str(), 12345, 12345), 0);
    EXPECT_EQ(choose_control_dir(other.string()), "");
    EXPECT_EQ(control_dir_problem(other.string()), "owned by another user");
    struct stat st {};
    ::stat(other.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << "another user's folder is never changed";
  }
}
