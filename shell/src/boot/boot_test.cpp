/*
 * Tests the window-less pieces of booting against real files, sockets and child processes. Tables
 * of inputs cover the text rules: status lines, search paths, bridge startup lines and start
 * addresses. The helpers set up the rest: a temporary folder that removes itself, files with a
 * chosen mode, and a loopback server on its own thread that sends a reply in chosen pieces.
 * Fixtures are built inside each test, so no test waits on what another left behind.
 */
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "boot/bridge_spawn.hpp"
#include "boot/child_output.hpp"
#include "boot/daemon_probe.hpp"
#include "embedded_server/other_user_listener.hpp"
#include "boot/daemon_search.hpp"
#include "boot/start_url.hpp"

using namespace zorvi::shell;
namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zboot-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

void write_file(const fs::path& p, const std::string& text, fs::perms mode) {
  fs::create_directories(p.parent_path());
  // The temporary stream is closed at the end of this statement. That matters for scripts, as
  // Linux refuses to run a file still open for writing, and it lets the final mode leave out write
  // permission.
  std::ofstream(p) << text;
  fs::permissions(p, mode);
}

// A one-shot server that answers each connection with the given pieces.
struct FakeDaemon {
  int fd;
  uint16_t port;
  std::thread thread;
  explicit FakeDaemon(std::vector<std::string> pieces, int connections = 1) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port lets the system pick a free one, which getsockname reads back below. Tests
    // can thus run side by side without a clash.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    // The socket is already listening here, so a client may connect before the thread reaches
    // accept; the connection waits in the queue.
    thread = std::thread([this, pieces, connections] {
      for (int i = 0; i < connections; ++i) {
        int c = ::accept(fd, nullptr, nullptr);
        if (c < 0) return;
        char buf[1024];
        (void)!::read(c, buf, sizeof buf);
        for (const auto& p : pieces) {
          (void)!::write(c, p.data(), p.size());
          // The pause keeps the pieces apart: written back to back, TCP could deliver them to the
          // client in a single read.
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::close(c);
      }
    });
  }
  // shutdown makes a blocked accept fail, which ends the loop. Without it, join would hang when
  // fewer clients came than `connections`.
  ~FakeDaemon() {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/v1/version"; }
};

}  // namespace

// The second word decides, as a number from 200 to 399 in these cases: 199 and 404 fail, 301 and
// 399 pass. A leading plus and extra blanks are accepted, a missing number is not, and bytes that
// break off inside a UTF-8 character fail even with a good status.
TEST(DaemonProbe, StatusLineTable) {
  struct Case {
    std::string bytes;
    bool answers;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n", true},
      {"HTTP/1.1 301 Moved\r\n", true},
      {"HTTP/1.1 399 x", true},
      {"HTTP/1.1 +204 No Content", true},
      {"HTTP/1.1 404 Not Found\r\n", false},
      {"HTTP/1.1 199 x", false},
      {"HTTP/1.1", false},
      {"HTTP/1.1  \t 200", true},
      {"HTTP/1.1 70000 x", false},
      {"HTTP/1.1 200 \xe2\x82", false},  // ends inside a character
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(status_answers(c.bytes), c.answers) << c.bytes;
}

TEST(DaemonProbe, RealSocketAnswers) {
  {
    FakeDaemon ok({"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"});
    EXPECT_TRUE(probe_daemon(ok.url()));
  }
  {
    FakeDaemon split({"HTTP/1.1", " 200 OK\r\n\r\n"});  // the one read holds one piece
    EXPECT_FALSE(probe_daemon(split.url()));
  }
  {
    FakeDaemon missing({"HTTP/1.1 404 Not Found\r\n\r\n"});
    EXPECT_FALSE(probe_daemon(missing.url()));
  }
  EXPECT_FALSE(probe_daemon("https://127.0.0.1:1/v1/version"));
  EXPECT_FALSE(probe_daemon("not a url"));
  // Nothing listens on port 1 of loopback.
  EXPECT_FALSE(probe_daemon("http://127.0.0.1:1/v1/version"));
}

// Another local account's listener on the daemon's port is no daemon: the
// probe fails before a byte of its request is sent.
TEST(DaemonProbe, AnotherUsersListenerIsNoDaemon) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  zorvi::shell::testing::OtherUserListener foreign;
  ASSERT_NE(foreign.port(), 0);
  EXPECT_FALSE(probe_daemon("http://127.0.0.1:" + std::to_string(foreign.port()) + "/v1/version"));
  EXPECT_EQ(foreign.next_connection(5000), std::optional<std::uint32_t>(0));
}

// Folders are compared by meaning and not by spelling: /usr/local/bin/ and /usr/./local/bin count
// once, and the first spelling stays. A home containing a colon cannot be written as one entry,
// and in those rows none of the fixed folders is added.
TEST(DaemonSearch, SearchPathKeepsTheUsersOrderThenAddsTheFixedFolders) {
  struct Case {
    std::string home;
    std::optional<std::string> path;
    std::string want;
  };
  const Case cases[] = {
      {"/Users/a", "/usr/bin:/bin:/usr/bin", "/usr/bin:/bin:/Users/a/.local/bin:/opt/homebrew/bin:/usr/local/bin"},
      // A user who puts /usr/local/bin first keeps it first.
      {"/h", "/usr/local/bin:/usr/bin:/bin", "/usr/local/bin:/usr/bin:/bin:/h/.local/bin:/opt/homebrew/bin"},
      {"/h", std::nullopt, "/h/.local/bin:/opt/homebrew/bin:/usr/local/bin"},
      // No empty or relative entry: the daemon must not search its own folder.
      {"/h", ":bin:./x:/usr/bin/", "/usr/bin/:/h/.local/bin:/opt/homebrew/bin:/usr/local/bin"},
      {"/h", "/usr/local/bin/:/usr/./local/bin:/h/.local/bin/", "/usr/local/bin/:/h/.local/bin/:/opt/homebrew/bin"},
      {"/we:ird", "/usr/bin", "/usr/bin"},
      {"/we:ird", std::nullopt, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(daemon_search_path(c.home, c.path), c.want) << c.home << " " << c.path.value_or("-");
}

TEST(DaemonSearch, CandidatesAndExecutables) {
  TempDir home;
  EXPECT_EQ(fixed_daemon_candidates(home.path.string()),
            (std::vector<std::string>{(home.path / ".local/bin/zorvi-hook").string(),
                                      (home.path / ".local/bin/zorvi").string(), "/opt/homebrew/bin/zorvi-hook",
                                      "/opt/homebrew/bin/zorvi", "/usr/local/bin/zorvi-hook", "/usr/local/bin/zorvi"}));
  EXPECT_EQ(daemon_candidates("/a::/b"),
            (std::vector<std::string>{"/a/zorvi-hook", "/a/zorvi", "zorvi-hook", "zorvi", "/b/zorvi-hook", "/b/zorvi"}));

  auto bin = home.path / "pathbin";
  // Others may execute this file but its owner may not, and it still has to count as executable.
  write_file(bin / "zorvi-hook", "#!/bin/sh\n", fs::perms::owner_read | fs::perms::others_exec);
  EXPECT_TRUE(is_executable_file((bin / "zorvi-hook").string()));
  fs::create_directories(home.path / "dir");
  EXPECT_FALSE(is_executable_file((home.path / "dir").string()));
  fs::create_symlink(bin / "zorvi-hook", home.path / "link");
  EXPECT_TRUE(is_executable_file((home.path / "link").string()));
  fs::create_symlink(home.path / "gone", home.path / "broken");
  EXPECT_FALSE(is_executable_file((home.path / "broken").string()));
  write_file(home.path / "plain", "x", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(is_executable_file((home.path / "plain").string()));

  // Folder order wins over name order; PATH comes after the fixed folders.
  EXPECT_EQ(find_daemon(home.path.string(), bin.string()), (bin / "zorvi-hook").string());
  write_file(home.path / ".local/bin/zorvi", "#!/bin/sh\n", fs::perms::owner_all);
  EXPECT_EQ(find_daemon(home.path.string(), bin.string()), (home.path / ".local/bin/zorvi").string());
}

TEST(ChildOutput, LinesArePrefixedAndNeverStopOnBadBytes) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  char out_name[] = "/tmp/zboot-out-XXXXXX";
  int out = ::mkstemp(out_name);
  std::string input = "hello\r\nbad \xff\xfe bytes\nmore\nlast without newline";
  ASSERT_EQ(::write(p[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(p[1]);
  // The write end is closed by now; an open one would keep the reader waiting and io.run() from
  // returning.
  boost::asio::io_context io;
  forward_child_output(io, "zorvi-hook", zorvi::common::UniqueFd(p[0]), out, "early\n");
  io.run();  // until the pipe ends
  std::ifstream f(out_name);
  std::string got((std::istreambuf_iterator<char>(f)), {});
  ::close(out);
  ::unlink(out_name);
  // The carriage return goes with its newline, each of the two bad bytes becomes one U+FFFD (three
  // bytes in UTF-8), and the unfinished last line gets a newline.
  EXPECT_EQ(got,
            "[zorvi-hook] early\n[zorvi-hook] hello\n[zorvi-hook] bad \xef\xbf\xbd\xef\xbf\xbd bytes\n"
            "[zorvi-hook] more\n[zorvi-hook] last without newline\n");
}

TEST(BridgeStartup, ParseTable) {
  struct Case {
    std::string line;
    std::string address, error_prefix;
  };
  const Case cases[] = {
      {"{\"address\":\"127.0.0.1:4242\"}\n", "127.0.0.1:4242", ""},
      {" {\"address\":\"[::1]:4242\",\"extra\":1} \n", "[::1]:4242", ""},
      {"{\"address\":\"127.0.0.1:1\",\"address\":\"127.0.0.1:2\"}\n", "", "invalid desktop bridge startup response: "},
      {"{}\n", "", "invalid desktop bridge startup response: "},
      {"{\"address\":4242}\n", "", "invalid desktop bridge startup response: "},
      {"{\"address\":\"127.0.0.1:1\"} x\n", "", "invalid desktop bridge startup response: "},
      {"", "", "invalid desktop bridge startup response: "},
      {"{\"address\":\"localhost:4242\"}\n", "", "invalid desktop bridge address localhost:4242"},
      {"{\"address\":\"::1:4242\"}\n", "", "invalid desktop bridge address ::1:4242"},
  };
  for (const auto& c : cases) {
    auto r = parse_bridge_startup(c.line);
    EXPECT_EQ(r.address.value_or(""), c.address) << c.line;
    // An empty prefix compares an empty piece with an empty text, so good rows are judged by the
    // address alone. Parser errors are matched by prefix because the rest can be the library's
    // wording.
    EXPECT_EQ(r.error.substr(0, c.error_prefix.size()), c.error_prefix) << c.line << " -> " << r.error;
  }
}

TEST(BridgeStartup, TokensAreFreshHex) {
  std::string err;
  auto a = make_bridge_token(err), b = make_bridge_token(err);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
}

TEST(BridgeStartup, RealChildren) {
  TempDir dir;
  // Output copying is queued on it; these tests never run it.
  boost::asio::io_context io;
  auto script = [&](const std::string& name, const std::string& body) {
    auto p = dir.path / name;
    write_file(p, "#!/bin/sh\n" + body, fs::perms::owner_all);
    return p.string();
  };
  // The token arrives in the environment, not on the command line.
  auto good = script("good", "[ \"$1 $2 $3\" = '--listen 127.0.0.1:0 ' ] || exit 9\n"
                             "[ ${#ZORVI_BRIDGE_TOKEN} = 64 ] || exit 8\n"
                             "printf '{\"address\":\"127.0.0.1:5555\"}\\n'; sleep 30\n");
  // The script exits with 9 or 8 unless the arguments and the token's length are right. No startup
  // line is printed then, so a mistake shows up as an error here. The sleep keeps the child alive
  // for the running check.
  auto r = start_bridge_process(io, good, dir.path.string(), std::chrono::seconds(5));
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.endpoint.address, "127.0.0.1:5555");
  EXPECT_EQ(r.endpoint.token.size(), 64u);
  EXPECT_TRUE(r.child.running());

  auto silent = script("silent", "sleep 30\n");
  auto start = std::chrono::steady_clock::now();
  // The short limit and the bound of 3 seconds below show that a silent child is killed, not
  // waited for until its sleep of 30 seconds ends.
  auto s = start_bridge_process(io, silent, dir.path.string(), std::chrono::milliseconds(300));
  EXPECT_EQ(s.error, "could not read desktop bridge startup: no startup line within 10 seconds");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_FALSE(s.child.running()) << "a failed start is stopped and reaped";

  auto bad = script("bad", "echo '{\"address\":\"nope\"}'; sleep 30\n");
  EXPECT_EQ(start_bridge_process(io, bad, dir.path.string()).error, "invalid desktop bridge address nope");

  // The pipe ends without a byte. That counts as an empty line, so the error comes from the parser
  // and not from the reading.
  auto quiet = script("quiet", "exit 0\n");
  EXPECT_EQ(
      start_bridge_process(io, quiet, dir.path.string()).error.rfind("invalid desktop bridge startup response: ", 0),
      0u);

  auto missing = (dir.path / "missing").string();
  EXPECT_EQ(start_bridge_process(io, missing, dir.path.string()).error,
            "could not start " + missing + ": No such file or directory");
}

// A saved path is used when it is a string starting with /session/; /sessions/x and the one with a
// leading blank are not. Failing that, a non-empty host string leads to the main session in chat
// view, and otherwise the base stays. Values of the wrong type count as absent.
TEST(StartUrl, Table) {
  const std::string base = "http://127.0.0.1:4000/";
  struct Case {
    std::string settings;
    std::string want;
  };
  const Case cases[] = {
      {R"({})", base},
      {R"({"zorvi.desktop.lastSessionPath":"/session/x?y=1"})", "http://127.0.0.1:4000/session/x?y=1"},
      {R"({"zorvi.desktop.lastSessionPath":"/session/"})", "http://127.0.0.1:4000/session/"},
      {R"({"zorvi.desktop.lastSessionPath":"/sessions/x","zorvi.activeHost":"h"})",
       "http://127.0.0.1:4000/session/main?view=chat"},
      {R"({"zorvi.desktop.lastSessionPath":" /session/x","zorvi.activeHost":""})", base},
      {R"({"zorvi.desktop.lastSessionPath":42,"zorvi.activeHost":"h"})", "http://127.0.0.1:4000/session/main?view=chat"},
      {R"({"zorvi.activeHost":7})", base},
  };
  for (const auto& c : cases) {
    auto j = nlohmann::ordered_json::parse(c.settings);
    EXPECT_EQ(pick_start_url(base, &j), c.want) << c.settings;
  }
  EXPECT_EQ(pick_start_url(base, nullptr), base);
}
